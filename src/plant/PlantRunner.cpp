/*
 * Works through a fixed list of jobs with a pool of threads and keeps one report per job, which
 * callers can copy at any moment. Each thread takes the next index from an atomic counter, runs
 * that unit to its end and comes back for another. Changes go into the reports under one mutex and
 * then out through the callback. Start makes the pool, Stop only sets a flag and Wait joins; jobs
 * and options stay unchanged once the threads run, so those are read without a lock.
 */
#include "PlantRunner.h"

#include "common/Errors.h"
#include "images/ImageCompiler.h"
#include "plant/PlantCheck.h"
#include "update/Ping.h"

#include <chrono>
#include <map>

namespace lumarsel {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps durations right when the system time is set during an update.
double Seconds_Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

const char* Unit_State_Name(Unit_State state) {
    switch (state) {
    case Unit_State::Waiting:
        return "waiting";
    case Unit_State::Compiling:
        return "compiling";
    case Unit_State::Updating:
        return "updating";
    case Unit_State::Done:
        return "done";
    case Unit_State::Failed:
        return "failed";
    case Unit_State::Not_Started:
        break;
    }
    return "not started";
}

Plant_Runner::Plant_Runner(std::vector<Plant_Job> jobs, Plant_Options options,
                           const MessageCatalogue& catalogue, Echo_Client_Maker echo)
    : jobs_(std::move(jobs)), options_(std::move(options)), catalogue_(catalogue),
      echo_(std::move(echo)) {
    if (options_.Parallel == 0) throw Error("at least one unit must run at a time");
    if (!echo_) echo_ = [] { return std::make_unique<Platform_Echo_Client>(); };
    // One update at a time per device: two would write into one memory.
    std::map<IPv4_Address, const Plant_Job*> by_address;
    // Jobs that only compile may share an address, as they touch no device. The map points into
    // jobs_, which must not grow or move while it is in use.
    for (const Plant_Job& job : jobs_) {
        const auto numeric = Numeric_IPv4(job.Address);
        if (!job.Update || !numeric) continue;
        const auto [found, added] = by_address.emplace(*numeric, &job);
        if (!added)
            throw Error(Fill_In(catalogue_[Plant_Msg::Same_Address],
                                {found->second->Unit.Name, job.Unit.Name, job.Address}));
    }
    // Report n belongs to job n; the threads and the callback's index rely on this.
    for (const Plant_Job& job : jobs_) {
        Unit_Report report;
        report.Name = job.Unit.Name;
        report.Folder = job.Unit.Folder;
        report.Address = job.Address;
        reports_.push_back(report);
    }
}

// Stop comes first so that Wait has only the running units to wait for. The threads use this
// object and must be joined before its members go.
Plant_Runner::~Plant_Runner() {
    Stop();
    Wait();
}

void Plant_Runner::Start(Change on_change) {
    // Set before a thread exists, because Set reads it without the lock.
    on_change_ = std::move(on_change);
    // Ten jobs with Parallel 4 get four threads; two jobs get two.
    const size_t threads = std::min(options_.Parallel, jobs_.size());
    // The full count is stored before the first thread starts. Counting up inside the loop would
    // let a quick thread reach zero and end the run early.
    running_threads_ = threads;
    // Without jobs there is no last thread to set this.
    if (threads == 0) finished_ = true;
    for (size_t n = 0; n < threads; ++n)
        threads_.emplace_back([this] { Work(); });
}

void Plant_Runner::Stop() {
    stop_ = true;
}

bool Plant_Runner::Finished() const {
    return finished_;
}

// Joined threads are skipped, so a second call, such as the destructor's, does nothing. A unit's
// thread must not call it, as it would join itself.
void Plant_Runner::Wait() {
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

std::vector<Unit_Report> Plant_Runner::Reports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

// The callback gets a copy after the lock is released, so it may call Reports without a deadlock
// and a slow one does not hold up the other units.
void Plant_Runner::Set(size_t unit, const std::function<void(Unit_Report&)>& change, bool ended) {
    Unit_Report copy;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(reports_[unit]);
        copy = reports_[unit];
    }
    if (on_change_) on_change_(unit, copy, ended);
}

void Plant_Runner::Work() {
    for (;;) {
        // The atomic increment gives each index to one thread. It may run past the last job, which
        // just ends the loop, as a stop does.
        const size_t unit = stop_ ? jobs_.size() : next_++;
        if (unit >= jobs_.size()) break;
        Run_Unit(unit);
    }
    // The last thread out marks what never began.
    if (--running_threads_ != 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Unit_Report& report : reports_)
            if (report.State == Unit_State::Waiting) report.State = Unit_State::Not_Started;
    }
    // Set after the marking, so a caller that sees Finished and then takes Reports gets the final
    // states.
    finished_ = true;
}

