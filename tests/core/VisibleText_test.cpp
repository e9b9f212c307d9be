#include "common/Names.h"

#include <gtest/gtest.h>

#include <string>

namespace lumarsel {
namespace {

struct Case {
    std::string Text, Shown;
};

const Case Cases[] = {
    // Printable text, in any script, stays as it is.
    {"lumarsel-devsim", "lumarsel-devsim"},
    {"Wandler \xc3\xbc"
     "ber DALI \xe2\x82\xac \xf0\x9f\x92\xa1",
     "Wandler \xc3\xbc"
     "ber DALI \xe2\x82\xac \xf0\x9f\x92\xa1"},
    // Line breaks, tabs, the escape that starts terminal sequences, bell,
    // DEL, NUL; a backslash is doubled so that an escape cannot be faked.
    {"a\nb\rc\td", "a\\nb\\rc\\td"},
    {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
    {std::string("\x7f\0z", 3), "\\x7f\\x00z"},
    {"C:\\x1b", "C:\\\\x1b"},
    // C1 controls (CSI, NEL), line separators and text reversal.
    {"\xc2\x9b"
     "31m\xc2\x85",
     "\\u009b31m\\u0085"},
    {"x\xe2\x80\xa8y\xe2\x80\xaez\xe2\x81\xa6", "x\\u2028y\\u202ez\\u2066"},
    // Bytes that are not UTF-8: a lone continuation, a cut sequence, an
    // overlong form, a surrogate, a code point beyond U+10FFFF.
    {"\x80|\xc3|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80",
     "\\x80|\\xc3|\\xc0\\xaf|\\xed\\xa0\\x80|\\xf4\\x90\\x80\\x80"},
};

TEST(VisibleText, EscapesWhatCouldSteerATerminalAndKeepsPrintableUtf8) {
    for (const Case& c : Cases)
        EXPECT_EQ(Visible_Text(c.Text), c.Shown) << c.Shown;
}

} // namespace
} // namespace lumarsel
