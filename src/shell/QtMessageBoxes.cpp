#include "QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace lumarsel {
namespace {

QMessageBox::StandardButton Show(QMessageBox::Icon icon, const char* title, const std::string& text,
                                 QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString::fromUtf8(title), QString::fromStdString(text), buttons,
                    QApplication::activeWindow());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void QtMessageBoxes::Error(const std::string& text) {
    Show(QMessageBox::Critical, "Error", text, QMessageBox::Ok);
}

void QtMessageBoxes::Warning(const std::string& text) {
    Show(QMessageBox::Warning, "Warning", text, QMessageBox::Ok);
}

bool QtMessageBoxes::Question(const std::string& text) {
    return Show(QMessageBox::Question, "Confirm", text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace lumarsel
