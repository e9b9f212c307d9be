// Bytes from an SLCAN adapter, whatever they hold, cut into two pieces where
// the first byte says: the reader yields the same lines however the stream
// is cut, each within the bound; a line taken as a frame is written back and
// read back to the same frame; what an adapter's host sends is told apart
// without fault; the stamp counter never runs backwards.
#include "FuzzSupport.h"
#include "canbus/Slcan.h"

using namespace lumarsel;
namespace slcan = lumarsel::canbus::slcan;

namespace {

std::vector<slcan::Line_Reader::Line> Lines(std::string_view first, std::string_view second) {
    slcan::Line_Reader reader;
    std::vector<slcan::Line_Reader::Line> lines;
    reader.Feed(first, lines);
    reader.Feed(second, lines);
    return lines;
}

bool Same(const std::vector<slcan::Line_Reader::Line>& a,
          const std::vector<slcan::Line_Reader::Line>& b) {
    if (a.size() != b.size()) return false;
    for (size_t n = 0; n < a.size(); ++n)
        if (a[n].What != b[n].What || a[n].Text != b[n].Text) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view stream = fuzz::As_Text(data + 1, size - 1);
    const size_t cut = data[0] % (stream.size() + 1);
    const auto whole = Lines(stream, {});
    FUZZ_REQUIRE(Same(whole, Lines(stream.substr(0, cut), stream.substr(cut))));
    slcan::Stamp_Counter counter;
    std::chrono::microseconds last{0};
    for (const slcan::Line_Reader::Line& line : whole) {
        FUZZ_REQUIRE(line.Text.size() <= slcan::Max_Line);
        const slcan::Answer answer = slcan::Parse_Answer(line);
        if (answer.What == slcan::Answer::Kind::Frame) {
            const std::string again = slcan::Frame_Line(answer.Frame.Frame, answer.Frame.Stamp);
            const auto parsed = slcan::Parse_Frame(again.substr(0, again.size() - 1), true);
            FUZZ_REQUIRE(parsed && parsed->Frame == answer.Frame.Frame &&
                         parsed->Stamp == answer.Frame.Stamp);
            if (answer.Frame.Stamp) {
                const std::chrono::microseconds at = counter.Next(*answer.Frame.Stamp);
                FUZZ_REQUIRE(at >= last);
                last = at;
            }
        }
        const slcan::Command command = slcan::Parse_Command(line.Text);
        if (command.What == slcan::Command::Kind::Transmit) {
            const std::string again = slcan::Frame_Line(command.Frame);
            FUZZ_REQUIRE(again.substr(0, again.size() - 1) == line.Text ||
                         slcan::Parse_Command(again.substr(0, again.size() - 1)).Frame ==
                             command.Frame);
        }
    }
    return 0;
}
