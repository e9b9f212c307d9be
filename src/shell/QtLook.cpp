#include "QtLook.h"

#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QWidget>
#include <algorithm>

namespace lumarsel {
namespace {

const QColor Label_Grey(96, 96, 96);
const QString Ellipsis = QStringLiteral("...");

// The first of `families` that is installed, alone: for a family it cannot
// find Qt asks fontconfig for substitutes at every new font size and weight,
// which costs more than all the rest of building a window's fonts.
QStringList Installed_First(const QStringList& families) {
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family)) return {family};
    }
    return families;
}

QFont Font_Of(const QStringList& families, int pixels, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Enter or Return on a focused button clicks it. Buttons are not dialog
// defaults (Enter in a field must not press OK behind the user's back), so
// without this only the space bar would press them.
class Enter_Presses_Button : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

// A left click released over the label opens its link.
class Link_Click : public QObject {
public:
    Link_Click(QLabel* label, std::function<void()> open)
        : QObject(label), open_(std::move(open)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        if (!static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()))
            return false;
        open_();
        return true;
    }

private:
    std::function<void()> open_;
};

// What every window does at each showing by the program.
class Window_Behaviour : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            auto* window = static_cast<QWidget*>(watched);
            Assign_Accelerators(window);
            Center_On_Screen(window);
        }
        return false;
    }
};

// The letter a caption marks with a single "&" ("&&" is a plain "&"), or a
// null QChar.
QChar Marked_Letter(const QString& caption) {
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return caption[i + 1].toLower();
    }
    return {};
}

// Where to put the "&": the first free letter that starts a word, else the
// first free letter or digit anywhere; -1 when every one is taken.
int Accelerator_Position(const QString& caption, const QSet<QChar>& taken) {
    auto free_at = [&](int i) {
        return caption[i].isLetterOrNumber() && !taken.contains(caption[i].toLower());
    };
    for (int i = 0; i < caption.size(); ++i)
        if ((i == 0 || caption[i - 1].isSpace()) && free_at(i)) return i;
    for (int i = 0; i < caption.size(); ++i)
        if (free_at(i)) return i;
    return -1;
}

// `text` cut at its end so that with "..." it fits `width`; whole when it fits.
QString Cut_To(const QFontMetrics& metrics, const QString& text, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    QString shown = text;
    while (!shown.isEmpty() && metrics.horizontalAdvance(shown + Ellipsis) > width)
        shown.chop(1);
    return shown + Ellipsis;
}

} // namespace

QFont Window_Font(int pixels, bool bold) {
    static const QStringList families =
        Installed_First({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    return Font_Of(families, pixels, bold);
}

QFont Grid_Font(int pixels, bool bold) {
    static const QStringList families =
        Installed_First({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                         QStringLiteral("DejaVu Sans")});
    return Font_Of(families, pixels, bold);
}

void Scale_Windows_With_Text_Size() {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void Apply_Window_Look(QWidget* window) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Window_Background);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setFont(Window_Font());
    window->installEventFilter(new Window_Behaviour(window));
}

void Center_On_Screen(QWidget* window) {
    QScreen* screen = nullptr;
    if (QWidget* parent = window->parentWidget()) screen = parent->window()->screen();
    if (screen == nullptr) screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    // A window larger than the screen keeps its title bar reachable.
    window->move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
}

void Assign_Accelerators(QWidget* window) {
    QList<QPushButton*> buttons;
    QSet<QChar> taken;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->window() != window || button->text().isEmpty()) continue;
        const QChar marked = Marked_Letter(button->text());
        if (marked.isNull())
            buttons.append(button);
        else
            taken.insert(marked);
    }
    for (QPushButton* button : buttons) {
        QString caption = button->text();
        const int at = Accelerator_Position(caption, taken);
        if (at < 0) continue;
        taken.insert(caption[at].toLower());
        caption.insert(at, '&');
        button->setText(caption);
    }
}

QWidget* Make_Panel(QWidget* parent, const char* name, int height) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setFixedHeight(height);
    return panel;
}

QLabel* Make_Label(QWidget* parent, const char* name, int left, int top, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->move(left, top);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Label_Grey);
    label->setPalette(palette);
    if (bold) {
        // Only the weight is the label's own; family and size follow the window.
        QFont font;
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

void Make_Link(QLabel* label, std::function<void()> open) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(new Link_Click(label, std::move(open)));
}

QPushButton* Make_Button(QWidget* parent, const char* name, int left, int top, int width,
                         int height) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(left, top, width, height);
    button->setAutoDefault(false);
    Enter_Presses(button);
    return button;
}

void Enter_Presses(QAbstractButton* button) {
    button->installEventFilter(new Enter_Presses_Button(button));
}

TitleArea Make_Title_Area(QWidget* parent, const std::string& sw_code, int code_pixels) {
    TitleArea area{Make_Label(parent, "L_SW_Code", 16, 8),
                   Make_Label(parent, "L_SW_Desc", 16, 42, true)};
    area.L_SW_Code->setFont(Window_Font(code_pixels));
    area.L_SW_Code->setText(Q(sw_code));
    area.L_SW_Code->adjustSize();
    return area;
}

void Set_Label(QLabel* label, const std::string& text, int max_width) {
    const QString whole = Q(text);
    const QString shown = max_width > 0 ? Cut_To(label->fontMetrics(), whole, max_width) : whole;
    label->setText(shown);
    if (max_width > 0) label->setToolTip(shown == whole ? QString() : whole);
    label->adjustSize();
}

void Set_Caption(QAbstractButton* button, const std::string& text, const std::string& hint) {
    const QString whole = Q(text);
    button->setText(whole);
    // What the button needs besides its text: frame, margins, check box.
    const int decoration =
        button->sizeHint().width() - button->fontMetrics().horizontalAdvance(whole);
    const QString shown = Cut_To(button->fontMetrics(), whole, button->width() - decoration);
    button->setText(shown);
    QString tip = Q(hint);
    if (shown != whole) tip = tip.isEmpty() ? whole : whole + '\n' + tip;
    button->setToolTip(tip);
}

void Set_Edit_Text(QLineEdit* edit, const std::string& text) {
    edit->setText(Q(text));
    edit->setCursorPosition(0);
}

} // namespace lumarsel
