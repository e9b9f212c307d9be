#pragma once

#include "plant/PlantRunner.h"
#include "plant/PlantUnits.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace lumarsel {

// The plant window, a window of its own beside the others: the units of a
// plant folder (a folder of units, a workspace or its PROJECTS) with the
// node ID and address their images give, their last compile and update and
// its result; it compiles and updates the units chosen, several at once,
// with a progress bar each, and shows the check of their identifiers on
// one bus beside them. The work runs on the plant runner's threads (the
// one the CLI's plant update uses); the window takes its reports on a
// timer and never waits for it.
class TFPlant : public QDialog, public LanguageWindow {
public:
    TFPlant(const AppContext& context, QWidget* parent);
    ~TFPlant() override;
    void Set_Lang() override;

    // Shows the window, leaving the others usable; at the first showing it
    // lists the workspace's configurations. Shown already, it comes to the
    // front as it is.
    void Show_Plant();
    // Lists the units of the folder typed, with the check of their
    // identifiers; a folder that holds none is reported.
    void Load();
    void Compile_Chosen();
    void Update_Chosen();
    void Stop();
    // Takes the runner's reports and shows them; when it has finished, the
    // units' histories again.
    void Take_Reports();
    // Units are being compiled or updated, or the end is not shown yet.
    bool Running() const { return runner_ && !reported_; }
    const std::vector<Plant_Unit>& Units() const { return units_; }

    QWidget* P_Title;
    QLabel* L_Folder;
    QLineEdit* E_Folder;
    QPushButton* Btn_Load;
    QTableWidget* Grid_Units;
    QLabel* L_Check;
    QListWidget* List_Check;
    QLabel* L_Update_Option;
    QComboBox* CB_Update_Options;
    QCheckBox* CB_Read_Back;
    QLabel* L_Parallel;
    QSpinBox* SE_Parallel;
    QLabel* L_Summary;
    QWidget* P_Button;
    QPushButton* Btn_Compile;
    QPushButton* Btn_Update;
    QPushButton* Btn_Stop;
    QPushButton* Btn_Close;
    QTimer* Timer_Reports;
    // Makes the echo client of each update; tests give their own.
    Echo_Client_Maker Echo;

private:
    void Run(bool compile, bool update);
    std::vector<size_t> Chosen() const;
    void Show_Unit(size_t row);
    void Show_Report(size_t row, const Unit_Report& report);
    void Show_Check();
    void Enable_Buttons();
    std::string Result_Text(const std::optional<History_Entry>& update) const;

    AppContext context_;
    TitleArea title_{};
    std::vector<Plant_Unit> units_;
    std::vector<Unit_Summary> summaries_; // of each row's unit
    std::unique_ptr<Plant_Runner> runner_;
    std::vector<size_t> running_rows_; // the row of each job of the runner
    bool reported_ = true;             // the runner's end has been shown
};

} // namespace lumarsel
