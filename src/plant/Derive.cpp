#include "Derive.h"

#include "canopen_maps/MapTables.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/IpAddress.h"
#include "common/Text.h"
#include "common/Xml.h"
#include "dali/DaliAccess.h"
#include "general_parameters/ParGen.h"
#include "shell/ProgramState.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

using K = ParGenKey;
constexpr ParGenKey IP_Keys[] = {K::MTCPs_IP1, K::MTCPs_IP2, K::MTCPs_IP3, K::MTCPs_IP4};

// The files copied as they are; ParGen.xml is rewritten, DALI_Access.xml may
// come from elsewhere.
constexpr fs::path ConfigurationFiles::*Copied_Files[] = {
    &ConfigurationFiles::DALI_Access, &ConfigurationFiles::SDO_Server_CANopen,
    &ConfigurationFiles::SDO_Client_CANopen, &ConfigurationFiles::PDO_CANopen};

// The columns whose identifiers follow the node ID in CANopen's predefined
// connection set: a PDO's COB-ID is one of these bases plus the node ID,
// and an SDO client row that names a node talks to it on 0x580 and 0x600
// plus that node.
struct Node_Based_Column {
    const TableDesc& Table;
    fs::path ConfigurationFiles::*File;
    const char* Attribute;
    std::vector<uint32_t> Bases;
};

const std::vector<Node_Based_Column>& Node_Based_Columns() {
    static const std::vector<Node_Based_Column> columns = {
        {SDO_Client_Table, &ConfigurationFiles::SDO_Client_CANopen, "Device_ID", {0}},
        {PDO_Table,
         &ConfigurationFiles::PDO_CANopen,
         "COB-ID",
         {0x180, 0x200, 0x280, 0x300, 0x380, 0x400, 0x480, 0x500}},
    };
    return columns;
}

// Files of the unit that are not the template's, with their bytes.
using Replaced_Files = std::vector<std::pair<fs::path ConfigurationFiles::*, std::string>>;

const std::string* Replacement(const Replaced_Files& replaced, fs::path ConfigurationFiles::*file) {
    for (const auto& [which, bytes] : replaced)
        if (which == file) return &bytes;
    return nullptr;
}

// Node IDs a CANopen network gives its nodes.
constexpr int32_t Lowest_Node = 1, Highest_Node = 127;

// `value` written as `like` is: with its hexadecimal prefix and letter case,
// or in decimal.
std::string Written_Like(std::string_view like, int64_t value) {
    like = Trim(like);
    if (!like.empty() && (like[0] == '+' || like[0] == '-')) like.remove_prefix(1);
    for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
        const std::string_view p = prefix;
        if (like.substr(0, p.size()) != p) continue;
        bool lower = false;
        for (const char c : like.substr(p.size()))
            lower |= c >= 'a' && c <= 'f';
        char digits[32];
        std::snprintf(digits, sizeof digits, lower ? "%llx" : "%llX",
                      static_cast<unsigned long long>(value));
        return std::string(p) + digits;
    }
    return std::to_string(value);
}

