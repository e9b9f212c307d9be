#pragma once

#include "shell/AppContext.h"
#include "shell/QtLook.h"

#include <QDialog>

namespace lumarsel {

// "About...": the program's identity, version and a link to the maker's
// home page. Its texts are fixed; they do not follow the language.
class TFAbout : public QDialog {
    Q_OBJECT
public:
    TFAbout(const AppContext& context, QWidget* parent);

    // The program's logo, drawn for it.
    static QPixmap Draw_Logo();

    QLabel* Image2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label6;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label12;
    QPushButton* Btn_OK;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void Label4Click();

    AppContext context_;
};

} // namespace lumarsel
