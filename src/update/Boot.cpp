#include "Boot.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IpAddress.h"
#include "images/ImagePair.h"
#include "shell/Settings.h"

namespace lumarsel {

namespace {

constexpr const char* Updater_Name = "Ethernet_Update";
constexpr const char* Firmware_File_Name = "Sim40718.sim";
// Longer than any line the updater writes; a longer file is not its.
constexpr size_t Result_File_Limit = 64 * 1024;

bool Is_File(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// What the updater said of its job, when it left its result file.
std::string Updater_Said(const fs::path& result_file) {
    try {
        const auto text = Read_File_If_Present(result_file, Result_File_Limit);
        return text ? Result_Line(*text) : std::string();
    } catch (const Error&) {
        return {};
    }
}

} // namespace

Boot_Fields Fields_At_Show(const ProgramState& state, const std::array<std::string, 4>& shown) {
    Boot_Fields fields{shown, state.Update_Option, state.Update_Read_Back};
    if (state.Last_IP_Address.empty()) return fields;
    const IP_Address_Parts last = Parse_IP_Address(state.Last_IP_Address);
    if (last.ok) fields.IP = last.parts;
    return fields;
}

std::string Address_Of(const Boot_Fields& fields) {
    return fields.IP[0] + "." + fields.IP[1] + "." + fields.IP[2] + "." + fields.IP[3];
}

Updater_Launch Updater_For(const ProgramState& state) {
    const fs::path own = state.Exe_Dir / Executable_Name(Updater_Name);
    if (Is_File(own) || state.Program_Dir.empty()) return {own, {}};
    const fs::path shipped[] = {
        state.Program_Dir / Executable_Name(Updater_Name),
        state.Program_Dir.parent_path() / "lib" / "lumarsel" / Executable_Name(Updater_Name),
    };
    for (const fs::path& updater : shipped)
        if (Is_File(updater)) return {updater, {"--job", Path_Text(Job_File_Path(state.Exe_Dir))}};
    return {own, {}};
}

Update_Result Btn_UpdateClick(ProgramState& state, const Boot_Fields& fields,
                              const Update_Tools& tools) {
    const auto type = static_cast<Update_Type>(fields.Update_Option);
    const fs::path firmware = state.Master_Dir / Firmware_File_Name;
    if (type != Update_Type::Configuration && !Is_File(firmware))
        return {Update_Outcome::Firmware_Missing, {}, {}, firmware};
    const std::string address = Address_Of(fields);
    const Ping_Outcome ping = Send_Ping(tools.Echo, tools.Clock, address);
    if (!ping.Reached)
        return {ping.Last == Ping_Res::No_Data ? Update_Outcome::Device_Not_Found
                                               : Update_Outcome::Bad_Address};
    // The images stay as they are while the updater sends them, and are sent
    // only when they come from one compile.
    const Configuration_Lock lock(state.Files.Folder, Lock_Kind::Shared);
    if (type != Update_Type::Firmware) Check_Image_Pair(state.Files.Bin_Dir);
    state.Last_IP_Address = address;
    state.Update_Option = fields.Update_Option;
    state.Update_Read_Back = fields.Read_Back;
    const Update_Job job{address,          type, fields.Read_Back, firmware, state.Files.Bank1,
                         state.Files.Bank2};
    Compile_XML_Parameter_New_Boot(job, state.Exe_Dir);
    // The confirmed address outlives a run that is killed before it closes.
    Save_Setting(state);
    // A result left by an earlier run must not pass for this one's.
    const fs::path result_file = Result_File_For(Job_File_Path(state.Exe_Dir));
    std::error_code ec;
    fs::remove(result_file, ec);
    const bool stale = fs::exists(result_file, ec);
    const Updater_Launch updater = Updater_For(state);
    Update_Result result{Update_Outcome::Launched,
                         tools.Launcher.Start_Program(updater.Program, updater.Arguments, false)};
    if (result.Updater.How == Program_End::Kind::Exited && result.Updater.Exit_Code != 0 && !stale)
        result.Updater_Said = Updater_Said(result_file);
    return result;
}

} // namespace lumarsel