void Plant_Runner::Run_Unit(size_t unit) {
    const Plant_Job& job = jobs_[unit];
    const Clock::time_point start = Clock::now();
    const ConfigurationFiles files = Configuration_Files_In(job.Unit.Folder);
    const auto fail = [&](const std::string& reason) {
        Set(
            unit,
            [&](Unit_Report& r) {
                r.State = Unit_State::Failed;
                r.Reason = reason;
                r.Seconds = Seconds_Since(start);
            },
            true);
    };
    if (job.Compile) {
        Set(unit, [](Unit_Report& r) { r.State = Unit_State::Compiling; });
        // An exception leaving a thread's function would end the program; here it becomes the
        // unit's reason instead.
        try {
            Build_Images(files);
        } catch (const std::exception& error) {
            return fail(error.what());
        }
    }
    // A job that only compiles ends as done with no attempts and no progress.
    if (!job.Update) {
        Set(
            unit,
            [&](Unit_Report& r) {
                r.State = Unit_State::Done;
                r.Seconds = Seconds_Since(start);
            },
            true);
        return;
    }
    const Device_Update update{
        files, job.Address, options_.Type, options_.Read_Back, options_.Firmware, options_.Updater};
    Device_Update_Events events;
    events.Stage = [&](Update_Stage stage) {
        Set(unit, [&](Unit_Report& r) {
            r.State =
                stage == Update_Stage::Compiling ? Unit_State::Compiling : Unit_State::Updating;
        });
    };
    events.Progress = [&](double fraction) {
        Set(unit, [&](Unit_Report& r) { r.Progress = fraction; });
    };
    Device_Update_Result result;
    // With Retries 1, a first failure on the device's side goes on, as 1 > 1 is false, and the
    // second ends the loop.
    for (int attempt = 1;; ++attempt) {
        Set(unit, [&](Unit_Report& r) {
            r.Attempts = attempt;
            r.Progress = 0;
        });
        // Each attempt gets an echo client and a clock of its own, so none carries over from the
        // failed one.
        const std::unique_ptr<EchoClient> echo = echo_();
        Steady_Ping_Clock clock;
        result = Run_Device_Update(update, *echo, clock, events, catalogue_);
        if (result.Done || !result.Device_Failure || attempt > options_.Retries || stop_) break;
    }
    // All results go in under one lock, so no copy shows a finished state without its CRCs. They
    // are those of the last attempt.
    Set(
        unit,
        [&](Unit_Report& r) {
            r.State = result.Done ? Unit_State::Done : Unit_State::Failed;
            r.Reason = result.Reason;
            r.Node_ID = result.Node_ID;
            r.Bank1_Crc = result.Bank1_Crc;
            r.Bank2_Crc = result.Bank2_Crc;
            r.Firmware_Crc = result.Firmware_Crc;
            r.History_Failure = result.History_Failure;
            // A failed unit keeps the fraction its last attempt reached.
            if (result.Done) r.Progress = 1;
            r.Seconds = Seconds_Since(start);
        },
        true);
}

} // namespace lumarsel
