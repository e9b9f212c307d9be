#include "Job.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/IpAddress.h"
#include "common/Xml.h"

#include <pugixml.hpp>

namespace lumarsel::updater {
namespace {

using E = Job_Element;

std::optional<std::string> Text(pugi::xml_node parent, E element) {
    return Child_Text(parent, Name_Of(element));
}

std::string Needed_Text(pugi::xml_node parent, E element) {
    const auto text = Text(parent, element);
    if (!text) throw Error(std::string("the job file has no ") + Name_Of(element));
    return *text;
}

// A Number in the integer-text rule, within the schema's range.
int64_t Number(pugi::xml_node parent, E element) {
    const Job_Element_Info& info = Info_Of(element);
    const std::string text = Needed_Text(parent, element);
    const auto value = Parse_Int64(text);
    if (!value || *value < info.Low || *value > info.High)
        throw Error(std::string("the job file's ") + info.Name + " \"" + text +
                    "\" is not a number from " + std::to_string(info.Low) + " to " +
                    std::to_string(info.High));
    return *value;
}

bool Flag(pugi::xml_node parent, E element) {
    return Flag_Set(Text(parent, element).value_or(""));
}

// A port of the operation; empty means the job's own.
uint16_t Port(pugi::xml_node op, E element, uint16_t job_port) {
    if (Text(op, element).value_or("").empty()) return job_port;
    return uint16_t(Number(op, element));
}

std::string Bytes_List(pugi::xml_node parent, E element) {
    const Job_Element_Info& info = Info_Of(element);
    const std::string text = Needed_Text(parent, element);
    std::string bytes;
    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const auto value = Parse_Int32(text.substr(from, comma - from));
        if (!value || *value < 0 || *value > 255)
            throw Error(std::string("the job file's ") + info.Name + " \"" + text +
                        "\" is not a list of bytes");
        bytes.push_back(char(*value));
        from = comma + 1;
    }
    if (int64_t(bytes.size()) > info.High)
        throw Error(std::string("the job file's ") + info.Name + " holds more than " +
                    std::to_string(info.High) + " bytes");
    return bytes;
}

std::array<uint8_t, 4> Address_Of(const std::string& text) {
    const IP_Address_Parts parts = Parse_IP_Address(text);
    if (!parts.ok)
        throw Error(std::string("the job file's ") + Name_Of(E::IP_Address_Dev) + " \"" + text +
                    "\" is not an IPv4 address");
    std::array<uint8_t, 4> address{};
    for (size_t n = 0; n < 4; ++n)
        address[n] = uint8_t(*Parse_Int32(parts.parts[n]));
    return address;
}

Job_Operation Operation_Of(pugi::xml_node op, const Job& job) {
    Job_Operation o;
    const std::string own_address = Text(op, E::Ope_IP_Address).value_or("");
    if (!own_address.empty() && Address_Of(own_address) != job.Address)
        throw Error("an operation names the address " + own_address + ", not the job's " +
                    job.Address_Text);
    o.File = fs::u8path(Needed_Text(op, E::Ope_FileName));
    o.Start = uint32_t(Number(op, E::Ope_Start_Address));
    o.Port = Port(op, E::Ope_Port, job.Port);
    o.Port_Sec = Port(op, E::Ope_Port_Sec, job.Port_Sec);
    o.Go_To_Boot_Before = Flag(op, E::Ope_GoToBoot_Before);
    o.Go_To_App_Before = Flag(op, E::Ope_GoToApp_Before);
    o.Erase = Flag(op, E::Ope_Erase_Memory);
    o.Read_Back = Flag(op, E::Ope_Read_Back);
    o.Write_CSS = Flag(op, E::Ope_Write_CSS);
    if (o.Write_CSS) {
        o.CSS_Address = uint32_t(Number(op, E::Ope_Address_CSS));
        o.CSS_Command = uint8_t(Number(op, E::Ope_Command_CSS));
    }
    o.Write_WID = Flag(op, E::Ope_Write_Internal_Data);
    if (o.Write_WID) {
        o.WID_Address = uint32_t(Number(op, E::Ope_WID_Address));
        o.WID_Command = uint8_t(Number(op, E::Ope_WID_Command));
        o.WID_Data = Bytes_List(op, E::Ope_WID_Data);
    }
    o.Go_To_App_After = Flag(op, E::Ope_GoToApp_After);
    o.Memory_Type = Text(op, E::Ope_Memory_Type).value_or("");
    o.Bank_Type = Text(op, E::Ope_Bank_Type).value_or("");
    if (!Text(op, E::Ope_Length).value_or("").empty())
        o.Length = uint32_t(Number(op, E::Ope_Length));
    return o;
}

} // namespace

Job Read_Job(const fs::path& path) {
    pugi::xml_document doc;
    if (!Load_Xml(path, doc)) throw Error("There is no job file " + Path_Text(path));
    const pugi::xml_node root = Root_Of(doc);
    Job job;
    job.Title = Text(root, E::Title).value_or("");
    job.Address_Text = Needed_Text(root, E::IP_Address_Dev);
    job.Address = Address_Of(job.Address_Text);
    job.Address_Text = std::to_string(job.Address[0]) + "." + std::to_string(job.Address[1]) + "." +
                       std::to_string(job.Address[2]) + "." + std::to_string(job.Address[3]);
    job.Port = uint16_t(Number(root, E::Boot_Port));
    job.Port_Sec = uint16_t(Number(root, E::Boot_Port_Sec));
    job.Protection_Address = uint32_t(Number(root, E::Address_Protection));
    job.Protection = uint16_t(Number(root.child(Name_Of(E::Protections)), E::Protection));
    for (pugi::xml_node op : root.child(Name_Of(E::Operations)).children(Name_Of(E::Operation)))
        job.Operations.push_back(Operation_Of(op, job));
    if (job.Operations.empty()) throw Error("the job file names no operation");
    return job;
}

} // namespace lumarsel::updater