// The template's tables with the identifiers that follow its node moved to
// the unit's, one text for each table with a moved row; every identifier
// goes into the report.
Replaced_Files Move_Identifiers(const ConfigurationFiles& from, bool keep, Derive_Report& report) {
    Replaced_Files moved_tables;
    const bool node_known =
        report.Template_Node >= Lowest_Node && report.Template_Node <= Highest_Node;
    for (const Node_Based_Column& column : Node_Based_Columns()) {
        TablePages pages = Read_Table_Rows(column.Table, from.*column.File);
        bool moved = false;
        for (size_t page = 0; page < pages.size(); ++page) {
            const PageDesc& desc = column.Table.Pages[page];
            size_t cell = 0;
            while (std::string_view(desc.Columns[cell + 1].Attribute) != column.Attribute)
                ++cell;
            for (size_t r = 0; r < pages[page].size(); ++r) {
                std::string& text = pages[page][r][cell];
                const std::optional<int64_t> value = Parse_Int64(text);
                if (!value) continue;
                Identifier_Row row{column.Table.File_Name,
                                   desc.List_Element,
                                   r + 1,
                                   column.Attribute,
                                   text,
                                   text,
                                   Identifier_Row::Why::Not_Node_Based};
                for (const uint32_t base : column.Bases) {
                    if (!node_known || static_cast<uint32_t>(*value) != base + report.Template_Node)
                        continue;
                    if (keep) {
                        row.Reason = Identifier_Row::Why::Asked_To_Keep;
                    } else if (report.Unit_Node == report.Template_Node) {
                        row.Reason = Identifier_Row::Why::Same_Node;
                    } else {
                        row.To = text = Written_Like(text, base + report.Unit_Node);
                        row.Reason = Identifier_Row::Why::Moved;
                        moved = true;
                    }
                }
                report.Rows.push_back(std::move(row));
            }
        }
        if (moved) moved_tables.emplace_back(column.File, Table_File_Text(column.Table, pages));
    }
    return moved_tables;
}

// The names of the keys the file lacks, separated by commas.
std::string Absent_Keys(const ParGen_File& file) {
    std::string names;
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        if (file.Values[i]) continue;
        if (!names.empty()) names += ", ";
        names += Key_Name(static_cast<ParGenKey>(i));
    }
    return names;
}

// The template's values with the unit's; refused when the template's file
// could not be rewritten without changing what the images see.
Par_Gen Unit_Record(const ConfigurationFiles& from, const Unit_Values& unit,
                    const MessageCatalogue& catalogue) {
    const ParGen_File file = Read_ParGen(from.ParGen);
    if (!file.Exists)
        throw Error("The template has no ParGen.xml: save its communication settings first.");
    const std::string absent = Absent_Keys(file);
    if (!absent.empty())
        throw Error("The template's ParGen.xml lacks " + absent +
                    ": save its communication settings first.");
    const IP_Address_Parts ip = Parse_IP_Address(unit.IP_Address);
    if (!ip.ok)
        throw Error("\"" + unit.IP_Address +
                    "\" is not an IP address: four numbers from 0 to 255 separated by dots.");
    Par_Gen record = With_Editor_Defaults(file);
    record[K::CANopen_IDDev] = unit.Node_ID;
    for (size_t i = 0; i < ip.parts.size(); ++i)
        record[IP_Keys[i]] = ip.parts[i];
    if (const int message = Controllo_Dati(record))
        throw Error("ParGen.xml: " + catalogue[message]);
    return record;
}

// A folder that holds none of a configuration's files: empty, or as New
// Configuration leaves it (an empty bin folder), with at most the lock file
// that the configurator's windows take on it.
bool Holds_No_Configuration(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return false;
    const fs::path bin = Configuration_Files_In(path).Bin_Dir;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry.filename() == Lock_File_Name && it->is_regular_file(ec)) continue;
        if (entry == bin && it->is_directory(ec) && fs::is_empty(entry, ec)) continue;
        return false;
    }
    return !ec;
}

// Puts the files made in `work` into the existing folder `target`, under its
// lock so that no save into it comes between the check and the files, all
// of them or none.
void Fill_Existing(const fs::path& work, const fs::path& target, const fs::path& new_dir) {
    const Configuration_Lock lock(target, Lock_Kind::Exclusive);
    if (!Holds_No_Configuration(target))
        throw Error(Path_Text(new_dir) + " already exists and is not an empty folder");
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.is_regular_file() && entry.path().filename() != Lock_File_Name)
            files.emplace_back(target / entry.path().filename(),
                               Read_File(entry.path(), Max_Xml_File_Size));
    }
    std::vector<File_Bytes> writes;
    for (const auto& [path, bytes] : files)
        writes.push_back({path, bytes});
    fs::create_directories(Configuration_Files_In(target).Bin_Dir);
    Write_Files_Whole(writes);
}

