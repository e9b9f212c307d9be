#include "UOpenConf.h"

#include "shell/Configurations.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace lumarsel {
namespace {
// Small enough for a small screen, large enough that the two buttons stand
// side by side and the list keeps a few lines.
constexpr int Min_Width = 280;
constexpr int Min_Height = 200;
} // namespace

TFOpenConf::TFOpenConf(const AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context), title_(Make_Title_Area(this, context.State.SW_Code)) {
    setObjectName("TFOpenConf");
    Apply_Window_Look(this);
    resize(377, 351);
    setMinimumSize(Min_Width, Min_Height);
    L_List_ = Make_Label(this, "L_List", 16, 70);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    Btn_OK = Make_Button(this, "Btn_OK", 0, 0);
    Btn_Cancel = Make_Button(this, "Btn_Cancel", 0, 0);
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The entry chosen by a click or by the keyboard is the one OK opens.
    connect(ListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr) Name_Conf = S(item->text());
    });
    ListBox1->installEventFilter(this);
    Set_Lang();
}

void TFOpenConf::Set_Lang() {
    setWindowTitle(Q(context_.Msg(200)));
    Set_Label(title_.L_SW_Desc, context_.Msg(201));
    Set_Label(L_List_, context_.Msg(202));
    Btn_OK->setText(Q(context_.Msg(203)));
    Btn_Cancel->setText(Q(context_.Msg(204)));
    ListBox1->setToolTip(Q(context_.Msg(205)));
    Btn_OK->setToolTip(Q(context_.Msg(206)));
    Btn_Cancel->setToolTip(Q(context_.Msg(207)));
}

void TFOpenConf::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The list fills the window down to the button area; the buttons keep to
    // the right edge.
    const int button_area_top = height() - 40;
    ListBox1->setGeometry(16, 94, width() - 32, button_area_top - 94 - 6);
    Btn_Cancel->move(width() - 16 - 110, button_area_top + 6);
    Btn_OK->move(width() - 16 - 110 - 8 - 110, button_area_top + 6);
}

// Enter or Return in the list opens the selected configuration, as OK does.
bool TFOpenConf::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ListBox1->currentItem() != nullptr) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFOpenConf::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Load_Existing_Configuration();
}

void TFOpenConf::Load_Existing_Configuration() {
    const std::vector<std::string> names = List_Configurations(context_.State.Projects_Dir);
    ListBox1->clear();
    for (const auto& name : names)
        ListBox1->addItem(Q(name));
    int index = Search_Open_Conf(names, Open_Configuration_Name(context_.State));
    if (index < 0 && !names.empty()) index = 0;
    Name_Conf = index >= 0 ? names[static_cast<size_t>(index)] : std::string();
    if (index >= 0) ListBox1->setCurrentRow(index);
}

} // namespace lumarsel
