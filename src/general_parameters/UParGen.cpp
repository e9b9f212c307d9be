#include "UParGen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <algorithm>

namespace lumarsel {
namespace {

constexpr int Boxes_Left = 8;
constexpr int Boxes_Top = 70;
constexpr int Box_Width = 296;
constexpr int Box_Spacing = 6;
// A folded box shows only its title line.
constexpr int Folded_Height = 26;
// Space below a box's last control, and from the last box to the buttons
// and to the bottom of the window.
constexpr int Box_Bottom_Margin = 15;
constexpr int Buttons_Gap = 13;
constexpr int Client_Bottom_Margin = 54;
constexpr int Client_Width = 312;
constexpr int Fold_Button_Left = 280;
constexpr int Fold_Button_Size = 11;
// Room left between a label and the control to its right.
constexpr int Label_Gap = 4;
constexpr int Edit_Height = 21;
constexpr int Check_Height = 17;

using Box_Member = QGroupBox* TFParGen::*;
using Edit_Member = QLineEdit* TFParGen::*;

// The three boxes, top to bottom, with their fold buttons; object names are
// "GB_" + stem, "Btn_" + stem + "_Collapse" and "Btn_" + stem + "_Expande".
struct Box_Place {
    Box_Member box;
    QToolButton* TFParGen::*collapse;
    QToolButton* TFParGen::*expand;
    const char* stem;
    int caption;
};
const Box_Place Box_Places[] = {
    {&TFParGen::GB_CANopen, &TFParGen::Btn_CANopen_Collapse, &TFParGen::Btn_CANopen_Expande,
     "CANopen", 1840},
    {&TFParGen::GB_DALI, &TFParGen::Btn_DALI_Collapse, &TFParGen::Btn_DALI_Expande, "DALI", 463},
    {&TFParGen::GB_Modbus_TCP_Slave, &TFParGen::Btn_Modbus_TCP_Slave_Collapse,
     &TFParGen::Btn_Modbus_TCP_Slave_Expande, "Modbus_TCP_Slave", 468},
};

// `right`: where the label's room ends (the control beside it, or the
// box's inner edge); a longer text is cut there.
struct Label_Place {
    QLabel* TFParGen::*label;
    const char* name;
    Box_Member box;
    int left;
    int top;
    int right;
    int caption;
};
const Label_Place Label_Places[] = {
    {&TFParGen::L_CANopen_ID_Dev, "L_CANopen_ID_Dev", &TFParGen::GB_CANopen, 16, 24, 82, 1841},
    {&TFParGen::L_CANopen_Baud, "L_CANopen_Baud", &TFParGen::GB_CANopen, 17, 58, 82, 1842},
    {&TFParGen::L_CANopen_TimeOut, "L_CANopen_TimeOut", &TFParGen::GB_CANopen, 16, 160, 197, 1845},
    {&TFParGen::L_DALI_Console_Port, "L_DALI_Console_Port", &TFParGen::GB_DALI, 16, 24, 148, 464},
    {&TFParGen::L_ModTCPs_IP, "L_ModTCPs_IP", &TFParGen::GB_Modbus_TCP_Slave, 16, 24, 280, 405},
    {&TFParGen::L_ModTCPs_SM, "L_ModTCPs_SM", &TFParGen::GB_Modbus_TCP_Slave, 16, 79, 280, 406},
};

// The edits outside the octet rows; hint 0: the edit shows no hint.
struct Edit_Place {
    Edit_Member edit;
    const char* name;
    Box_Member box;
    int left;
    int top;
    int width;
    ParGenKey key;
    int hint;
};
const Edit_Place Edit_Places[] = {
    {&TFParGen::E_ID_CANopen, "E_ID_CANopen", &TFParGen::GB_CANopen, 82, 21, 192,
     ParGenKey::CANopen_IDDev, 0},
    {&TFParGen::E_NO_Delay_CANopen, "E_NO_Delay_CANopen", &TFParGen::GB_CANopen, 239, 124, 35,
     ParGenKey::CANopen_Delay, 0},
    {&TFParGen::E_SDO_TO_CANopen, "E_SDO_TO_CANopen", &TFParGen::GB_CANopen, 197, 157, 77,
     ParGenKey::CANopen_SDO_TimeOut, 0},
    {&TFParGen::E_DALI_Console_Port, "E_DALI_Console_Port", &TFParGen::GB_DALI, 148, 21, 126,
     ParGenKey::DALI_CONSOLE_PORT, 465},
};

// The three rows of four octet edits in the Ethernet box. A row's four keys
// follow one another in ParGenKey, and so do its four hints; the object
// names are the row's name followed by 1 to 4.
struct Octet_Row {
    std::array<Edit_Member, 4> edits;
    const char* name;
    int top;
    ParGenKey first_key;
    int first_hint;
};
const Octet_Row Octet_Rows[] = {
    {{&TFParGen::E_IP1, &TFParGen::E_IP2, &TFParGen::E_IP3, &TFParGen::E_IP4},
     "E_IP",
     43,
     ParGenKey::MTCPs_IP1,
     427},
    {{&TFParGen::E_SM1, &TFParGen::E_SM2, &TFParGen::E_SM3, &TFParGen::E_SM4},
     "E_SM",
     98,
     ParGenKey::MTCPs_SUB1,
     431},
    {{&TFParGen::E_GAT1, &TFParGen::E_GAT2, &TFParGen::E_GAT3, &TFParGen::E_GAT4},
     "E_GAT",
     154,
     ParGenKey::MTCPs_GAT1,
     436},
};
constexpr std::array<int, 4> Octet_Lefts{16, 82, 148, 214};
constexpr int Octet_Width = 60;
// The "." labels between neighbouring octets, a little lower than the edits.
constexpr std::array<int, 3> Dot_Lefts{77, 143, 209};
constexpr int Dot_Drop = 3;

// Hint 0: the check box shows no hint.
struct Check_Place {
    QCheckBox* TFParGen::*check;
    const char* name;
    Box_Member box;
    int left;
    int top;
    int width;
    ParGenKey key;
    int caption;
    int hint;
};
const Check_Place Check_Places[] = {
    {&TFParGen::CB_Set_Ope_CANopen, "CB_Set_Ope_CANopen", &TFParGen::GB_CANopen, 16, 92, 209,
     ParGenKey::CANopen_Set_Operational, 1843, 0},
    {&TFParGen::CB_Net_Ope_CANopen, "CB_Net_Ope_CANopen", &TFParGen::GB_CANopen, 16, 126, 225,
     ParGenKey::CANopen_Network_Start, 1844, 0},
    {&TFParGen::CB_DALI_Disable_Scan, "CB_DALI_Disable_Scan", &TFParGen::GB_DALI, 16, 58, 257,
     ParGenKey::DALI_DISABLE_SCAN, 1290, 1291},
    {&TFParGen::CB_DALI_En_DALI2, "CB_DALI_En_DALI2", &TFParGen::GB_DALI, 16, 92, 257,
     ParGenKey::DALI_ENABLE_DALI_2, 1292, 1293},
    {&TFParGen::CB_ModTCPs_EN_GAT, "CB_ModTCPs_EN_GAT", &TFParGen::GB_Modbus_TCP_Slave, 16, 134,
     256, ParGenKey::MTCPs_EN_GAT, 407, 435},
};

ParGenKey Key_After(ParGenKey first, size_t offset) {
    return static_cast<ParGenKey>(static_cast<size_t>(first) + offset);
}

QLineEdit* Make_Edit(QWidget* box, const QString& name, int left, int top, int width) {
    auto* edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setGeometry(left, top, width, Edit_Height);
    return edit;
}

QToolButton* Make_Fold_Button(QWidget* box, const std::string& name, Qt::ArrowType arrow) {
    auto* button = new QToolButton(box);
    button->setObjectName(Q(name));
    button->setGeometry(Fold_Button_Left, 0, Fold_Button_Size, Fold_Button_Size);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setAutoFillBackground(true);
    // Reachable with Tab, pressed with the space bar or Enter.
    button->setFocusPolicy(Qt::TabFocus);
    Enter_Presses(button);
    return button;
}

// The top of a box's fold buttons: level with the box's title, so that the
// frame line, drawn below the title or through it depending on the style,
// never runs across them (the buttons paint their own background).
int Fold_Button_Top_In(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return std::max(0, title.center().y() - Fold_Button_Size / 2);
}

void Set_Hint(QWidget* widget, const MessageCatalogue& catalogue, int hint) {
    if (hint != 0) widget->setToolTip(Q(catalogue[hint]));
}

// Each octet edit holds one number of a dotted address, so a typed full stop
// would only ever make it invalid.
class Full_Stop_Filter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->text() == QStringLiteral("."))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TFParGen::TFParGen(const AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      context_(context), editor_(context), title_(Make_Title_Area(this, context.State.SW_Code)) {
    setObjectName("TFParGen");
    Apply_Window_Look(this);
    Create_Controls();
    Collapse_Expand_Creation();
    Set_Tab_Order();
    Move_GroupBoxs();
    Set_Lang();
}

void TFParGen::Create_Controls() {
    for (const Box_Place& place : Box_Places) {
        auto* box = new QGroupBox(this);
        box->setObjectName(Q(std::string("GB_") + place.stem));
        this->*place.box = box;
        const std::string stem = std::string("Btn_") + place.stem;
        this->*place.collapse = Make_Fold_Button(box, stem + "_Collapse", Qt::UpArrow);
        this->*place.expand = Make_Fold_Button(box, stem + "_Expande", Qt::DownArrow);
    }
    for (const Label_Place& place : Label_Places)
        this->*place.label = Make_Label(this->*place.box, place.name, place.left, place.top);

    for (const Edit_Place& place : Edit_Places) {
        QLineEdit* edit =
            Make_Edit(this->*place.box, place.name, place.left, place.top, place.width);
        this->*place.edit = edit;
        edits_.emplace_back(edit, place.key);
    }
    auto* full_stop_filter = new Full_Stop_Filter(this);
    for (const Octet_Row& row : Octet_Rows) {
        for (size_t n = 0; n < row.edits.size(); ++n) {
            QLineEdit* edit = Make_Edit(GB_Modbus_TCP_Slave, row.name + QString::number(n + 1),
                                        Octet_Lefts[n], row.top, Octet_Width);
            edit->installEventFilter(full_stop_filter);
            this->*row.edits[n] = edit;
            edits_.emplace_back(edit, Key_After(row.first_key, n));
        }
        for (size_t n = 0; n < Dot_Lefts.size(); ++n) {
            const std::string name = std::string("L_Dot_") + row.name + std::to_string(n + 1);
            QLabel* dot =
                Make_Label(GB_Modbus_TCP_Slave, name.c_str(), Dot_Lefts[n], row.top + Dot_Drop);
            Set_Label(dot, ".");
        }
    }
    CB_Baud_CANopen = new QComboBox(GB_CANopen);
    CB_Baud_CANopen->setObjectName("CB_Baud_CANopen");
    CB_Baud_CANopen->setGeometry(82, 55, 192, Edit_Height);
    for (const char* label : Baud_Rate_Labels)
        CB_Baud_CANopen->addItem(label);

    for (const Check_Place& place : Check_Places) {
        auto* check = new QCheckBox(this->*place.box);
        check->setObjectName(place.name);
        check->setGeometry(place.left, place.top, place.width, Check_Height);
        this->*place.check = check;
        checks_.emplace_back(check, place.key);
    }

    Btn_OK = Make_Button(this, "Btn_OK", 71, 0, 112, 28);
    Btn_Cancel = Make_Button(this, "Btn_Cancel", 192, 0, 112, 28);
    connect(Btn_OK, &QPushButton::clicked, this, &TFParGen::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFParGen::reject);

    // Typing into a field is one step to undo; every other change is one.
    QList<QWidget*> fields;
    for (const auto& [edit, key] : edits_) {
        connect(edit, &QLineEdit::textChanged, this, [this] { Hand_Over(true); });
        fields << edit;
    }
    connect(CB_Baud_CANopen, &QComboBox::currentIndexChanged, this, [this] { Hand_Over(false); });
    for (const auto& [check, key] : checks_)
        connect(check, &QCheckBox::toggled, this, [this] { Hand_Over(false); });
    Add_Undo_Keys(
        this, [this] { Show_Step(editor_.Undo()); }, [this] { Show_Step(editor_.Redo()); }, fields);
}

void TFParGen::Collapse_Expand_Creation() {
    sections_ = {{
        {GB_CANopen, Btn_CANopen_Collapse, Btn_CANopen_Expande, E_SDO_TO_CANopen, CB_Baud_CANopen},
        {GB_DALI, Btn_DALI_Collapse, Btn_DALI_Expande, CB_DALI_En_DALI2, E_DALI_Console_Port},
        {GB_Modbus_TCP_Slave, Btn_Modbus_TCP_Slave_Collapse, Btn_Modbus_TCP_Slave_Expande, E_GAT4,
         E_IP1},
    }};
    for (size_t n = 0; n < sections_.size(); ++n) {
        Show_Fold(sections_[n], true);
        connect(sections_[n].collapse, &QToolButton::clicked, this, [this, n] { Fold(n, false); });
        connect(sections_[n].expand, &QToolButton::clicked, this, [this, n] { Fold(n, true); });
    }
}

void TFParGen::Set_Tab_Order() {
    // Ethernet first, then DALI, then CANopen, whatever their order on screen.
    QWidget* const order[] = {
        E_IP1, E_IP2, E_IP3, E_IP4, E_SM1, E_SM2, E_SM3, E_SM4, E_GAT1, E_GAT2, E_GAT3, E_GAT4,
        CB_ModTCPs_EN_GAT, E_DALI_Console_Port, CB_DALI_Disable_Scan, CB_DALI_En_DALI2,
        CB_Baud_CANopen, E_ID_CANopen, E_SDO_TO_CANopen, CB_Set_Ope_CANopen, CB_Net_Ope_CANopen,
        E_NO_Delay_CANopen, Btn_OK, Btn_Cancel,
        // The fold buttons after the fields, in the same box order.
        Btn_Modbus_TCP_Slave_Collapse, Btn_Modbus_TCP_Slave_Expande, Btn_DALI_Collapse,
        Btn_DALI_Expande, Btn_CANopen_Collapse, Btn_CANopen_Expande};
    for (size_t n = 1; n < std::size(order); ++n)
        setTabOrder(order[n - 1], order[n]);
}

void TFParGen::Set_Lang() {
    const MessageCatalogue& m = context_.Catalogue;
    setWindowTitle(Q(m[400]));
    Set_Label(title_.L_SW_Desc, m[401]);
    Btn_OK->setText(Q(m[402]));
    Btn_OK->setToolTip(Q(m[425]));
    Btn_Cancel->setText(Q(m[403]));
    Btn_Cancel->setToolTip(Q(m[426]));
    for (const Box_Place& place : Box_Places)
        (this->*place.box)->setTitle(Q(m[place.caption]));
    for (const Fold_Section& section : sections_) {
        section.collapse->setToolTip(Q(m[409]));
        section.expand->setToolTip(Q(m[410]));
    }
    for (const Label_Place& place : Label_Places)
        Set_Label(this->*place.label, m[place.caption], place.right - Label_Gap - place.left);
    for (const Edit_Place& place : Edit_Places)
        Set_Hint(this->*place.edit, m, place.hint);
    for (const Octet_Row& row : Octet_Rows) {
        for (size_t n = 0; n < row.edits.size(); ++n)
            Set_Hint(this->*row.edits[n], m, row.first_hint + static_cast<int>(n));
    }
    for (const Check_Place& place : Check_Places)
        Set_Caption(this->*place.check, m[place.caption], place.hint != 0 ? m[place.hint] : "");
}

void TFParGen::Move_GroupBoxs() {
    int bottom = Boxes_Top - Box_Spacing;
    for (const Fold_Section& section : sections_) {
        const QRect last = section.last_control->geometry();
        const int height =
            section.expanded ? last.y() + last.height() + Box_Bottom_Margin : Folded_Height;
        section.box->setGeometry(Boxes_Left, bottom + Box_Spacing, Box_Width, height);
        const int fold_top = Fold_Button_Top_In(section.box);
        section.collapse->move(Fold_Button_Left, fold_top);
        section.expand->move(Fold_Button_Left, fold_top);
        bottom += Box_Spacing + height;
    }
    Btn_OK->move(Btn_OK->x(), bottom + Buttons_Gap);
    Btn_Cancel->move(Btn_Cancel->x(), bottom + Buttons_Gap);
    setFixedSize(Client_Width, bottom + Client_Bottom_Margin);
}

void TFParGen::Fold(size_t section, bool expanded) {
    Fold_Section& fold = sections_[section];
    const bool keyboard = fold.collapse->hasFocus() || fold.expand->hasFocus();
    Show_Fold(fold, expanded);
    Move_GroupBoxs();
    // Folding from the keyboard leaves the focus on the button that undoes it.
    if (keyboard) (expanded ? fold.collapse : fold.expand)->setFocus(Qt::TabFocusReason);
}

void TFParGen::Show_Fold(Fold_Section& section, bool expanded) {
    // A folded box hides every control, not only those that would show
    // through its title line, so that Tab and the arrow keys never reach a
    // field the user cannot see.
    for (QWidget* control : section.box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != section.collapse && control != section.expand) control->setVisible(expanded);
    }
    section.collapse->setVisible(expanded);
    section.expand->setVisible(!expanded);
    section.expanded = expanded;
}

void TFParGen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFParGen::FormShow() {
    editor_.FormShow(context_.State.Files.ParGen, [this] {
        Show_Values();
        Move_GroupBoxs();
        // The height depends on the folded boxes: centre again at the final size.
        Center_On_Screen(this);
        Focus_First_Field();
    });
}

void TFParGen::Focus_First_Field() {
    // The sections run top to bottom; the tab order runs from the bottom box up.
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        if (section->expanded) {
            section->first_field->setFocus();
            return;
        }
    }
    Btn_OK->setFocus();
}

