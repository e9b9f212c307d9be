#pragma once

#include "update_job/JobSchema.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel::updater {

namespace fs = std::filesystem;

// One operation of the job file: a file for one place of the device's
// memory, and what to do around it.
struct Job_Operation {
    fs::path File;
    uint32_t Start = 0;
    uint16_t Port = 0;     // command port
    uint16_t Port_Sec = 0; // data port
    bool Go_To_Boot_Before = false;
    bool Go_To_App_Before = false;
    bool Erase = false;
    bool Read_Back = false;
    bool Write_CSS = false;
    uint32_t CSS_Address = 0;
    uint8_t CSS_Command = 0;
    bool Write_WID = false;
    uint32_t WID_Address = 0;
    uint8_t WID_Command = 0;
    std::string WID_Data;
    bool Go_To_App_After = false;
    std::string Memory_Type; // shown in the log only
    std::string Bank_Type;
    // Ope_Length: how many bytes a read job reads from Start into File; 0
    // when the operation names none (an update sends the file's bytes).
    uint32_t Length = 0;
};

struct Job {
    std::string Title;
    std::array<uint8_t, 4> Address{};
    std::string Address_Text; // dotted, without blanks
    uint16_t Port = 0;        // Boot_Port: commands
    uint16_t Port_Sec = 0;    // Boot_Port_Sec: data
    uint16_t Protection = 0;
    uint32_t Protection_Address = 0;
    std::vector<Job_Operation> Operations;
};

// Reads the job file (its elements in JobSchema.h); throws lumarsel::Error saying what is wrong
// with it (no file, not well-formed, a missing or bad element, an address that is not IPv4). The
// files it names are not read here.
Job Read_Job(const fs::path& path);

} // namespace lumarsel::updater
