/*
 * Carries out a device update from the dialog's values, apart from its widgets. Btn_UpdateClick
 * runs a fixed chain: echo check, shared lock, image pair check, remembering the choices in the
 * program state, job file, settings file, and last the updater that Updater_For picks. A return or
 * exception in the first three steps leaves the program state as it was. Fields_At_Show takes the
 * remembered values out of the same state at the next showing.
 */
#include "Boot.h"

#include "common/ConfigurationLock.h"
#include "common/FileIo.h"
#include "common/IpAddress.h"
#include "images/ImagePair.h"
#include "shell/Settings.h"

namespace lumarsel {

namespace {

constexpr const char* Updater_Name = "Ethernet_Update";

// An error while looking at the path counts as no file, since this overload reports it in `ec`
// instead of throwing.
bool Is_File(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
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
    // An empty Program_Dir ends the search here, as the paths joined below would otherwise be
    // relative to the current directory.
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
    const std::string address = Address_Of(fields);
    const Ping_Outcome ping = Send_Ping(tools.Echo, tools.Clock, address);
    // Last tells the failures apart: No_Data means the last request brought no data, while None,
    // left by an unusable address, and Data, left when a later request hit a socket error, both
    // end as Bad_Address.
    if (!ping.Reached)
        return {ping.Last == Ping_Res::No_Data ? Update_Outcome::Device_Not_Found
                                               : Update_Outcome::Bad_Address};
    // The images stay as they are while the updater sends them, and are sent
    // only when they come from one compile.
    const Configuration_Lock lock(state.Files.Folder, Lock_Kind::Shared);
    if (static_cast<Update_Type>(fields.Update_Option) != Update_Type::Firmware)
        Check_Image_Pair(state.Files.Bin_Dir);
    state.Last_IP_Address = address;
    state.Update_Option = fields.Update_Option;
    state.Update_Read_Back = fields.Read_Back;
    const Update_Job job{address,           static_cast<Update_Type>(fields.Update_Option),
                         fields.Read_Back,  state.Master_Dir / "Sim40718.sim",
                         state.Files.Bank1, state.Files.Bank2};
    Compile_XML_Parameter_New_Boot(job, state.Exe_Dir);
    // The confirmed address outlives a run that is killed before it closes.
    Save_Setting(state);
    const Updater_Launch updater = Updater_For(state);
    return {Update_Outcome::Launched,
            tools.Launcher.Start_Program(updater.Program, updater.Arguments, false)};
}

} // namespace lumarsel
