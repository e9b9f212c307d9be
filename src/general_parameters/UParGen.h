#pragma once

#include "general_parameters/ParGenEditor.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <array>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QToolButton;

namespace lumarsel {

// "Set Communication": the general parameters of the open configuration in
// three group boxes (CANopen, DALI, Ethernet), checked and written to
// ParGen.xml on OK. The values are reloaded at every showing; each box can be
// folded to its title line, and stays so for the rest of the run.
class TFParGen : public QDialog, public LanguageWindow {
    Q_OBJECT
public:
    TFParGen(const AppContext& context, QWidget* parent);
    void Set_Lang() override;

    // The user changed something since the values were loaded.
    bool Is_Change() const { return editor_.Is_Change(); }

    // Leaving without OK (Cancel, Escape, the close box) asks first when
    // something was changed.
    void reject() override;

    QGroupBox* GB_CANopen;
    QLabel* L_CANopen_ID_Dev;
    QLineEdit* E_ID_CANopen;
    QLabel* L_CANopen_Baud;
    QComboBox* CB_Baud_CANopen;
    QCheckBox* CB_Set_Ope_CANopen;
    QCheckBox* CB_Net_Ope_CANopen;
    QLineEdit* E_NO_Delay_CANopen;
    QLabel* L_CANopen_TimeOut;
    QLineEdit* E_SDO_TO_CANopen;

    QGroupBox* GB_DALI;
    QLabel* L_DALI_Console_Port;
    QLineEdit* E_DALI_Console_Port;
    QCheckBox* CB_DALI_Disable_Scan;
    QCheckBox* CB_DALI_En_DALI2;

    QGroupBox* GB_Modbus_TCP_Slave;
    QLabel* L_ModTCPs_IP;
    QLineEdit* E_IP1;
    QLineEdit* E_IP2;
    QLineEdit* E_IP3;
    QLineEdit* E_IP4;
    QLabel* L_ModTCPs_SM;
    QLineEdit* E_SM1;
    QLineEdit* E_SM2;
    QLineEdit* E_SM3;
    QLineEdit* E_SM4;
    QCheckBox* CB_ModTCPs_EN_GAT;
    QLineEdit* E_GAT1;
    QLineEdit* E_GAT2;
    QLineEdit* E_GAT3;
    QLineEdit* E_GAT4;

    QToolButton* Btn_CANopen_Collapse;
    QToolButton* Btn_CANopen_Expande;
    QToolButton* Btn_DALI_Collapse;
    QToolButton* Btn_DALI_Expande;
    QToolButton* Btn_Modbus_TCP_Slave_Collapse;
    QToolButton* Btn_Modbus_TCP_Slave_Expande;

    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One group box with its fold buttons, the control whose bottom gives its
    // unfolded height, and its first field in the tab order.
    struct Fold_Section {
        QGroupBox* box;
        QToolButton* collapse;
        QToolButton* expand;
        QWidget* last_control;
        QWidget* first_field;
        bool expanded = true;
    };

    void Create_Controls();
    void Collapse_Expand_Creation();
    void Set_Tab_Order();
    void Move_GroupBoxs();
    // The collapse and expand buttons: fold or unfold one box and lay out.
    void Fold(size_t section, bool expanded);
    void Show_Fold(Fold_Section& section, bool expanded);
    void FormShow();
    void FormActivate();
    void Show_Values();
    // Hands the controls' values to the editor; `typing`: a field's text
    // changed.
    void Hand_Over(bool typing);
    void Show_Step(const std::optional<ParGenKey>& changed);
    Par_Gen Values_Shown() const;
    void Focus_First_Field();
    void Btn_OKClick();

    AppContext context_;
    ParGenEditor editor_;
    TitleArea title_;
    std::vector<std::pair<QLineEdit*, ParGenKey>> edits_;
    std::vector<std::pair<QCheckBox*, ParGenKey>> checks_;
    std::array<Fold_Section, 3> sections_{};
};

} // namespace lumarsel
