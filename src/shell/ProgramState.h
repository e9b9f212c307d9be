#pragma once

#include "configuration/ConfigurationFiles.h"
#include "shell/WebSite.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel {

namespace fs = std::filesystem;

// The program-wide record: workspace folders, the open configuration, the
// options and the last device address. The main window owns it for the run.
struct ProgramState {
    // The workspace folder: the executable's own for a portable program, the
    // per-user data folder for an installed one (Choose_Workspace).
    fs::path Exe_Dir;
    // The folder of the running executable, where the program's own files
    // (a shipped updater) are; empty when unknown.
    fs::path Program_Dir;
    fs::path Master_Dir;
    fs::path Projects_Dir;
    fs::path Language_Dir;
    std::string Conf_Name;
    fs::path Conf_Path; // empty: no configuration is open
    ConfigurationFiles Files;
    std::string SW_Code = "SW40718";
    std::string SW_Description = "DALI / CANopen - Converter";
    std::string Last_IP_Address = "192.168.2.205";
    // The Live window's bus (HOST:PORT[/BUS]) and its poll interval in ms.
    std::string Live_Bus = "127.0.0.1:29536";
    std::string Live_Poll_Ms = "1000";
    // How the Live window's panes share it (its splitters' states); empty: as it opens first.
    std::string Live_Layout;
    std::string Language_Name = "English";
    // The maker's web site; tests point it at a loopback server.
    std::string Web_Site = Default_Web_Site;
    bool Enable_Internet = false;
    bool Enable_Update = false;
    bool Enable_Jump_Field_Tables = false;
    bool Double_Click_Auto_Size = false;
    int Update_Option = 0;
    bool Update_Read_Back = true;
    // Program-wide row clipboard of the table editors: one copied row's cell
    // texts in column order.
    std::vector<std::string> Row_Clipboard;

    bool Configuration_Open() const { return !Conf_Path.empty(); }
    // Recomputes the configuration file paths from Conf_Path.
    void Set_Files();
};

} // namespace lumarsel
