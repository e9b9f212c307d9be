#include "Boot.h"

#include "shell/RowRoutines.h"

namespace lumarsel {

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

Update_Outcome Btn_UpdateClick(ProgramState& state, const Boot_Fields& fields,
                               const Update_Tools& tools) {
    const std::string address = Address_Of(fields);
    const Ping_Outcome ping = Send_Ping(tools.Echo, tools.Clock, address);
    if (!ping.Reached)
        return ping.Last == Ping_Res::No_Data ? Update_Outcome::Device_Not_Found
                                              : Update_Outcome::Bad_Address;
    state.Last_IP_Address = address;
    state.Update_Option = fields.Update_Option;
    state.Update_Read_Back = fields.Read_Back;
    const Update_Job job{address,           static_cast<Update_Type>(fields.Update_Option),
                         fields.Read_Back,  state.Master_Dir / "Sim40718.sim",
                         state.Files.Bank1, state.Files.Bank2};
    Compile_XML_Parameter_New_Boot(job, state.Exe_Dir);
    tools.Launcher.Start_Program(Updater_Path(state.Exe_Dir), "", false);
    return Update_Outcome::Launched;
}

} // namespace lumarsel