// The unit's files: the template's, but those given in `replaced`.
void Fill_Folder(const fs::path& folder, const ConfigurationFiles& from, const Par_Gen& record,
                 const Replaced_Files& replaced) {
    const ConfigurationFiles to = Configuration_Files_In(folder);
    fs::create_directory(to.Bin_Dir);
    for (const auto file : Copied_Files) {
        const std::string* given = Replacement(replaced, file);
        const auto bytes = given ? std::optional<std::string>(*given)
                                 : Read_File_If_Present(from.*file, Max_Xml_File_Size);
        if (bytes) Write_File_Whole(to.*file, *bytes);
    }
    Write_ParGen(to.ParGen, record);
}

// The target as a folder name: no trailing separator, no "." or "..".
fs::path Normal_Target(const fs::path& path) {
    fs::path target = fs::absolute(path).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    return target;
}

} // namespace

std::vector<std::string> Report_Lines(const Derive_Report& report) {
    const std::string from = "node " + std::to_string(report.Template_Node);
    std::vector<std::string> lines;
    for (const Identifier_Row& row : report.Rows) {
        std::string line = std::string(row.File) + ", " + row.List + " row " +
                           std::to_string(row.Row) + ": " + row.Attribute + " " + row.From;
        switch (row.Reason) {
        case Identifier_Row::Why::Moved:
            line += " moved to " + row.To + " with the node ID";
            break;
        case Identifier_Row::Why::Not_Node_Based:
            line += " stays: it does not follow " + from;
            break;
        case Identifier_Row::Why::Asked_To_Keep:
            line += " stays, as asked, though it follows " + from;
            break;
        case Identifier_Row::Why::Same_Node:
            line += " stays: the unit keeps " + from;
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

Derive_Report Derive_Unit(const fs::path& template_dir, const fs::path& new_dir,
                          const Unit_Values& unit, const MessageCatalogue& catalogue) {
    std::error_code ec;
    if (!fs::is_directory(template_dir, ec))
        throw Error(Path_Text(template_dir) + " is not a folder");
    const ConfigurationFiles from = Configuration_Files_In(template_dir);
    const Configuration_Lock lock(from.Folder, Lock_Kind::Shared);
    const Par_Gen record = Unit_Record(from, unit, catalogue);
    Derive_Report report;
    report.Template_Node = Integer_Or(Read_ParGen(from.ParGen), K::CANopen_IDDev, 1);
    report.Unit_Node = Parse_Int32(record[K::CANopen_IDDev]).value_or(0);
    Replaced_Files replaced = Move_Identifiers(from, unit.Keep_COB_IDs, report);
    if (unit.DALI_From) {
        // Read_DALI_Access takes a missing file for an empty list.
        if (!Read_DALI_Access(*unit.DALI_From).Exists)
            throw Error("Cannot read file " + Path_Text(*unit.DALI_From) +
                        ": No such file or directory");
        replaced.emplace_back(&ConfigurationFiles::DALI_Access,
                              Read_File(*unit.DALI_From, Max_Xml_File_Size));
    }
    const fs::path target = Normal_Target(new_dir);
    const bool exists = fs::exists(fs::symlink_status(target, ec));
    if (exists && !Holds_No_Configuration(target))
        throw Error(Path_Text(new_dir) + " already exists and is not an empty folder");

    // The unit is put together in a hidden folder beside the target, named
    // like the writers' temporary files, so that a killed run's folder goes.
    Remove_Stray_Temporaries(target);
    const fs::path work = Temporary_Beside(target);
    try {
        if (!fs::create_directory(work, ec) || ec)
            throw Error("Cannot create " + Path_Text(new_dir) + ": " + ec.message());
        Fill_Folder(work, from, record, replaced);
        if (exists) {
            Fill_Existing(work, target, new_dir);
            fs::remove_all(work);
        } else {
            fs::rename(work, target);
        }
    } catch (const fs::filesystem_error& failure) {
        fs::remove_all(work, ec);
        throw Error("Cannot create " + Path_Text(new_dir) + ": " + failure.code().message());
    } catch (...) {
        fs::remove_all(work, ec);
        throw;
    }
    return report;
}

} // namespace lumarsel
