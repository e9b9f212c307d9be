#include "Job.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/IpAddress.h"
#include "common/Xml.h"

#include <pugixml.hpp>

namespace lumarsel::updater {
namespace {

// As long as the longest file an update sends.
constexpr int64_t Max_Read_Length = 16 * 1024 * 1024;

std::string Text_Of(pugi::xml_node parent, const char* name) {
    const auto text = Child_Text(parent, name);
    if (!text) throw Error(std::string("the job file has no ") + name);
    return *text;
}

// A number in the integer-text rule within [low, high].
int64_t Number(pugi::xml_node parent, const char* name, int64_t low, int64_t high) {
    const std::string text = Text_Of(parent, name);
    const auto value = Parse_Int64(text);
    if (!value || *value < low || *value > high)
        throw Error(std::string("the job file's ") + name + " \"" + text +
                    "\" is not a number from " + std::to_string(low) + " to " +
                    std::to_string(high));
    return *value;
}

bool Flag(pugi::xml_node parent, const char* name) {
    return Child_Text(parent, name).value_or("") == "1";
}

// A port of the operation; empty means the job's own.
uint16_t Port(pugi::xml_node op, const char* name, uint16_t job_port) {
    if (Child_Text(op, name).value_or("").empty()) return job_port;
    return uint16_t(Number(op, name, 1, 65535));
}

std::string Bytes_List(pugi::xml_node parent, const char* name) {
    const std::string text = Text_Of(parent, name);
    std::string bytes;
    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const auto value = Parse_Int32(text.substr(from, comma - from));
        if (!value || *value < 0 || *value > 255)
            throw Error(std::string("the job file's ") + name + " \"" + text +
                        "\" is not a list of bytes");
        bytes.push_back(char(*value));
        from = comma + 1;
    }
    if (bytes.size() > 16)
        throw Error(std::string("the job file's ") + name + " holds more than 16 bytes");
    return bytes;
}

std::array<uint8_t, 4> Address_Of(const std::string& text) {
    const IP_Address_Parts parts = Parse_IP_Address(text);
    if (!parts.ok)
        throw Error("the job file's IP_Address_Dev \"" + text + "\" is not an IPv4 address");
    std::array<uint8_t, 4> address{};
    for (size_t n = 0; n < 4; ++n)
        address[n] = uint8_t(*Parse_Int32(parts.parts[n]));
    return address;
}

Job_Operation Operation_Of(pugi::xml_node op, uint16_t port, uint16_t port_sec, const Job& job) {
    Job_Operation o;
    const std::string own_address = Child_Text(op, "Ope_IP_Address").value_or("");
    if (!own_address.empty() && Address_Of(own_address) != job.Address)
        throw Error("an operation names the address " + own_address + ", not the job's " +
                    job.Address_Text);
    o.File = fs::u8path(Text_Of(op, "Ope_FileName"));
    o.Start = uint32_t(Number(op, "Ope_Start_Address", 0, 0xFFFFFFFF));
    o.Port = Port(op, "Ope_Port", port);
    o.Port_Sec = Port(op, "Ope_Port_Sec", port_sec);
    o.Go_To_Boot_Before = Flag(op, "Ope_GoToBoot_Before");
    o.Go_To_App_Before = Flag(op, "Ope_GoToApp_Before");
    o.Erase = Flag(op, "Ope_Erase_Memory");
    o.Read_Back = Flag(op, "Ope_Read_Back");
    o.Write_CSS = Flag(op, "Ope_Write_CSS");
    if (o.Write_CSS) {
        o.CSS_Address = uint32_t(Number(op, "Ope_Address_CSS", 0, 0xFFFFFFFF));
        o.CSS_Command = uint8_t(Number(op, "Ope_Command_CSS", 0, 255));
    }
    o.Write_WID = Flag(op, "Ope_Write_Internal_Data");
    if (o.Write_WID) {
        o.WID_Address = uint32_t(Number(op, "Ope_WID_Address", 0, 0xFFFFFFFF));
        o.WID_Command = uint8_t(Number(op, "Ope_WID_Command", 0, 255));
        o.WID_Data = Bytes_List(op, "Ope_WID_Data");
    }
    o.Go_To_App_After = Flag(op, "Ope_GoToApp_After");
    o.Memory_Type = Child_Text(op, "Ope_Memory_Type").value_or("");
    o.Bank_Type = Child_Text(op, "Ope_Bank_Type").value_or("");
    if (!Child_Text(op, "Ope_Length").value_or("").empty())
        o.Length = uint32_t(Number(op, "Ope_Length", 1, Max_Read_Length));
    return o;
}

} // namespace

fs::path Job_File_In(const fs::path& updater_dir) {
    return updater_dir / "Ethernet_Update.xml";
}

Job Read_Job(const fs::path& path) {
    pugi::xml_document doc;
    if (!Load_Xml(path, doc)) throw Error("There is no job file " + Path_Text(path));
    const pugi::xml_node root = Root_Of(doc);
    Job job;
    job.Title = Child_Text(root, "Title").value_or("");
    job.Address_Text = Text_Of(root, "IP_Address_Dev");
    job.Address = Address_Of(job.Address_Text);
    job.Address_Text = std::to_string(job.Address[0]) + "." + std::to_string(job.Address[1]) + "." +
                       std::to_string(job.Address[2]) + "." + std::to_string(job.Address[3]);
    job.Port = uint16_t(Number(root, "Boot_Port", 1, 65535));
    job.Port_Sec = uint16_t(Number(root, "Boot_Port_Sec", 1, 65535));
    job.Protection_Address = uint32_t(Number(root, "Address_Protection", 0, 0xFFFFFFFF));
    job.Protection = uint16_t(Number(root.child("Protections"), "Protection", 0, 0xFFFF));
    for (pugi::xml_node op : root.child("Operations").children("Operation"))
        job.Operations.push_back(Operation_Of(op, job.Port, job.Port_Sec, job));
    if (job.Operations.empty()) throw Error("the job file names no operation");
    return job;
}

} // namespace lumarsel::updater
