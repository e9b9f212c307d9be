#include "Boot.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IpAddress.h"
#include "images/History.h"
#include "images/ImageLayout.h"
#include "images/ImagePair.h"
#include "shell/Settings.h"
#include "update/DeviceUpdate.h"

namespace lumarsel {

namespace {

constexpr const char* Updater_Name = "Ethernet_Update";
constexpr const char* Firmware_File_Name = "Sim40718.sim";
// An error while looking at the path counts as no file, since this overload reports it in `ec`
// instead of throwing.
bool Is_File(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// How the update ended, for the history: in the built-in English, as the
// updater speaks.
std::string History_Result(const Program_End& end, const std::string& said) {
    if (end.Succeeded()) return History_Done;
    const MessageCatalogue& english = Built_In_Catalogue();
    if (end.How == Program_End::Kind::Still_Running)
        return Fill_In(
            english[841],
            {std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(Program_Wait_Limit).count())});
    return History_Failed + Updater_Reason(end, said, english);
}

// The history's line of an update from the images and the firmware as they
// stand.
History_Entry Entry_Of(const ProgramState& state, Update_Type type, const fs::path& firmware,
                       const std::string& address) {
    History_Entry entry;
    entry.Time = History_Time_Now();
    entry.Action = Update_Action(type);
    if (type != Update_Type::Firmware) {
        entry.Bank1 = History_Crc(Read_File(state.Files.Bank1, Parameter_Block_Size));
        entry.Bank2 = History_Crc(Read_File(state.Files.Bank2, Bank2_Size));
    }
    if (type != Update_Type::Configuration)
        entry.Firmware = Path_Text(firmware.filename()) + " " +
                         History_Crc(Read_File(firmware, 16 * 1024 * 1024));
    entry.Device = address;
    return entry;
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
    const auto type = static_cast<Update_Type>(fields.Update_Option);
    const fs::path firmware = state.Master_Dir / Firmware_File_Name;
    if (type != Update_Type::Configuration && !Is_File(firmware))
        return {Update_Outcome::Firmware_Missing, {}, {}, firmware};
    const std::string address = Address_Of(fields);
    const Ping_Outcome ping = Send_Ping(tools.Echo, tools.Clock, address);
    if (!ping.Reached)
        return {ping.Last == Ping_Res::No_Data ? Update_Outcome::Device_Not_Found
                                               : Update_Outcome::Bad_Address};
    const fs::path result_file = Result_File_For(Job_File_Path(state.Exe_Dir));
    bool stale = false;
    {
        // The job, the settings and the line of the update's start, after
        // a check of the images that no compile can come between.
        const Configuration_Lock lock(state.Files.Folder, Lock_Kind::Exclusive);
        if (type != Update_Type::Firmware) Check_Image_Pair(state.Files.Bin_Dir);
        History_Entry started = Entry_Of(state, type, firmware, address);
        started.Result = History_Started;
        state.Last_IP_Address = address;
        state.Update_Option = fields.Update_Option;
        state.Update_Read_Back = fields.Read_Back;
        const Update_Job job{address,          type, fields.Read_Back, firmware, state.Files.Bank1,
                             state.Files.Bank2};
        Compile_XML_Parameter_New_Boot(job, state.Exe_Dir);
        // The confirmed address outlives a run that is killed before it closes.
        Save_Setting(state);
        // A result left by an earlier run must not pass for this one's.
        std::error_code ec;
        fs::remove(result_file, ec);
        stale = fs::exists(result_file, ec);
        Append_History(state.Files.Folder, started);
    }
    History_Entry entry;
    Update_Result result{Update_Outcome::Launched};
    {
        // The images stay as they are while the updater sends them, and are
        // sent only when they come from one compile.
        const Configuration_Lock lock(state.Files.Folder, Lock_Kind::Shared);
        if (type != Update_Type::Firmware) Check_Image_Pair(state.Files.Bin_Dir);
        entry = Entry_Of(state, type, firmware, address);
        const Updater_Launch updater = Updater_For(state);
        result.Updater = tools.Launcher.Start_Program(updater.Program, updater.Arguments, false);
        if (result.Updater.How == Program_End::Kind::Exited && result.Updater.Exit_Code != 0 &&
            !stale)
            result.Updater_Said = Updater_Result_Line(Job_File_Path(state.Exe_Dir));
    }
    entry.Result = History_Result(result.Updater, result.Updater_Said);
    try {
        Append_History(state.Files.Folder, entry);
    } catch (const Error& error) {
        result.History_Failure = error.what();
    }
    return result;
}

} // namespace lumarsel
