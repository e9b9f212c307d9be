/*
 * Asks for a name and creates a configuration with it. OK and the Return key both lead to
 * Btn_OKClick, which closes the dialog only on success, and each showing starts with an empty
 * field.
 */
#include "UNew_Project.h"

#include "shell/Configurations.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumarsel {

TFNew_Project::TFNew_Project(const AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      context_(context), title_(Make_Title_Area(this, context.State.SW_Code)) {
    setObjectName("TFNew_Project");
    Apply_Window_Look(this);
    setFixedSize(331, 162);
    L_Name_ = Make_Label(this, "L_Name", 16, 70);
    E_New_Proj = new QLineEdit(this);
    E_New_Proj->setObjectName("E_New_Proj");
    E_New_Proj->setGeometry(16, 94, 297, 21);
    // Relies on the fixed size set above: 162 - 40 + 6 puts the buttons at 128.
    const int buttons_top = height() - 40 + 6;
    Btn_OK = Make_Button(this, "Btn_OK", 85, buttons_top);
    Btn_Cancel = Make_Button(this, "Btn_Cancel", 203, buttons_top);
    connect(Btn_OK, &QPushButton::clicked, this, &TFNew_Project::Btn_OKClick);
    connect(E_New_Proj, &QLineEdit::returnPressed, this, &TFNew_Project::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it writes to the labels, the field and both buttons.
    Set_Lang();
}

void TFNew_Project::Set_Lang() {
    setWindowTitle(Q(context_.Msg(100)));
    Set_Label(title_.L_SW_Desc, context_.Msg(101));
    Set_Label(L_Name_, context_.Msg(102));
    Btn_OK->setText(Q(context_.Msg(103)));
    Btn_Cancel->setText(Q(context_.Msg(104)));
    E_New_Proj->setToolTip(Q(context_.Msg(108)));
    Btn_OK->setToolTip(Q(context_.Msg(109)));
    Btn_Cancel->setToolTip(Q(context_.Msg(110)));
}

// The same dialog object is shown again and again, so the name typed last time has to be cleared.
void TFNew_Project::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    E_New_Proj->clear();
    E_New_Proj->setFocus();
}

void TFNew_Project::Btn_OKClick() {
    // Zero means success. Any other value is passed on as a message number, and the dialog stays
    // open with the typed name for correction.
    const int error = Create_Configuration(context_.State, S(E_New_Proj->text()));
    if (error != 0) {
        context_.Error(error);
        return;
    }
    accept();
}

} // namespace lumarsel
