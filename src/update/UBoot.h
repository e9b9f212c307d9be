#pragma once

#include "common/ExternalPrograms.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"
#include "update/Boot.h"

#include <QDialog>
#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace lumarsel {

// "Update Device by Ethernet (UDP)": the device's address and what to send.
// The update button checks that the address answers, writes the updater's
// job file beside the executable and runs the updater, waiting for it; the
// dialog stays open until Cancel.
class TFBoot : public QDialog, public LanguageWindow {
    Q_OBJECT
public:
    TFBoot(const AppContext& context, QWidget* parent);
    ~TFBoot() override;
    void Set_Lang() override;
    // Neither Cancel, Escape nor the close box leaves while a check runs.
    void reject() override;

    // The update medium; the main window sets 1 (Ethernet) before every
    // showing, the only one this dialog knows.
    int Form_Type = 1;

    QWidget* P_Title;
    QWidget* P_IP_Address;
    QWidget* P_Options;
    QWidget* P_Button;
    QLabel* L_IP_Address;
    std::array<QLineEdit*, 4> E_IP{};
    QLabel* L_Update_Option;
    QComboBox* CB_Update_Options;
    QCheckBox* CB_Update_Option_Read_Back;
    QPushButton* Btn_Cancel;
    QPushButton* Btn_Update;

    // How the dialog reaches the device and starts the updater; tests put
    // their own in.
    std::unique_ptr<EchoClient> Echo_Client;
    std::unique_ptr<Ping_Clock> Clock;
    std::unique_ptr<Program_Launcher> Launcher;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Create_Controls();
    void FormShow();
    Boot_Fields Fields_Shown() const;
    void Show_Fields(const Boot_Fields& fields);
    void Btn_UpdateClick();
    void Enter_Field(size_t n);
    void Show_Outcome(const Update_Result& result);
    void Show_Updater_End(const Program_End& end, const std::string& said);
    void Enable_Buttons(bool enabled);

    AppContext context_;
    TitleArea title_{};
    bool checking_ = false;
};

} // namespace lumarsel
