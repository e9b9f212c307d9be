#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/ProgramState.h"
#include "shell/QtLook.h"

#include <QWidget>
#include <array>
#include <vector>

class QDialog;

namespace lumarsel {

class TFNew_Project;
class TFOpenConf;
class TFParGen;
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
    TFNew_Project* FNew_Project = nullptr;
    TFOpenConf* FOpenConf = nullptr;
    TFParGen* FParGen = nullptr;
    TFSet_PDO_Access* FSet_PDO_Access = nullptr;
    TFSet_SDO_Client_Access* FSet_SDO_Client_Access = nullptr;
    TFSet_SDO_Server_Access* FSet_SDO_Server_Access = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Lay_Out();
    void Create_Windows();
    void Btn_Click();
    void Create_New_Project();
    void Open_Project();
    void Build_EDS_File();
    void Update_Device();
    void Save_Setting();
    void Refresh_Configuration_Labels();
    QPushButton* Make_Step_Button(const char* name, int left, int top);

    ProgramState state_;
    MessageCatalogue catalogue_;
    AppContext context_;
    TitleArea title_{};
    // Every window with catalogue texts, in the order Change_Language
    // applies them.
    std::vector<LanguageWindow*> language_windows_;
    // The editor each step button opens once a configuration is open.
    std::vector<std::pair<QPushButton*, QDialog*>> editors_;
};

} // namespace lumarsel
