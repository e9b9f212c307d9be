#include "QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace lumarsel {
namespace {

QMessageBox::StandardButton Show(QMessageBox::Icon icon, const std::string& title,
                                 const std::string& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton default_button = QMessageBox::Ok) {
    QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text), buttons,
                    QApplication::activeWindow());
    box.setObjectName("MessageBox");
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

std::string QtMessageBoxes::Title(int index) const {
    // The catalogue is only pointed to, so it must stay alive for as long as boxes are shown with
    // it.
    return (catalogue_ != nullptr ? *catalogue_ : Built_In_Catalogue())[index];
}

void QtMessageBoxes::Error(const std::string& text) {
    Show(QMessageBox::Critical, Title(Box_Msg::Error_Title), text, QMessageBox::Ok);
}

void QtMessageBoxes::Warning(const std::string& text) {
    Show(QMessageBox::Warning, Title(Box_Msg::Warning_Title), text, QMessageBox::Ok);
}

void QtMessageBoxes::Information(const std::string& text) {
    Show(QMessageBox::Information, Title(Box_Msg::Information_Title), text, QMessageBox::Ok);
}

// Every question asks before something is lost or replaced: Enter, on the
// default button, gives the answer that keeps things as they are.
bool QtMessageBoxes::Question(const std::string& text) {
    return Show(QMessageBox::Question, Title(Box_Msg::Question_Title), text,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

size_t QtMessageBoxes::Choose(const std::string& text, const std::vector<std::string>& buttons) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(Title(Box_Msg::Question_Title)),
                    QString::fromStdString(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName("MessageBox");
    std::vector<QPushButton*> shown;
    for (size_t n = 0; n < buttons.size(); ++n) {
        const bool last = n + 1 == buttons.size();
        shown.push_back(box.addButton(QString::fromStdString(buttons[n]),
                                      last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (shown.empty()) return 0;
    // The way out is also the default: Enter never throws anything away.
    box.setDefaultButton(shown.back());
    box.setEscapeButton(shown.back());
    box.exec();
    const auto chosen = std::find(shown.begin(), shown.end(), box.clickedButton());
    return chosen == shown.end() ? shown.size() - 1 : static_cast<size_t>(chosen - shown.begin());
}

} // namespace lumarsel
