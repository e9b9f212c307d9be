#pragma once

// The updater's job file, described once: its elements, where each stands,
// what its text holds and what it means. The configurator writes the file
// from this table (update/JobFile) and the updater reads it with it
// (updater/Job), so that the two name, order and type the elements alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumarsel {

// The element an element stands in: the root, Protections, Operations or
// an Operation.
enum class Job_Place { Root, Protections, Operations, Operation };

// What an element's text holds.
enum class Job_Value {
    Group,     // other elements, no text
    Text,      // any text, kept or shown as it is
    Flag,      // "1" is set; any other text, or no element, is not
    Number,    // an integer text (the common rule) from Low to High
    IPv4,      // four octets joined by "."
    Path,      // a file's path, UTF-8
    Byte_List, // integer texts 0..255 joined by ",", High of them at most
};

// Every element, in the order the configurator writes them.
enum class Job_Element {
    Version,
    Title,
    IP_Address_Dev,
    Application_Port,
    Boot_Port,
    Boot_Port_Sec,
    Address_Protection,
    Protections,
    Protection,
    Operations,
    Operation,
    Ope_Protection_Enabled,
    Ope_GoToBoot_Before,
    Ope_GoToApp_Before,
    Ope_IP_Address,
    Ope_Port,
    Ope_Port_Sec,
    Ope_Erase_Memory,
    Ope_FileName,
    Ope_Start_Address,
    Ope_Memory_Type,
    Ope_Bank_Type,
    Ope_Read_Back,
    Ope_Write_CSS,
    Ope_Address_CSS,
    Ope_Command_CSS,
    Ope_Write_Internal_Data,
    Ope_WID_Address,
    Ope_WID_Command,
    Ope_WID_Data,
    Ope_GoToApp_After,
    Ope_Length,
};

struct Job_Element_Info {
    Job_Element Id;
    const char* Name;
    Job_Place In;
    Job_Value Type;
    int64_t Low, High; // Number: the range; Byte_List: High is the most bytes
    const char* Meaning;
    // Written only where it has a text; any other element is always written,
    // empty where it has none.
    bool Optional = false;
};

// The root element's name; readers take the first element whatever its name.
inline constexpr const char* Job_Root_Name = "Ethernet_Update";

inline constexpr int64_t Last_Address = 0xFFFFFFFF;

// The longest file an update sends, and so the most a read job reads.
inline constexpr int64_t Max_Job_File_Size = 16 * 1024 * 1024;

