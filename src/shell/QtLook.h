#pragma once

#include <QColor>
#include <QString>
#include <string>

class QWidget;
class QLabel;
class QPushButton;

namespace lumarsel {

// The look every window shares: background RGB 248, 247, 237, Verdana
// 8-point text, grey labels, a 69-pixel title area with the software code in
// large grey type and the window's subtitle, buttons of 110 x 28.
inline const QColor Window_Background(248, 247, 237);

inline QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
inline std::string S(const QString& text) {
    return text.toStdString();
}

void Apply_Window_Look(QWidget* window);

// Title area labels: L_SW_Code at 16, 8 and L_SW_Desc at 16, 42 of `parent`.
struct TitleArea {
    QLabel* L_SW_Code;
    QLabel* L_SW_Desc;
};
TitleArea Make_Title_Area(QWidget* parent, const std::string& sw_code, int code_point_size = 24);

QLabel* Make_Label(QWidget* parent, const char* name, int left, int top, bool bold = false);
QPushButton* Make_Button(QWidget* parent, const char* name, int left, int top, int width = 110,
                         int height = 28);

} // namespace lumarsel

namespace lumarsel {
// Sets a label's text and fits the label to it (windows place labels by
// position, without layouts).
void Set_Label(QLabel* label, const std::string& text);
} // namespace lumarsel
