#include "JobFile.h"

#include "common/FileIo.h"
#include "common/Text.h"
#include "common/Xml.h"
#include "images/ImageLayout.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

// What differs between the three kinds of operation.
struct Operation {
    const fs::path* file;
    std::string start_address;
    const char* bank_type;
    const char* write_css;
    std::string length = {}; // of a read job's part; none in an update
};

// An image's device address as the job files write it: five hex digits.
std::string Image_Address(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", static_cast<unsigned>(address));
    return text;
}

std::vector<Operation> Operations_Of(const Update_Job& job) {
    const Operation firmware{&job.Firmware, "0x8000", "1", "1"};
    const Operation bank1{&job.Bank1, Image_Address(Bank1_Device_Address), "2", "0"};
    const Operation bank2{&job.Bank2, Image_Address(Bank2_Device_Address), "2", "0"};
    switch (job.Type) {
    case Update_Type::Firmware:
        return {firmware};
    case Update_Type::Configuration:
        return {bank1, bank2};
    case Update_Type::Firmware_And_Configuration:
        break;
    }
    return {firmware, bank1, bank2};
}

void Add(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node element = parent.append_child(name);
    if (!text.empty()) element.text().set(text.c_str());
}

void Add_Operation(pugi::xml_node operations, const Operation& op, bool read_back, bool last) {
    pugi::xml_node node = operations.append_child("Operation");
    const std::pair<const char*, std::string> elements[] = {
        {"Ope_Protection_Enabled", ""},
        {"Ope_GoToBoot_Before", "0"},
        {"Ope_GoToApp_Before", "0"},
        {"Ope_IP_Address", ""},
        {"Ope_Port", "2008"},
        {"Ope_Port_Sec", "2007"},
        {"Ope_Erase_Memory", "0"},
        {"Ope_FileName", Path_Text(*op.file)},
        {"Ope_Start_Address", op.start_address},
        {"Ope_Memory_Type", "0"},
        {"Ope_Bank_Type", op.bank_type},
        {"Ope_Read_Back", read_back ? "1" : "0"},
        {"Ope_Write_CSS", op.write_css},
        {"Ope_Address_CSS", "0x07A00"},
        {"Ope_Command_CSS", "0x02"},
        {"Ope_Write_Internal_Data", "0"},
        {"Ope_WID_Address", "0x07810"},
        {"Ope_WID_Command", "0x02"},
        {"Ope_WID_Data", "0x00, 0x00, 0x00, 0x01"},
        // The device starts its application after the job's last operation.
        {"Ope_GoToApp_After", last ? "1" : "0"},
    };
    for (const auto& [name, text] : elements)
        Add(node, name, text);
    if (!op.length.empty()) Add(node, "Ope_Length", op.length);
}

} // namespace

fs::path Job_File_Path(const fs::path& exe_dir) {
    return exe_dir / "Ethernet_Update.xml";
}

fs::path Result_File_For(const fs::path& job_file) {
    fs::path result = job_file;
    return result.replace_extension(".result");
}

std::string Result_Line(std::string_view text) {
    std::string_view last;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(start, end - start));
        if (!line.empty()) last = line;
        start = end + 1;
    }
    // A message box holds a sentence, not a file: longer lines are cut, at
    // the start of a UTF-8 character.
    size_t length = last.size();
    if (length > Result_Line_Limit) {
        length = Result_Line_Limit;
        while (length > 0 && (static_cast<unsigned char>(last[length]) & 0xC0) == 0x80)
            --length;
    }
    std::string shown;
    for (const char c : last.substr(0, length))
        shown += Is_Blank_Or_Control(c) ? ' ' : c;
    return length < last.size() ? shown + "..." : shown;
}

namespace {

// The job's header, its protection and its operations.
pugi::xml_document Document_Of(const std::string& address, const std::vector<Operation>& ops,
                               bool read_back) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Ethernet_Update");
    const std::pair<const char*, std::string> header[] = {
        {"Version", "1000"},
        {"Title", "Kestro - SW40718 Ethernet Update"},
        {"IP_Address_Dev", address},
        {"Application_Port", "10000"},
        {"Boot_Port", "2008"},
        {"Boot_Port_Sec", "2007"},
        {"Address_Protection", "0x07800"},
    };
    for (const auto& [name, text] : header)
        Add(root, name, text);
    Add(root.append_child("Protections"), "Protection", Protection_Code);
    pugi::xml_node operations = root.append_child("Operations");
    for (size_t n = 0; n < ops.size(); ++n)
        Add_Operation(operations, ops[n], read_back, n + 1 == ops.size());
    return doc;
}

} // namespace

pugi::xml_document Job_Document(const Update_Job& job) {
    return Document_Of(job.IP_Address, Operations_Of(job), job.Read_Back);
}

pugi::xml_document Read_Job_Document(const std::string& address,
                                     const std::vector<Read_Operation>& reads) {
    std::vector<Operation> ops;
    for (const Read_Operation& read : reads)
        ops.push_back(
            {&read.File, Image_Address(read.Start), "2", "0", std::to_string(read.Length)});
    return Document_Of(address, ops, false);
}

void Compile_XML_Parameter_New_Boot(const Update_Job& job, const fs::path& exe_dir) {
    Save_Xml(Job_Document(job), Job_File_Path(exe_dir), true);
}

} // namespace lumarsel