inline constexpr std::array<Job_Element_Info, 32> Job_Schema{{
    {Job_Element::Version, "Version", Job_Place::Root, Job_Value::Text, 0, 0,
     "the file's format, \"1000\""},
    {Job_Element::Title, "Title", Job_Place::Root, Job_Value::Text, 0, 0,
     "the updater's window title"},
    {Job_Element::IP_Address_Dev, "IP_Address_Dev", Job_Place::Root, Job_Value::IPv4, 0, 0,
     "the device's address, the only one the updater sends to"},
    {Job_Element::Application_Port, "Application_Port", Job_Place::Root, Job_Value::Number, 1,
     65535, "the port of the device's application (not used by the update)"},
    {Job_Element::Boot_Port, "Boot_Port", Job_Place::Root, Job_Value::Number, 1, 65535,
     "the boot loader's command port"},
    {Job_Element::Boot_Port_Sec, "Boot_Port_Sec", Job_Place::Root, Job_Value::Number, 1, 65535,
     "the boot loader's data port"},
    {Job_Element::Address_Protection, "Address_Protection", Job_Place::Root, Job_Value::Number, 0,
     Last_Address, "where the device's protection word lives, for UNLOCK"},
    {Job_Element::Protections, "Protections", Job_Place::Root, Job_Value::Group, 0, 0,
     "holds the protection code"},
    {Job_Element::Protection, "Protection", Job_Place::Protections, Job_Value::Number, 0, 0xFFFF,
     "the device family's protection code, for UNLOCK"},
    {Job_Element::Operations, "Operations", Job_Place::Root, Job_Value::Group, 0, 0,
     "one Operation per file, in the order they are sent"},
    {Job_Element::Operation, "Operation", Job_Place::Operations, Job_Value::Group, 0, 0,
     "one file for one place of the device's memory"},
    {Job_Element::Ope_Protection_Enabled, "Ope_Protection_Enabled", Job_Place::Operation,
     Job_Value::Text, 0, 0, "empty (not used)"},
    {Job_Element::Ope_GoToBoot_Before, "Ope_GoToBoot_Before", Job_Place::Operation, Job_Value::Flag,
     0, 0, "GO_TO_BOOT before the operation"},
    {Job_Element::Ope_GoToApp_Before, "Ope_GoToApp_Before", Job_Place::Operation, Job_Value::Flag,
     0, 0, "GO_TO_APP before the operation"},
    {Job_Element::Ope_IP_Address, "Ope_IP_Address", Job_Place::Operation, Job_Value::IPv4, 0, 0,
     "empty, or the job's own address"},
    {Job_Element::Ope_Port, "Ope_Port", Job_Place::Operation, Job_Value::Number, 1, 65535,
     "the operation's command port; empty: Boot_Port"},
    {Job_Element::Ope_Port_Sec, "Ope_Port_Sec", Job_Place::Operation, Job_Value::Number, 1, 65535,
     "the operation's data port; empty: Boot_Port_Sec"},
    {Job_Element::Ope_Erase_Memory, "Ope_Erase_Memory", Job_Place::Operation, Job_Value::Flag, 0, 0,
     "ERASE the file's range before writing it"},
    {Job_Element::Ope_FileName, "Ope_FileName", Job_Place::Operation, Job_Value::Path, 0, 0,
     "the file to send, or that a read job writes"},
    {Job_Element::Ope_Start_Address, "Ope_Start_Address", Job_Place::Operation, Job_Value::Number,
     0, Last_Address, "where the file's first byte goes"},
    {Job_Element::Ope_Memory_Type, "Ope_Memory_Type", Job_Place::Operation, Job_Value::Text, 0, 0,
     "shown in the updater's log only"},
    {Job_Element::Ope_Bank_Type, "Ope_Bank_Type", Job_Place::Operation, Job_Value::Text, 0, 0,
     "shown in the updater's log only"},
    {Job_Element::Ope_Read_Back, "Ope_Read_Back", Job_Place::Operation, Job_Value::Flag, 0, 0,
     "READ every block back and compare it with the file"},
    {Job_Element::Ope_Write_CSS, "Ope_Write_CSS", Job_Place::Operation, Job_Value::Flag, 0, 0,
     "WRITE_CSS after the file"},
    {Job_Element::Ope_Address_CSS, "Ope_Address_CSS", Job_Place::Operation, Job_Value::Number, 0,
     Last_Address, "where the code start sign goes"},
    {Job_Element::Ope_Command_CSS, "Ope_Command_CSS", Job_Place::Operation, Job_Value::Number, 0,
     255, "the code start sign"},
    {Job_Element::Ope_Write_Internal_Data, "Ope_Write_Internal_Data", Job_Place::Operation,
     Job_Value::Flag, 0, 0, "WRITE_WID after the file"},
    {Job_Element::Ope_WID_Address, "Ope_WID_Address", Job_Place::Operation, Job_Value::Number, 0,
     Last_Address, "where the internal data goes"},
    {Job_Element::Ope_WID_Command, "Ope_WID_Command", Job_Place::Operation, Job_Value::Number, 0,
     255, "the byte before the internal data"},
    {Job_Element::Ope_WID_Data, "Ope_WID_Data", Job_Place::Operation, Job_Value::Byte_List, 0, 16,
     "the internal data's bytes"},
    {Job_Element::Ope_GoToApp_After, "Ope_GoToApp_After", Job_Place::Operation, Job_Value::Flag, 0,
     0, "GO_TO_APP after the operation: the device starts its application"},
    {Job_Element::Ope_Length, "Ope_Length", Job_Place::Operation, Job_Value::Number, 1,
     Max_Job_File_Size, "a read job's bytes to read from Ope_Start_Address into Ope_FileName",
     true},
}};

// The table holds every element once, at the place of its enumerator.
constexpr bool Job_Schema_In_Order() {
    for (size_t n = 0; n < Job_Schema.size(); ++n)
        if (size_t(Job_Schema[n].Id) != n) return false;
    return size_t(Job_Element::Ope_Length) + 1 == Job_Schema.size();
}
static_assert(Job_Schema_In_Order(), "Job_Schema lists the elements in the order of Job_Element");

constexpr const Job_Element_Info& Info_Of(Job_Element element) {
    return Job_Schema[size_t(element)];
}
constexpr const char* Name_Of(Job_Element element) {
    return Info_Of(element).Name;
}

// A Flag's text, and whether a text sets it.
constexpr const char* Flag_Text(bool set) {
    return set ? "1" : "0";
}
constexpr bool Flag_Set(std::string_view text) {
    return text == "1";
}

// "0x07000": an address as the job file writes an image's, five hex digits
// at least.
std::string Address_Text(uint32_t address);

// The job file in a folder (beside the configurator, or the updater), and
// where the updater leaves how a job ended: beside the job file, its last
// line in UTF-8 ("Update done: ..." or the reason it failed). A file and not
// its output, because a Windows program with a window has no console to
// write to; and a file outlives the window, which the user may have closed
// long before the configurator reads it.
std::filesystem::path Job_File_Path(const std::filesystem::path& folder);
std::filesystem::path Result_File_For(const std::filesystem::path& job_file);

} // namespace lumarsel
