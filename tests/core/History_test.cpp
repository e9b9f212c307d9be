// A configuration's history: the hash that chains its lines, the line each
// compile leaves, and the check that finds a line changed or removed.
#include "common/Errors.h"
#include "images/History.h"
#include "images/ImageCompiler.h"
#include "images/ImagePair.h"
#include "images/Sha256.h"
#include "support/Configuration.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::Write_Text;

// A fixed pattern that gives 3, 10, 17 and so on, wrapping at 256: i = 36 gives 255 and i = 37
// gives 6. The digests below hold for exactly these bytes, so a change here needs new ones.
std::string Bytes(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    return bytes;
}

// Lengths on both sides of the block and padding boundaries (55/56, 63/64,
// 119/120), against Python's hashlib.
TEST(Sha256, Matches_The_Standard_Digests) {
    const std::pair<size_t, const char*> cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
    };
    for (const auto& [length, digest] : cases)
        EXPECT_EQ(Sha256_Hex(Bytes(length)), digest) << length;
    // Checks one digest of a plain text, independent of the Bytes pattern.
    EXPECT_EQ(Sha256_Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Only the device and the result vary. The time and sums are fixed, so the same calls give the
// same lines, and the empty value is the firmware.
History_Entry Update_Entry(const std::string& device, const std::string& result) {
    return {
        "2026-03-07T12:30:05Z", "update configuration", "1a2b3c4d", "0badf00d", "", device, result};
}

// Each call takes the text so far and returns it with one more line, chained to the line before;
// nullopt starts a new history. The second result holds a tab and a newline on purpose.
std::string Three_Lines() {
    std::string text = History_With(std::nullopt, Update_Entry("127.0.0.2", History_Started));
    text = History_With(text, Update_Entry("127.0.0.2", "failed: no\tanswer\nat all"));
    return History_With(text, Update_Entry("127.0.0.3", History_Done));
}

// Returns the lines without their newlines. The text must end in a newline, since the next start
// is taken from the one found; an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The reverse of Lines: it puts back the newline after each line, so an untouched list gives the
// original text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(History, Lines_Read_Back_As_Written_With_Control_Characters_As_Blanks) {
    const History_Check check = Check_History_Text(Three_Lines());
    EXPECT_FALSE(check.First_Bad) << check.Problem;
    ASSERT_EQ(check.Lines.size(), 3u);
    EXPECT_EQ(check.Lines[0].Entry.Result, "started");
    // The tab and the newline each became one blank. A newline kept as it was would have split
    // this entry into two lines.
    EXPECT_EQ(check.Lines[1].Entry.Result, "failed: no answer at all");
    EXPECT_EQ(check.Lines[1].Entry.Firmware, "") << "an empty field reads back empty";
    EXPECT_EQ(check.Lines[2].Entry.Device, "127.0.0.3");
    EXPECT_EQ(check.Lines[2].Number, 3u);
}

// Each way a hand changes the file is named at the first line that shows it.
TEST(History, The_Check_Names_The_First_Line_Changed_Or_Out_Of_Its_Chain) {
    const std::vector<std::string> lines = Lines(Three_Lines());
    struct Case {
        const char* Name;
        std::vector<std::string> Lines;
        // Counted from 1 by the place in the edited text, not by the line's place in the original.
        size_t Bad;
    };
    auto edited = lines;
    edited[1].replace(edited[1].find("127.0.0.2"), 9, "127.0.0.9");
    auto last_edited = lines;
    // No later line follows to give this edit away, so the last line must be checked against its
    // own content.
    last_edited[2].replace(last_edited[2].find("done"), 4, "dune");
    auto first_edited = lines;
    first_edited[0][3] = '7';
    // After a removal or swap, the bad line is the first whose predecessor is not the one it was
    // chained to. With the middle line gone, the old third line stands second, so 2 is expected.
    const Case cases[] = {
        {"a field of the middle line", edited, 2},
        {"the last line", last_edited, 3},
        {"the first line", first_edited, 1},
        {"the middle line removed", {lines[0], lines[2]}, 2},
        {"the first line removed", {lines[1], lines[2]}, 1},
        {"two lines swapped", {lines[0], lines[2], lines[1]}, 2},
        {"a line that is no history line", {lines[0], "hello", lines[1]}, 2},
    };
    for (const Case& c : cases) {
        const History_Check check = Check_History_Text(Joined(c.Lines));
        // Stops the test before the empty optional would be read below.
        ASSERT_TRUE(check.First_Bad) << c.Name;
        EXPECT_EQ(*check.First_Bad, c.Bad) << c.Name;
    }
}

TEST(History, An_Append_After_A_Changed_Line_Still_Shows_It) {
    std::vector<std::string> lines = Lines(Three_Lines());
    lines[1].replace(lines[1].find("failed"), 6, "passed");
    const std::string text = History_With(Joined(lines), Update_Entry("127.0.0.4", History_Done));
    const History_Check check = Check_History_Text(text);
    ASSERT_TRUE(check.First_Bad);
    EXPECT_EQ(*check.First_Bad, 2u);
    EXPECT_EQ(check.Lines.size(), 4u);
}

TEST(History, A_Compile_Writes_Its_Line_With_The_Images_And_A_Failed_One_Writes_Nothing) {
    Configuration conf("<Par_Gen><CANopen_IDDev>7</CANopen_IDDev></Par_Gen>");
    Build_Images(conf.Files);
    // The second compile must add to the history of the first, so two lines are expected and the
    // last one is examined.
    Build_Images(conf.Files);
    const History_Check check = Read_History(conf.Files.Folder);
    EXPECT_FALSE(check.First_Bad) << check.Problem;
    ASSERT_EQ(check.Lines.size(), 2u);
    const History_Entry& entry = check.Lines[1].Entry;
    EXPECT_EQ(entry.Action, "compile");
    EXPECT_EQ(entry.Result, "done");
    // The sums in the entry must be those of the image files on disk. Each line of the sums text
    // is a sum, two blanks and the file name.
    EXPECT_EQ(Image_Sums_Text(Read_Text(conf.Files.Bank1), Read_Text(conf.Files.Bank2)),
              entry.Bank1 + "  bank1.bin\n" + entry.Bank2 + "  bank2.bin\n");
    // A UTC time such as 2026-03-07T12:30:05Z: 10 characters of date, the T, 8 of time and the Z
    // make 20.
    EXPECT_EQ(entry.Time.size(), 20u);
    EXPECT_EQ(entry.Time.back(), 'Z');

    const std::string before = Read_Text(History_File(conf.Files.Folder));
    // The element is never closed, so the compile fails on its input, and the history must stay
    // the same byte for byte.
    Write_Text(conf.Files.ParGen, "<Par_Gen>");
    EXPECT_THROW(Build_Images(conf.Files), Error);
    EXPECT_EQ(Read_Text(History_File(conf.Files.Folder)), before);
}

TEST(History, A_Folder_Without_One_Has_No_Lines) {
    Configuration conf;
    // A missing history is neither an error nor a bad line, and the first append creates it.
    const History_Check check = Read_History(conf.Files.Folder);
    EXPECT_TRUE(check.Lines.empty());
    EXPECT_FALSE(check.First_Bad);
    Append_History(conf.Files.Folder, Update_Entry("127.0.0.2", History_Done));
    EXPECT_EQ(Read_History(conf.Files.Folder).Lines.size(), 1u);
}

} // namespace
} // namespace lumarsel
