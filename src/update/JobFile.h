#pragma once

#include "update_job/JobSchema.h"

#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

namespace fs = std::filesystem;

// The update types of the dialog, in the order of its list.
enum class Update_Type { Firmware_And_Configuration = 0, Firmware = 1, Configuration = 2 };

// The protection code of this device family, which the updater and the
// device expect.
inline constexpr const char* Protection_Code = "0x718";

// What the updater is asked to do.
struct Update_Job {
    std::string IP_Address; // the four field texts joined by ".", as they stand
    Update_Type Type = Update_Type::Firmware_And_Configuration;
    bool Read_Back = true;
    fs::path Firmware; // MASTER\Sim40718.sim
    fs::path Bank1;
    fs::path Bank2;
};

// The job file beside the executable is Job_File_Path(Exe_Dir), and the
// updater's result beside it Result_File_For(that), both in JobSchema.h.

// The reason in a result file's text: its last line that holds anything,
// trimmed, with control characters shown as blanks, cut after
// Result_Line_Limit bytes; empty when none.
inline constexpr size_t Result_Line_Limit = 1000;
std::string Result_Line(std::string_view text);

// The job file's document: the schema's elements (JobSchema.h) in its order.
pugi::xml_document Job_Document(const Update_Job& job);

// A part of device memory that a read job reads into a file.
struct Read_Operation {
    fs::path File;
    uint32_t Start;
    uint32_t Length;
};

// The job of the updater's --read: the header of an update's job, then an
// operation for each part, in order, with its length in Ope_Length; the
// device is left in its application after the last.
pugi::xml_document Read_Job_Document(const std::string& address,
                                     const std::vector<Read_Operation>& reads);

// Writes the job file whole, replacing the old one only once the new one is
// complete; throws lumarsel::Error with the system's reason.
void Compile_XML_Parameter_New_Boot(const Update_Job& job, const fs::path& exe_dir);

} // namespace lumarsel
