#pragma once

#include "shell/AppContext.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <functional>
#include <string>

class QAbstractButton;
class QWidget;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumarsel {

// The look every window shares: background RGB 248, 247, 237, Verdana
// text 11 pixels high (8 points at 96 dpi), grey labels, a 69-pixel title
// area with the software code in large grey type and the window's subtitle,
// buttons of 110 x 28.
inline const QColor Window_Background(248, 247, 237);

inline QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
inline std::string S(const QString& text) {
    return text.toStdString();
}

// Fonts are given in pixels, so that the fixed layouts keep their texts
// whatever the screen's text-size setting. Where Verdana or Tahoma is
// missing (a Linux desktop), the DejaVu family with the nearest widths
// stands in: DejaVu Sans for Verdana, DejaVu Sans Condensed for Tahoma.
QFont Window_Font(int pixels = 11, bool bold = false);
QFont Grid_Font(int pixels = 11, bool bold = false);

// Called before the application object is made: the screen's text size
// (its dots per inch) scales whole windows, fonts, frames and check boxes
// alike, by the exact device pixel ratio, so that the fixed layouts keep
// their proportions at 100, 125, 150 and 200 %.
void Scale_Windows_With_Text_Size();

// Background, font and the behaviour every window shares: at every showing
// by the program the window is centred on its screen (Center_On_Screen) and
// its push buttons get accelerator keys (Assign_Accelerators); an Alt chord
// that presses no button types nothing into any field.
void Apply_Window_Look(QWidget* window);

// Centres `window` on the screen of its parent window, or, for a window
// without parent, on the screen that holds the mouse.
void Center_On_Screen(QWidget* window);

// Gives every push button of `window` an Alt+letter accelerator taken from
// its caption, a letter no other button of the window uses. A caption that
// already marks one ("&OK", from the catalogue) keeps it; a button showing
// only a picture takes a letter from its hint.
void Assign_Accelerators(QWidget* window);

// Ctrl+Z runs `undo` and Ctrl+Y or Ctrl+Shift+Z runs `redo` in `window`,
// wherever its focus is, but in a field that keeps its own undo while it is
// typed in (a grid's cell being edited); and in `fields` too, whose own
// undo would reach only their own typing.
void Add_Undo_Keys(QWidget* window, std::function<void()> undo, std::function<void()> redo,
                   const QList<QWidget*>& fields = {});

// Title area labels: L_SW_Code at 16, 8 and L_SW_Desc at 16, 42 of `parent`.
struct TitleArea {
    QLabel* L_SW_Code;
    QLabel* L_SW_Desc;
};
// The code label is `code_pixels` high (24 points at 96 dpi by default).
TitleArea Make_Title_Area(QWidget* parent, const std::string& sw_code, int code_pixels = 32);

QLabel* Make_Label(QWidget* parent, const char* name, int left, int top, bool bold = false);
// Gives `label` the name, place and grey look of Make_Label.
QLabel* Style_Label(QLabel* label, const char* name, int left, int top, bool bold);
// A label that takes the keyboard focus, shows it with a frame, and runs
// `press` at a left click or at Enter, Return or Space.
QLabel* Make_Pressable_Label(QWidget* parent, const char* name, int left, int top,
                             std::function<void()> press);
// A pressable label that looks like a web link, in plain text: a rich-text
// label builds a whole text document, which cost the main window a tenth of
// its start-up.
QLabel* Make_Link(QWidget* parent, const char* name, int left, int top, std::function<void()> open);
// A full-width panel of a fixed height (the title and button areas of the
// windows that lay their grid out with a layout).
QWidget* Make_Panel(QWidget* parent, const char* name, int height);
// Enter or Return on a focused button presses it, as the space bar does.
QPushButton* Make_Button(QWidget* parent, const char* name, int left, int top, int width = 110,
                         int height = 28);

// Gives `widgets` one palette, their parent's as it is now, which they keep:
// the style keys the faces it paints by the palette's identity, so buttons
// of one size sharing it have their face drawn once for all of them, not once
// each, at a window's first showing.
void Share_One_Palette(const QList<QPushButton*>& widgets);

// Enter or Return on the focused `button` presses it (Make_Button does this).
void Enter_Presses(QAbstractButton* button);

// Sets a label's text and fits the label to it (windows place labels by
// position, without layouts). With `max_width`, a longer text is cut with
// "..." and shown whole in the label's tooltip.
void Set_Label(QLabel* label, const std::string& text, int max_width = 0);

// Sets a button's or check box's caption, cut with "..." where it would not
// fit the control's width; the tooltip shows `hint`, after the whole caption
// when it was cut.
void Set_Caption(QAbstractButton* button, const std::string& text, const std::string& hint = {});

// Puts a value into an edit showing its start, not its end.
void Set_Edit_Text(QLineEdit* edit, const std::string& text);

} // namespace lumarsel