void TFParGen::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFParGen::FormActivate() {
    const int screen_top = screen()->geometry().top();
    if (frameGeometry().top() < screen_top) move(x(), screen_top);
}

void TFParGen::Show_Values() {
    // The controls are filled quietly; then the editor takes them at once.
    const Par_Gen& values = editor_.Values();
    for (const auto& [edit, key] : edits_) {
        const QSignalBlocker quiet(edit);
        Set_Edit_Text(edit, values[key]);
    }
    for (const auto& [check, key] : checks_) {
        const QSignalBlocker quiet(check);
        check->setChecked(values[key] == "1");
    }
    const QSignalBlocker quiet(CB_Baud_CANopen);
    CB_Baud_CANopen->setCurrentIndex(Baud_Rate_Index(values[ParGenKey::CANopen_BAUDRATE]));
    // An edit may not keep every byte of a text: the editor holds what it shows.
    Hand_Over(false);
}

void TFParGen::Hand_Over(bool typing) {
    editor_.Edit(Values_Shown(), typing);
}

// Shows the values an undo or redo left, with the focus on the first one
// that changed where it can be seen.
void TFParGen::Show_Step(const std::optional<ParGenKey>& changed) {
    if (!changed) return;
    Show_Values();
    QWidget* control = CB_Baud_CANopen;
    for (const auto& [edit, key] : edits_)
        if (key == *changed) control = edit;
    for (const auto& [check, key] : checks_)
        if (key == *changed) control = check;
    if (control->isVisible()) control->setFocus();
}

Par_Gen TFParGen::Values_Shown() const {
    Par_Gen values;
    for (const auto& [edit, key] : edits_)
        values[key] = S(edit->text());
    for (const auto& [check, key] : checks_)
        values[key] = check->isChecked() ? "1" : "0";
    values[ParGenKey::CANopen_BAUDRATE] = std::to_string(CB_Baud_CANopen->currentIndex());
    return values;
}

void TFParGen::Btn_OKClick() {
    if (editor_.Btn_OKClick(context_.State.Files.ParGen)) accept();
}

void TFParGen::reject() {
    if (editor_.May_Leave_Without_Saving()) QDialog::reject();
}

} // namespace lumarsel
