/*
 * Turns an update or a read request into the updater's XML job document. Both kinds of request are
 * first reduced to a list of Operation values, which Document_Of then writes under the header.
 * Add_Elements walks Job_Schema, so the schema alone decides which elements appear and in what
 * order, while Text_Of supplies their texts. Result_Line works the other way, reducing the text of
 * the updater's result to one line fit for a message.
 */
#include "JobFile.h"

#include "common/FileIo.h"
#include "common/Text.h"
#include "common/Xml.h"
#include "images/ImageLayout.h"

#include <vector>

namespace lumarsel {
namespace {

// What differs between the three kinds of operation.
struct Operation {
    // Not owned: it points into the caller's Update_Job or Read_Operation, which must outlive the
    // list of operations.
    const fs::path* file;
    std::string start_address;
    const char* bank_type;
    bool write_css;
    std::string length = {}; // of a read job's part; none in an update
};

// The order of the list is the order of the operations in the job, so firmware goes before the
// banks, and the last entry is the one that starts the application.
std::vector<Operation> Operations_Of(const Update_Job& job) {
    const Operation firmware{&job.Firmware, "0x8000", "1", true};
    const Operation bank1{&job.Bank1, Address_Text(Bank1_Device_Address), "2", false};
    const Operation bank2{&job.Bank2, Address_Text(Bank2_Device_Address), "2", false};
    switch (job.Type) {
    case Update_Type::Firmware:
        return {firmware};
    case Update_Type::Configuration:
        return {bank1, bank2};
    // Leaves the switch for the return below it, which writes all three parts.
    case Update_Type::Firmware_And_Configuration:
        break;
    }
    return {firmware, bank1, bank2};
}

// The operation an element of an Operation is written for.
struct Operation_At {
    // A reference into the list that Document_Of walks, valid only while that operation is being
    // written.
    const Operation& op;
    bool read_back;
    bool last;
};

// Every element's text: a switch without a default, so that an element the
// schema gains cannot be left out here. Groups have none.
std::string Text_Of(Job_Element element, const std::string& address, const Operation_At* at) {
    using E = Job_Element;
    switch (element) {
    case E::Version:
        return "1000";
    case E::Title:
        return "Kestro - SW40718 Ethernet Update";
    case E::IP_Address_Dev:
        return address;
    case E::Application_Port:
        return "10000";
    case E::Boot_Port:
    case E::Ope_Port:
        return "2008";
    case E::Boot_Port_Sec:
    case E::Ope_Port_Sec:
        return "2007";
    case E::Address_Protection:
        return "0x07800";
    case E::Protection:
        return Protection_Code;
    case E::Protections:
    case E::Operations:
    case E::Operation:
    case E::Ope_Protection_Enabled:
    case E::Ope_IP_Address:
        return "";
    case E::Ope_GoToBoot_Before:
    case E::Ope_GoToApp_Before:
    case E::Ope_Erase_Memory:
    case E::Ope_Write_Internal_Data:
        return Flag_Text(false);
    // From here on most cases read `at`, which is null for the root and the protections; such
    // elements may stand only in the schema's Operation place.
    case E::Ope_FileName:
        return Path_Text(*at->op.file);
    case E::Ope_Start_Address:
        return at->op.start_address;
    case E::Ope_Memory_Type:
        return "0";
    case E::Ope_Bank_Type:
        return at->op.bank_type;
    case E::Ope_Read_Back:
        return Flag_Text(at->read_back);
    case E::Ope_Write_CSS:
        return Flag_Text(at->op.write_css);
    case E::Ope_Address_CSS:
        return "0x07A00";
    case E::Ope_Command_CSS:
    case E::Ope_WID_Command:
        return "0x02";
    case E::Ope_WID_Address:
        return "0x07810";
    case E::Ope_WID_Data:
        return "0x00, 0x00, 0x00, 0x01";
    case E::Ope_GoToApp_After:
        // The device starts its application after the job's last operation.
        return Flag_Text(at->last);
    case E::Ope_Length:
        return at->op.length;
    }
    return "";
}

// The elements the schema places in `place`, in its order, with their texts;
// the groups are filled by `fill`.
template <typename Fill>
void Add_Elements(pugi::xml_node parent, Job_Place place, const std::string& address,
                  const Operation_At* at, const Fill& fill) {
    for (const Job_Element_Info& info : Job_Schema) {
        if (info.In != place) continue;
        const std::string text =
            info.Type == Job_Value::Group ? std::string() : Text_Of(info.Id, address, at);
        // A group's text is empty too, so a group marked optional in the schema would be skipped
        // here and never filled.
        if (info.Optional && text.empty()) continue;
        pugi::xml_node element = parent.append_child(info.Name);
        if (info.Type == Job_Value::Group)
            fill(info.Id, element);
        else if (!text.empty())
            element.text().set(text.c_str());
    }
}

} // namespace

// Keeps the latest line that is not blank while walking forward: "Start\nNo answer\n\n" gives "No
// answer". Text with no such line leaves `last` empty, and so the result.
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
        // Bytes of the form 10xxxxxx continue a character. With a two-byte character at offsets
        // 999 and 1000, the cut moves from 1000 back to 999 and drops the character whole. Reading
        // last[length] stays in range because the line is longer than the limit.
        while (length > 0 && (static_cast<unsigned char>(last[length]) & 0xC0) == 0x80)
            --length;
    }
    std::string shown;
    for (const char c : last.substr(0, length))
        shown += Is_Blank_Or_Control(c) ? ' ' : c;
    // The dots come on top of the limit, so a cut line can be up to 1003 bytes long.
    return length < last.size() ? shown + "..." : shown;
}

namespace {

// The job's header, its protection and its operations.
pugi::xml_document Document_Of(const std::string& address, const std::vector<Operation>& ops,
                               bool read_back) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(Job_Root_Name);
    // For places whose groups are not expanded: a group met there would be written as an empty
    // element.
    const auto no_group = [](Job_Element, pugi::xml_node) {};
    Add_Elements(root, Job_Place::Root, address, nullptr,
                 [&](Job_Element group, pugi::xml_node node) {
                     if (group == Job_Element::Protections)
                         Add_Elements(node, Job_Place::Protections, address, nullptr, no_group);
                     if (group != Job_Element::Operations) return;
                     for (size_t n = 0; n < ops.size(); ++n) {
                         // With three operations only n = 2 gives 3 == 3, so just the third one
                         // gets Ope_GoToApp_After set.
                         const Operation_At at{ops[n], read_back, n + 1 == ops.size()};
                         Add_Elements(node.append_child(Name_Of(Job_Element::Operation)),
                                      Job_Place::Operation, address, &at, no_group);
                     }
                 });
    return doc;
}

} // namespace

pugi::xml_document Job_Document(const Update_Job& job) {
    return Document_Of(job.IP_Address, Operations_Of(job), job.Read_Back);
}

pugi::xml_document Read_Job_Document(const std::string& address,
                                     const std::vector<Read_Operation>& reads) {
    std::vector<Operation> ops;
    // The loop must bind by reference: the stored address of File would dangle if each part were
    // copied into a loop variable.
    for (const Read_Operation& read : reads)
        ops.push_back(
            {&read.File, Address_Text(read.Start), "2", false, std::to_string(read.Length)});
    return Document_Of(address, ops, false);
}

void Compile_XML_Parameter_New_Boot(const Update_Job& job, const fs::path& exe_dir) {
    Save_Xml(Job_Document(job), Job_File_Path(exe_dir), true);
}

} // namespace lumarsel
