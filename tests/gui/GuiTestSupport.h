#pragma once

#include "shell/QtLook.h"
#include "support/Files.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TempDir.h"
#include "support/Wine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace lumarsel::test {

// Under wine the fonts are stand-ins (wine's Tahoma, DejaVu Sans for Verdana)
// that measure otherwise than Windows' own, so what fits where is checked on
// Linux and on Windows, not there.
inline bool Fonts_Are_Stand_Ins() {
    return Under_Wine();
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

// The styles a grid is drawn under in the tests: Linux's and the Windows
// ones; a platform has only some of them.
inline const char* const Grid_Styles[] = {"fusion", "windows", "windowsvista"};

inline bool Has_Style(const QString& name) {
    return QStyleFactory::keys().contains(name, Qt::CaseInsensitive);
}

// While it lives, `window` is drawn under the style `name`: the
// application's style and the base of the grids' own style (a proxy over
// the desktop's style); both come back afterwards.
class Styled_Window {
public:
    Styled_Window(QWidget* window, const QString& name) : before_(QApplication::style()->name()) {
        QApplication::setStyle(QStyleFactory::create(name));
        for (QTableView* view : window->findChildren<QTableView*>()) {
            if (auto* proxy = qobject_cast<QProxyStyle*>(view->style())) {
                proxy->setBaseStyle(QStyleFactory::create(name));
                proxies_.push_back(proxy);
            }
        }
    }
    ~Styled_Window() {
        QApplication::setStyle(QStyleFactory::create(before_));
        for (const QPointer<QProxyStyle>& proxy : proxies_)
            if (!proxy.isNull()) proxy->setBaseStyle(nullptr);
    }
    Styled_Window(const Styled_Window&) = delete;
    Styled_Window& operator=(const Styled_Window&) = delete;

private:
    QString before_;
    std::vector<QPointer<QProxyStyle>> proxies_;
};

// The rows of model column `column` whose check box shows a tick, read from
// the pixels of the grid as it draws itself now (the rows in sight only): a
// tick is ink in the middle of the box, an empty box is one even colour there.
inline std::vector<int> Drawn_Ticks(QTableView* view, int column) {
    const QImage image = view->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QSize box(view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view),
                    view->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view));
    std::vector<int> ticked;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QRect cell = view->visualRect(view->model()->index(row, column));
        if (!view->viewport()->rect().contains(cell)) continue;
        QRect middle = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, box, cell);
        middle.adjust(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4);
        int darkest = 255, lightest = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y) {
            for (int x = middle.left(); x <= middle.right(); ++x) {
                const int grey = qGray(image.pixel(QPoint(x, y) * ratio));
                darkest = std::min(darkest, grey);
                lightest = std::max(lightest, grey);
            }
        }
        if (lightest - darkest > 64) ticked.push_back(row);
    }
    return ticked;
}

// Runs the test class once per screen text size (100, 125, 150 and 200 %) on
// an offscreen screen of the given size, each in an application of its own
// made as the program makes its own. The screens' files lie beside the test,
// named relative to it: the platform argument separates its options with
// ':', which a drive letter would split.
template <class Test> int Run_At_Text_Sizes(int argc, char* argv[], int width, int height) {
    TempDir dir(std::filesystem::current_path());
    int failures = 0;
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        const auto config = dir.path() / ("screen" + std::to_string(int(scale * 100)) + ".json");
        Write_Text(config, "{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": " +
                               std::to_string(width) + ", \"height\": " + std::to_string(height) +
                               ", \"logicalDpi\": " + std::to_string(96 * scale) + "}]}");
        const std::string relative =
            config.lexically_relative(dir.path().parent_path()).generic_u8string();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + relative.c_str());
        Scale_Windows_With_Text_Size(); // as the program starts
        QApplication app(argc, argv);
        Test test(scale);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}

} // namespace lumarsel::test
