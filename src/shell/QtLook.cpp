#include "QtLook.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace lumarsel {
namespace {
const QColor Label_Grey(96, 96, 96);
}

void Apply_Window_Look(QWidget* window) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Window_Background);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    QFont font("Verdana");
    font.setPointSize(8);
    window->setFont(font);
}

QLabel* Make_Label(QWidget* parent, const char* name, int left, int top, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->move(left, top);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Label_Grey);
    label->setPalette(palette);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QPushButton* Make_Button(QWidget* parent, const char* name, int left, int top, int width,
                         int height) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(left, top, width, height);
    button->setAutoDefault(false);
    return button;
}

TitleArea Make_Title_Area(QWidget* parent, const std::string& sw_code, int code_point_size) {
    TitleArea area{Make_Label(parent, "L_SW_Code", 16, 8),
                   Make_Label(parent, "L_SW_Desc", 16, 42, true)};
    QFont font = area.L_SW_Code->font();
    font.setPointSize(code_point_size);
    area.L_SW_Code->setFont(font);
    area.L_SW_Code->setText(Q(sw_code));
    area.L_SW_Code->adjustSize();
    return area;
}

} // namespace lumarsel

namespace lumarsel {
void Set_Label(QLabel* label, const std::string& text) {
    label->setText(Q(text));
    label->adjustSize();
}
} // namespace lumarsel
