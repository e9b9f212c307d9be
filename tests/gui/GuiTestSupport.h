#pragma once

#include "support/RecordingMessageBoxes.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace lumarsel::test {

// Runs `action` on the modal dialog that `open` brings up (found as the
// active modal widget once its event loop runs), then returns after `open`.
// `action` must close the dialog (accept, reject, or a click that does).
inline void With_Modal(const std::function<void()>& open,
                       const std::function<void(QDialog*)>& action) {
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        action(dialog);
        if (dialog->isVisible()) dialog->reject(); // never leave a test hanging
    });
    open();
}

// A button's caption as the user reads it: without the "&" that marks its
// accelerator key ("&&" stands for "&").
inline QString Caption(const QAbstractButton* button) {
    QString caption;
    const QString text = button->text();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        caption += text[i];
    }
    return caption;
}

} // namespace lumarsel::test
