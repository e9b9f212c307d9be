#include "Derive.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IpAddress.h"
#include "common/Xml.h"
#include "dali/DaliAccess.h"
#include "general_parameters/ParGen.h"
#include "shell/ProgramState.h"

#include <string_view>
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

void Fill_Folder(const fs::path& folder, const ConfigurationFiles& from, const Par_Gen& record,
                 const std::optional<std::string>& dali) {
    const ConfigurationFiles to = Configuration_Files_In(folder);
    fs::create_directory(to.Bin_Dir);
    for (const auto file : Copied_Files) {
        const bool replaced = file == &ConfigurationFiles::DALI_Access && dali;
        const auto bytes = replaced ? dali : Read_File_If_Present(from.*file, Max_Xml_File_Size);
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

void Derive_Unit(const fs::path& template_dir, const fs::path& new_dir, const Unit_Values& unit,
                 const MessageCatalogue& catalogue) {
    std::error_code ec;
    if (!fs::is_directory(template_dir, ec))
        throw Error(Path_Text(template_dir) + " is not a folder");
    const ConfigurationFiles from = Configuration_Files_In(template_dir);
    const Configuration_Lock lock(from.Folder, Lock_Kind::Shared);
    const Par_Gen record = Unit_Record(from, unit, catalogue);
    std::optional<std::string> dali;
    if (unit.DALI_From) {
        // Read_DALI_Access takes a missing file for an empty list.
        if (!Read_DALI_Access(*unit.DALI_From).Exists)
            throw Error("Cannot read file " + Path_Text(*unit.DALI_From) +
                        ": No such file or directory");
        dali = Read_File(*unit.DALI_From, Max_Xml_File_Size);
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
        Fill_Folder(work, from, record, dali);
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
}

} // namespace lumarsel
