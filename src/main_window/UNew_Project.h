/*
 * Declares the dialog that creates a configuration; the caller runs exec() and takes Accepted to
 * mean that it now exists.
 */
#pragma once

#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>

class QLineEdit;

namespace lumarsel {

// "Create New Configuration": makes the configuration folder and opens it.
class TFNew_Project : public QDialog, public LanguageWindow {
    Q_OBJECT
public:
    TFNew_Project(const AppContext& context, QWidget* parent);
    void Set_Lang() override;

    QLineEdit* E_New_Proj;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Calls accept() only after creation succeeds, so a refused name keeps the dialog open.
    void Btn_OKClick();

    AppContext context_;
    TitleArea title_;
    QLabel* L_Name_;
};

} // namespace lumarsel
