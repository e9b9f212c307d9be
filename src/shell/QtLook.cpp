#include "QtLook.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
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
    // The installed families as they are: asking for one by name would have
    // fontconfig resolve what the name stands for, each time.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family, Qt::CaseInsensitive)) return {family};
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

// A label that acts like a button: a left click released over it, or Enter,
// Return or Space while it has the focus, presses it. It takes the focus by
// Tab or a click and then shows a frame in its text colour in place of the
// one-pixel margin it keeps otherwise, so that its text never moves.
class Pressable_Label : public QLabel {
public:
    Pressable_Label(QWidget* parent, std::function<void()> press)
        : QLabel(parent), press_(std::move(press)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        Show_Focus(false);
    }

protected:
    // At its polish and focus QLabel would lay a focusable label's text out
    // as a whole text document; it is drawn as plain text without one.
    bool event(QEvent* event) override {
        return event->type() == QEvent::Polish ? QFrame::event(event) : QLabel::event(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QFrame::focusInEvent(event);
        Show_Focus(true);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLabel::focusOutEvent(event);
        Show_Focus(false);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            return press_();
        QLabel::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                           event->key() == Qt::Key_Space;
        if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) return press_();
        QLabel::keyPressEvent(event);
    }

private:
    void Show_Focus(bool focused) {
        setFrameStyle(focused ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
        setLineWidth(1);
        const int margin = focused ? 0 : 1;
        setContentsMargins(margin, margin, margin, margin);
    }
    std::function<void()> press_;
};

// An Alt chord that no accelerator took reaches the focused control as a key
// press with its letter, which a field or a grid would type. Ctrl+Alt is
// AltGr on Windows and types characters, so it is let through.
class No_Alt_Typing : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers chord =
            key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        return chord == Qt::AltModifier && !key->text().isEmpty() && key->text().front().isPrint();
    }
};

void Hold_Back_Alt_Typing() {
    static QPointer<No_Alt_Typing> filter;
    if (!filter.isNull() || QCoreApplication::instance() == nullptr) return;
    filter = new No_Alt_Typing(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

// The keys of undo and redo, on every platform.
const QKeySequence Undo_Key(Qt::CTRL | Qt::Key_Z);
const QKeySequence Redo_Keys[] = {QKeySequence(Qt::CTRL | Qt::Key_Y),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)};

// Undo and redo in fields that would take the keys for their own undo.
class Undo_In_Fields : public QObject {
public:
    Undo_In_Fields(QObject* parent, std::function<void()> undo, std::function<void()> redo)
        : QObject(parent), undo_(std::move(undo)), redo_(std::move(redo)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
        if (key == Undo_Key) {
            undo_();
            return true;
        }
        for (const QKeySequence& redo : Redo_Keys) {
            if (key == redo) {
                redo_();
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> undo_;
    std::function<void()> redo_;
};

// What every window does at each showing by the program: it is centred
// before it appears, and its buttons get their accelerators once its own
// show handling has set their captions.
class Window_Behaviour : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && !event->spontaneous()) Center_On_Screen(window);
        if (event->type() == QEvent::ShowToParent) Assign_Accelerators(window);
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

// A caption without the "&" that marks its letter ("&&" stays).
QString Without_Mark(const QString& caption) {
    QString plain;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            if (caption[i + 1] != '&') continue;
            plain += caption[i++];
        }
        plain += caption[i];
    }
    return plain;
}

// The caption a window gave a button, and the one shown with its letter.
constexpr const char* Given_Caption = "lumarsel_given_caption";
constexpr const char* Marked_Caption = "lumarsel_marked_caption";

void Mark_Caption(QPushButton* button, const QString& caption) {
    button->setText(caption);
    button->setProperty(Marked_Caption, caption);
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
    Hold_Back_Alt_Typing();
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
    QList<QPushButton*> captioned, pictured;
    QList<QString> captions;
    QSet<QChar> taken;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->window() != window) continue;
        if (button->text().isEmpty()) {
            if (button->toolTip().isEmpty())
                button->setShortcut(QKeySequence());
            else
                pictured.append(button);
            continue;
        }
        // Every letter is chosen again, from the captions as their windows
        // set them, so that they follow the captions shown, not the ones
        // shown before: a caption still as marked here loses its mark.
        QString caption = button->text();
        if (button->property(Marked_Caption).toString() == caption)
            caption = button->property(Given_Caption).toString();
        button->setProperty(Given_Caption, caption);
        const QChar marked = Marked_Letter(caption);
        // A caption that marks its own letter (from the catalogue) keeps it
        // while no caption before it took it.
        if (!marked.isNull() && !taken.contains(marked)) {
            taken.insert(marked);
            Mark_Caption(button, caption);
            continue;
        }
        captioned.append(button);
        captions.append(Without_Mark(caption));
    }
    for (int i = 0; i < captioned.size(); ++i) {
        QString caption = captions[i];
        const int at = Accelerator_Position(caption, taken);
        if (at >= 0) {
            taken.insert(caption[at].toLower());
            caption.insert(at, '&');
        }
        Mark_Caption(captioned[i], caption);
    }
    // A button that shows a picture takes its letter from its hint.
    for (QPushButton* button : pictured) {
        const QString hint = button->toolTip();
        const int at = Accelerator_Position(hint, taken);
        button->setShortcut(at < 0 ? QKeySequence()
                                   : QKeySequence(QStringLiteral("Alt+") + hint[at].toUpper()));
        if (at >= 0) taken.insert(hint[at].toLower());
    }
}

void Add_Undo_Keys(QWidget* window, std::function<void()> undo, std::function<void()> redo,
                   const QList<QWidget*>& fields) {
    new QShortcut(Undo_Key, window, window, undo);
    for (const QKeySequence& key : Redo_Keys)
        new QShortcut(key, window, window, redo);
    auto* filter = new Undo_In_Fields(window, std::move(undo), std::move(redo));
    for (QWidget* field : fields)
        field->installEventFilter(filter);
}

QWidget* Make_Panel(QWidget* parent, const char* name, int height) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setFixedHeight(height);
    return panel;
}

QLabel* Make_Label(QWidget* parent, const char* name, int left, int top, bool bold) {
    return Style_Label(new QLabel(parent), name, left, top, bold);
}

QLabel* Style_Label(QLabel* label, const char* name, int left, int top, bool bold) {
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

QLabel* Make_Link(QWidget* parent, const char* name, int left, int top,
                  std::function<void()> open) {
    QLabel* label = Make_Pressable_Label(parent, name, left, top, std::move(open));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    return label;
}

QLabel* Make_Pressable_Label(QWidget* parent, const char* name, int left, int top,
                             std::function<void()> press) {
    return Style_Label(new Pressable_Label(parent, std::move(press)), name, left, top, false);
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

void Share_One_Palette(const QList<QPushButton*>& widgets) {
    if (widgets.isEmpty()) return;
    // Every brush set: resolving it against a widget's own then copies
    // nothing, so each widget holds this very palette.
    QPalette shared = widgets.front()->palette();
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = static_cast<QPalette::ColorGroup>(group);
            const auto r = static_cast<QPalette::ColorRole>(role);
            shared.setBrush(g, r, shared.brush(g, r));
        }
    }
    for (QPushButton* widget : widgets)
        widget->setPalette(shared);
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
    // A label that takes the focus (a pressable one) would have QLabel lay
    // its plain text out as a whole text document, in the application's
    // font first: more than the rest of a window's labels cost.
    const Qt::FocusPolicy focus = label->focusPolicy();
    label->setFocusPolicy(Qt::NoFocus);
    label->setText(shown);
    label->setFocusPolicy(focus);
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
