#include "Commands.h"

#include "cli/CanMaster.h"
#include "common/FileIo.h"
#include "common/Processes.h"
#include "monitor/TraceFiles.h"

#include <cstdio>
#include <fstream>
#include <optional>

namespace lumarsel::cli {
namespace {

using namespace can;
namespace fs = std::filesystem;
using monitor::Trace_Frame;

// A trace file written while the frames come, each batch flushed, so that
// what came before stays when the program is killed; ended whole (ASC's
// last line) when the trace ends.
class Trace_Output {
public:
    Trace_Output(const fs::path& path, monitor::Trace_Format format)
        : path_(path), format_(format), file_(path, std::ios::binary | std::ios::trunc) {
        if (!file_) throw Error("cannot write " + Path_Text(path_));
    }

    void Add(const Trace_Frame& frame) {
        // ASC and TRC count from their start: the first frame's time.
        if (!writer_) writer_.emplace(format_, frame.Time);
        writer_->Add(frame);
        ++frames_;
    }
    void Flush() {
        if (writer_) Put(writer_->Take_Lines());
        file_.flush();
        if (!file_) throw Error("cannot write " + Path_Text(path_));
    }
    void Finish() {
        if (!writer_) writer_.emplace(format_, monitor::Wall_Now());
        Put(writer_->Take());
        file_.close();
        if (!file_) throw Error("cannot write " + Path_Text(path_));
    }
    uint64_t Frames() const { return frames_; }
    const fs::path& Path() const { return path_; }

private:
    void Put(const std::string& text) { file_.write(text.data(), std::streamsize(text.size())); }

    fs::path path_;
    monitor::Trace_Format format_;
    std::ofstream file_;
    std::optional<monitor::Trace_Writer> writer_;
    uint64_t frames_ = 0;
};

int Trace(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    const std::string* node_text = call.Option("--node");
    const uint8_t node = node_text ? Node_Operand("--node", *node_text) : 0;
    std::optional<Clock::time_point> end;
    if (const std::string* seconds = call.Option("--seconds"))
        end = Clock::now() + std::chrono::seconds(Number("--seconds", *seconds, 1, 100000000,
                                                         "no whole number of seconds from 1 on"));
    std::optional<std::pair<fs::path, monitor::Trace_Format>> saving;
    if (const std::string* file = call.Option("--output")) {
        const fs::path path = fs::u8path(*file);
        const auto format = monitor::Trace_Format_Of_Path(path);
        if (!format)
            throw Usage_Failure{"--output " + *file +
                                ": a trace file ends in .log (candump), .asc or .trc"};
        saving.emplace(path, *format);
    }
    Knowledge known = Know(call, node);
    monitor::Monitor& monitor = *known.Monitor;
    // Watching sends nothing, not even an acknowledgement, where the adapter can.
    Bus_Link bus(address, known.Bit_Rate, true, monitor);
    // Made once the bus is there: a bus that does not open leaves the file as it was.
    std::optional<Trace_Output> output;
    if (saving) output.emplace(saving->first, saving->second);
    std::optional<std::string> lost;
    try {
        while (!Stop_Requested() && (!end || Clock::now() < *end)) {
            for (const Trace_Frame& frame : bus.Receive(Slice)) {
                monitor.Frame(frame);
                const monitor::Frame_Decoding words = monitor.Decode(monitor.Frames().End() - 1);
                std::printf("%s\n", monitor::Frame_Line(frame, words).c_str());
                if (output) output->Add(frame);
            }
            if (output) output->Flush();
            // A reader that went (a pipe closed) ends the trace as Ctrl+C does.
            if (std::fflush(stdout) != 0) break;
        }
    } catch (const Error& error) {
        lost = error.what(); // the file keeps what came before
    }
    if (output) {
        output->Finish();
        std::fprintf(stderr, "lumarsel-cli: %llu frames in %s\n",
                     static_cast<unsigned long long>(output->Frames()),
                     Path_Text(output->Path()).c_str());
    }
    if (lost) throw Error(*lost);
    return Exit_Ok;
}

} // namespace

Command Can_Trace_Command() {
    return {
        "trace",
        "BUS",
        {{"--output", "FILE"},
         {"--seconds", "N"},
         Eds_Option,
         {"--node", "N"},
         Config_Option,
         Bit_Rate_Option},
        false,
        "print every frame of the bus decoded, one line each, listening only where the adapter "
        "can, until Ctrl+C or for N seconds; --output saves them in FILE as its name ends: .log "
        "(candump), .asc or .trc; --eds names the objects of the node --node N",
        Guarded<Trace>};
}

} // namespace lumarsel::cli
