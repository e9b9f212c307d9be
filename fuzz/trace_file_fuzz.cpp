// Trace files, whatever they hold: the input's first byte chooses the
// format (candump, ASC, TRC), the rest is the file. Every frame read is a
// CAN frame of its time range; it writes and reads back in every format to
// the same frames and times; the trace follows and words it without fault.
#include "FuzzSupport.h"
#include "monitor/FrameDecoder.h"
#include "monitor/TraceFiles.h"

#include <cstdlib>
#include <ctime>

using namespace lumarsel;
using namespace lumarsel::monitor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Without summer time every local time is one moment.
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Trace_Format format = Trace_Formats[data[0] % 3];
    std::vector<Trace_Frame> frames;
    Trace_Read_Limits limits;
    limits.Max_Line = 512;
    const Trace_Read_Result result = Read_Trace_Text(
        fuzz::As_Text(data + 1, size - 1), format,
        [&](const Trace_Frame& frame) { frames.push_back(frame); }, limits);
    FUZZ_REQUIRE(result.Frames == frames.size());
    for (const Trace_Frame& f : frames) {
        FUZZ_REQUIRE(f.Frame.Length <= 8);
        FUZZ_REQUIRE(f.Frame.Id <= (f.Frame.Extended ? 0x1FFFFFFFu : 0x7FFu));
        FUZZ_REQUIRE(f.Time.count() >= 0);
    }
    for (Trace_Format again : Trace_Formats) {
        std::vector<Trace_Frame> read;
        const auto back = Read_Trace_Text(Trace_File_Text(again, frames), again,
                                          [&](const Trace_Frame& frame) { read.push_back(frame); });
        FUZZ_REQUIRE(back.Passed_Over == 0);
        FUZZ_REQUIRE(read == frames);
    }
    Trace trace(64);
    static const Frame_Decoder decoder;
    for (const Trace_Frame& frame : frames) {
        if (const auto number = trace.Append(frame).Number) decoder.Decode(trace, *number);
    }
    return 0;
}
