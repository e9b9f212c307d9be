#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/ProgramState.h"
#include "shell/QtLanguageBroadcast.h"
#include "shell/QtLook.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QTimer;

namespace lumarsel {

class HttpGet;
class Shipped_Language_Install;
class TFAbout;
class TFBoot;
class TFData_Array_Map;
class TFDALI_Access;
class TFLive;
class TFNew_Project;
class TFOpenConf;
class TFParGen;
class TFPlant;
class TFSoftOptions;
class TFSet_PDO_Access;
class TFSet_SDO_Client_Access;
class TFSet_SDO_Server_Access;

// The main window: the eight steps, the open configuration, and the program
// state and catalogue that every other window reads. Every other window is
// created at its first showing, which keeps start-up as quick as a bare
// window, and then kept, with its state, until the end of the run.
class TFLumarseleFirmWare : public QWidget, public LanguageWindow {
    Q_OBJECT
public:
    // `exe_dir` is the workspace folder (the executable's folder).
    TFLumarseleFirmWare(const fs::path& exe_dir, MessageBoxes& boxes);
    ~TFLumarseleFirmWare() override;

    void Set_Lang() override;
    // Applies the catalogue, just loaded for `language_name`, and Qt's own
    // texts for that language to every window, in creation order.
    void Change_Language(const std::string& language_name);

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
    QPushButton* Btn_Live;
    QPushButton* Btn_Plant;
    QLabel* LL_Update;
    QLabel* L_Kestro;
    QTimer* Timer_Update;

    // The other windows, each created by its first call.
    TFNew_Project* FNew_Project();
    TFOpenConf* FOpenConf();
    TFAbout* FAbout();
    TFSoftOptions* FSoftOptions();
    TFParGen* FParGen();
    TFDALI_Access* FDALI_Access();
    TFBoot* FBoot();
    TFSet_PDO_Access* FSet_PDO_Access();
    TFSet_SDO_Client_Access* FSet_SDO_Client_Access();
    TFSet_SDO_Server_Access* FSet_SDO_Server_Access();
    TFData_Array_Map* FData_Array_Map();
    TFLive* FLive();
    TFPlant* FPlant();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Lay_Out();
    template <typename Window> Window* Created(Window*& window);
    template <typename Window> Window* Kept(Window* window);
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
    // Flushing the first start's language files; its end waits for them.
    std::unique_ptr<Shipped_Language_Install> language_install_;
    TitleArea title_{};
    TFNew_Project* new_project_ = nullptr;
    TFOpenConf* open_conf_ = nullptr;
    TFAbout* about_ = nullptr;
    TFSoftOptions* soft_options_ = nullptr;
    TFParGen* par_gen_ = nullptr;
    TFDALI_Access* dali_access_ = nullptr;
    TFBoot* boot_ = nullptr;
    TFSet_PDO_Access* pdo_access_ = nullptr;
    TFSet_SDO_Client_Access* sdo_client_access_ = nullptr;
    TFSet_SDO_Server_Access* sdo_server_access_ = nullptr;
    TFData_Array_Map* data_array_map_ = nullptr;
    TFLive* live_ = nullptr;
    TFPlant* plant_ = nullptr;
    // Every window created so far that has catalogue texts; a window created
    // later takes the catalogue in use when it is built.
    LanguageBroadcast language_windows_{this};
    // The editor each step button opens once a configuration is open.
    std::vector<std::pair<QPushButton*, std::function<QDialog*()>>> editors_;
};

} // namespace lumarsel
