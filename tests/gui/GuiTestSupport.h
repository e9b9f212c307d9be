#pragma once

#include "support/RecordingMessageBoxes.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN // no winsock.h, which would clash with a later winsock2.h
#endif
#include <windows.h>
#endif

namespace lumarsel::test {

// Under wine the fonts are stand-ins (wine's Tahoma, DejaVu Sans for Verdana)
// that measure otherwise than Windows' own, so what fits where is checked on
// Linux and on Windows, not there.
inline bool Fonts_Are_Stand_Ins() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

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

// Makes `window` the active window, as the window manager does for a new
// dialog, so that its focus widget takes the keys.
inline bool Activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// The widgets the focus visits, pressing `key` (Tab or Backtab) from the
// focus widget of `window` until the focus comes back to it.
inline QList<QWidget*> Tab_Tour(QWidget* window, Qt::Key key = Qt::Key_Tab) {
    QList<QWidget*> tour;
    QWidget* first = QApplication::focusWidget();
    QWidget* at = first;
    while (at != nullptr && window->isAncestorOf(at) && tour.size() < 200) {
        tour << at;
        QTest::keyClick(at, key);
        at = QApplication::focusWidget();
        if (at == first) break;
    }
    return tour;
}

// The controls a keyboard user must be able to reach in `window`: shown,
// enabled, taking the focus by Tab, not standing in for another.
inline QList<QWidget*> Keyboard_Controls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() == window && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr)
            controls << w;
    }
    return controls;
}

// A keyboard tour of `window` from its focus widget: Tab reaches every
// control and comes back, Shift+Tab walks the same round backwards.
inline bool Tour_Reaches_Every_Control(QWidget* window, QString* missing) {
    const QList<QWidget*> tour = Tab_Tour(window);
    for (QWidget* control : Keyboard_Controls(window))
        if (!tour.contains(control)) *missing += control->objectName() + " ";
    QList<QWidget*> back = Tab_Tour(window, Qt::Key_Backtab);
    if (!back.isEmpty()) std::reverse(back.begin() + 1, back.end());
    if (back != tour) *missing += "(Shift+Tab differs) ";
    return missing->isEmpty() && !tour.isEmpty();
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
