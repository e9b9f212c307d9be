#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/ProgramState.h"
#include "shell/QtLook.h"

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QDialog;
class QTimer;

namespace lumarsel {

class HttpGet;
class TFAbout;
class TFBoot;
class TFData_Array_Map;
class TFDALI_Access;
class TFNew_Project;
class TFOpenConf;
class TFParGen;
class TFSoftOptions;
class TFSet_PDO_Access;
class TFSet_SDO_Client_Access;
class TFSet_SDO_Server_Access;

// The main window: the eight steps, the open configuration, and the program
// state and catalogue that every other window reads. It creates every other
// window once, at start.
class TFLumarseleFirmWare : public QWidget, public LanguageWindow {
    Q_OBJECT
public:
    // `exe_dir` is the workspace folder (the executable's folder).
    TFLumarseleFirmWare(const fs::path& exe_dir, MessageBoxes& boxes);
    ~TFLumarseleFirmWare() override;

    void Set_Lang() override;
    // Applies the catalogue to every window, in creation order.
    void Change_Language();

    ProgramState& State() { return state_; }
    MessageCatalogue& Catalogue() { return catalogue_; }
    const AppContext& Context() const { return context_; }
    AppContext& Context() { return context_; }

    // Asks the maker's web site whether a newer version exists.
    bool Run_Version_Check();
    // The update timer runs exactly while both internet options are on; a
    // running timer keeps its countdown.
    void Apply_Update_Timer_Rule();

    static const char* const Caption;

    QLabel* L_Name_Conf;
    QLabel* L_Name_Conf_L2;
    QLabel* L_Begin;
    std::array<QLabel*, 8> L_Step{};
    QPushButton* Btn_Info;
    QPushButton* Btn_Opz;
    QPushButton* Btn_Close;
    QPushButton* Btn_New;
    QPushButton* Btn_Open;
    QPushButton* Btn_Prm_Gen;
    QPushButton* Btn_DALI_Access;
    QPushButton* Btn_SDO_Server_CANopen;
    QPushButton* Btn_SDO_Client_CANopen;
    QPushButton* Btn_PDO_CANopen;
    QPushButton* Btn_CANopen_EDS;
    QPushButton* Btn_CreateBin;
    QPushButton* Btn_Data_Array_Map;
    QLabel* LL_Update;
    QLabel* L_Kestro;
    QTimer* Timer_Update;
    TFNew_Project* FNew_Project = nullptr;
    TFOpenConf* FOpenConf = nullptr;
    TFAbout* FAbout = nullptr;
    TFSoftOptions* FSoftOptions = nullptr;
    TFParGen* FParGen = nullptr;
    TFDALI_Access* FDALI_Access = nullptr;
    TFBoot* FBoot = nullptr;
    TFSet_PDO_Access* FSet_PDO_Access = nullptr;
    TFSet_SDO_Client_Access* FSet_SDO_Client_Access = nullptr;
    TFSet_SDO_Server_Access* FSet_SDO_Server_Access = nullptr;
    TFData_Array_Map* FData_Array_Map = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Lay_Out();
    void Create_Windows();
    void Btn_Click();
    void Create_New_Project();
    void Open_Project();
    void Show_Options();
    void Build_EDS_File();
    void Update_Device();
    void Timer_UpdateTimer();
    void Save_Setting();
    void Refresh_Configuration_Labels();
    QPushButton* Make_Step_Button(const char* name, int left, int top);

    ProgramState state_;
    MessageCatalogue catalogue_;
    AppContext context_;
    std::unique_ptr<HttpGet> http_;
    TitleArea title_{};
    // Every window with catalogue texts, in the order Change_Language
    // applies them.
    std::vector<LanguageWindow*> language_windows_;
    // The editor each step button opens once a configuration is open.
    std::vector<std::pair<QPushButton*, QDialog*>> editors_;
};

} // namespace lumarsel
