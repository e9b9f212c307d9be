#pragma once

#include "localisation/MessageCatalogue.h"
#include "plant/PlantUnits.h"
#include "update/DeviceUpdate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumarsel {

// The work on one unit of a plant: compile its images, update its device.
struct Plant_Job {
    Plant_Unit Unit;
    std::string Address;  // of its device, as typed
    bool Compile = false; // compile first
    bool Update = true;
};

struct Plant_Options {
    size_t Parallel = 4; // units at once
    int Retries = 1;     // further attempts of an update that failed on the device's side
    Update_Type Type = Update_Type::Configuration;
    bool Read_Back = false;
    fs::path Firmware;
    fs::path Updater;
};

enum class Unit_State { Waiting, Compiling, Updating, Done, Failed, Not_Started };

// Where one unit stands, and at the end how it went.
struct Unit_Report {
    std::string Name;
    fs::path Folder;
    std::string Address;
    std::optional<uint32_t> Node_ID;
    std::string Bank1_Crc, Bank2_Crc, Firmware_Crc; // of what was sent
    Unit_State State = Unit_State::Waiting;
    std::string Reason;  // of a failure, the updater's own where it gave one
    double Progress = 0; // of the update's bytes, 0 to 1
    int Attempts = 0;
    double Seconds = 0;
    std::string History_Failure;
};

// Makes the echo client each update uses; tests give one of their own.
using Echo_Client_Maker = std::function<std::unique_ptr<EchoClient>()>;

// Runs the jobs of a plant, Parallel at once, each unit on a thread of its
// own, carrying on past a unit that fails; an update that fails on the
// device's side is tried again up to Retries times. Stop starts no further
// unit nor attempt and lets the running ones finish: the units never begun
// are Not_Started. The core of the CLI's plant update and of the plant
// window alike: neither blocks on it.
class Plant_Runner {
public:
    // Throws lumarsel::Error, running nothing, when two updates name one
    // device address or Parallel is 0.
    Plant_Runner(std::vector<Plant_Job> jobs, Plant_Options options,
                 const MessageCatalogue& catalogue, Echo_Client_Maker echo = {});
    ~Plant_Runner(); // stops, and waits for the running units
    Plant_Runner(const Plant_Runner&) = delete;
    Plant_Runner& operator=(const Plant_Runner&) = delete;

    // Called on a unit's thread each time its report changes; `ended` when
    // the unit has finished (done or failed).
    using Change = std::function<void(size_t unit, const Unit_Report& report, bool ended)>;
    void Start(Change on_change = {});
    void Stop();
    bool Stopping() const { return stop_; }
    bool Finished() const;
    void Wait();
    // A copy of every unit's report, in the order of the jobs.
    std::vector<Unit_Report> Reports() const;

private:
    void Work();
    void Run_Unit(size_t unit);
    void Set(size_t unit, const std::function<void(Unit_Report&)>& change, bool ended = false);

    std::vector<Plant_Job> jobs_;
    Plant_Options options_;
    const MessageCatalogue& catalogue_;
    Echo_Client_Maker echo_;
    Change on_change_;
    mutable std::mutex mutex_;
    std::vector<Unit_Report> reports_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> running_threads_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::vector<std::thread> threads_;
};

// "done", "failed", ...: a state as the reports write it.
const char* Unit_State_Name(Unit_State state);

} // namespace lumarsel
