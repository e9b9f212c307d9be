// Bytes from a CAN bus connection, whatever they hold, cut into two pieces
// where the first byte says: the reader yields the same elements however the
// stream is cut, each within the bound; an element the parser takes as a frame
// is written back and read back to the same frame.
#include "FuzzSupport.h"
#include "canbus/Socketcand.h"

using namespace lumarsel;
namespace sc = lumarsel::canbus::socketcand;

namespace {

std::vector<std::string> Elements(std::string_view first, std::string_view second,
                                  std::string& error) {
    sc::Element_Reader reader;
    std::vector<std::string> elements;
    if (reader.Feed(first, elements)) reader.Feed(second, elements);
    error = reader.Error();
    return elements;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view stream = fuzz::As_Text(data + 1, size - 1);
    const size_t cut = data[0] % (stream.size() + 1);
    std::string whole_error, cut_error;
    const std::vector<std::string> whole = Elements(stream, {}, whole_error);
    const std::vector<std::string> pieces =
        Elements(stream.substr(0, cut), stream.substr(cut), cut_error);
    FUZZ_REQUIRE(whole == pieces && whole_error == cut_error);
    for (const std::string& text : whole) {
        FUZZ_REQUIRE(text.size() >= 2 && text.size() <= sc::Max_Element);
        FUZZ_REQUIRE(text.front() == '<' && text.back() == '>');
        const auto element = sc::Parse(text);
        if (!element) continue;
        if (element->What == sc::Kind::Send) {
            const auto again = sc::Parse(sc::Send(element->Frame));
            FUZZ_REQUIRE(again && again->What == sc::Kind::Send && again->Frame == element->Frame);
        } else if (element->What == sc::Kind::Frame) {
            const auto again = sc::Parse(sc::Frame(element->Frame, element->Time));
            FUZZ_REQUIRE(again && again->What == sc::Kind::Frame &&
                         again->Frame == element->Frame && again->Time == element->Time);
        } else if (element->What == sc::Kind::Open) {
            const auto again = sc::Parse(sc::Open(element->Text));
            FUZZ_REQUIRE(again && again->What == sc::Kind::Open && again->Text == element->Text);
        }
    }
    return 0;
}
