#include "USoftOptions.h"

#include "shell/WebSite.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

namespace lumarsel {
namespace {

constexpr int Client_Width = 509;
constexpr int Client_Height = 373;
constexpr int Title_Height = 69;
constexpr int Button_Area_Height = 40;
constexpr int Flag_Size = 48;

// Where each language slot's flag and name sit on the Language tab.
struct Slot_Place {
    QPoint flag;
    QPoint name;
};
// Slots run down the left column (1 to 3) and then the right one (4 to 6); slot n uses entry n -
// 1.
const Slot_Place Slot_Places[LanguagePages::Slots] = {
    {{24, 40}, {80, 56}},   {{26, 94}, {80, 110}},   {{24, 148}, {80, 164}},
    {{254, 40}, {310, 56}}, {{254, 94}, {310, 110}}, {{254, 148}, {310, 164}},
};

QCheckBox* Make_Check(QWidget* parent, const char* name, int left, int top) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->move(left, top);
    return box;
}

} // namespace

TFSoftOptions::TFSoftOptions(const AppContext& context,
                             std::function<void(const std::string&)> change_language,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      context_(context), change_language_(std::move(change_language)) {
    // Lay_Out has to come first, since Set_Lang writes into the widgets it creates. The language
    // list is still empty here and is read on the first show.
    setObjectName("TFSoftOptions");
    Lay_Out();
    Set_Lang();
}

void TFSoftOptions::Lay_Out() {
    Apply_Window_Look(this);
    setFixedSize(Client_Width, Client_Height);
    title_ = Make_Title_Area(this, context_.State.SW_Code);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    // The tabs fill what the title and the buttons leave: 373 - 69 - 40 = 264 pixels high.
    PageControl->setGeometry(4, Title_Height, Client_Width - 8,
                             Client_Height - Title_Height - Button_Area_Height);
    // The pages are created without a parent; addTab below hands them to the tab widget, which
    // then owns them.
    TS_Language = new QWidget;
    TS_Language->setObjectName("TS_Language");
    TS_Con_Options = new QWidget;
    TS_Con_Options->setObjectName("TS_Con_Options");
    TS_Soft_Settings = new QWidget;
    TS_Soft_Settings->setObjectName("TS_Soft_Settings");
    // This order fixes the tab indices 0, 1 and 2 by which Set_Lang assigns the titles.
    for (QWidget* page : {TS_Language, TS_Con_Options, TS_Soft_Settings})
        PageControl->addTab(page, QString());

    L_Sel_Lang = Make_Label(TS_Language, "L_Sel_Lang", 12, 11, true);
    for (int i = 0; i < LanguagePages::Slots; ++i) {
        const std::string n = std::to_string(i + 1);
        const auto slot = static_cast<size_t>(i);
        // Captures i by value, because the handler runs long after the loop has ended; the slots
        // it passes on count from 1.
        const auto choose = [this, i] { LangClick(i + 1); };
        I_L[slot] = Make_Pressable_Label(TS_Language, ("I_L" + n).c_str(), Slot_Places[i].flag.x(),
                                         Slot_Places[i].flag.y(), choose);
        I_L[slot]->resize(Flag_Size, Flag_Size);
        // Pictures smaller than the 48-pixel square sit in its middle.
        I_L[slot]->setAlignment(Qt::AlignCenter);
        // The name takes the keyboard focus; the flag answers the mouse only.
        I_L[slot]->setFocusPolicy(Qt::NoFocus);
        I_L[slot]->setContentsMargins(0, 0, 0, 0);
        L_L[slot] = Make_Pressable_Label(TS_Language, ("L_L" + n).c_str(), Slot_Places[i].name.x(),
                                         Slot_Places[i].name.y(), choose);
        L_L[slot]->installEventFilter(this);
    }
    L_Page_Lang = Make_Label(TS_Language, "L_Page_Lang", 220, 212);
    Btn_Prev = Make_Button(TS_Language, "Btn_Prev", 12, 204);
    Btn_Next = Make_Button(TS_Language, "Btn_Next", 379, 205);
    connect(Btn_Prev, &QPushButton::clicked, this, [this] {
        pages_.Previous();
        Update_Lang_Page();
    });
    connect(Btn_Next, &QPushButton::clicked, this, [this] {
        pages_.Next();
        Update_Lang_Page();
    });

    CB_En_Con = Make_Check(TS_Con_Options, "CB_En_Con", 12, 16);
    CB_Update = Make_Check(TS_Con_Options, "CB_Update", 36, 47);
    Btn_Check_Update = Make_Button(TS_Con_Options, "Btn_Check_Update", 36, 78, 204, 28);
    LL_Check_Update = Make_Label(TS_Con_Options, "LL_Check_Update", 40, 120);
    connect(Btn_Check_Update, &QPushButton::clicked, this, &TFSoftOptions::Btn_Check_UpdateClick);
    connect(LL_Check_Update, &QLabel::linkActivated, this,
            [this](const QString& link) { context_.Open_Url(S(link)); });

    CB_Soft_Set_Jump_Table = Make_Check(TS_Soft_Settings, "CB_Soft_Set_Jump_Table", 12, 16);
    CB_DoubleClick_Auto_Size = Make_Check(TS_Soft_Settings, "CB_DoubleClick_Auto_Size", 12, 39);
    // Connected only after all four boxes exist, since Update_CheckBox reads every one of them
    // through Marks.
    for (QCheckBox* box : {CB_En_Con, CB_Update, CB_Soft_Set_Jump_Table, CB_DoubleClick_Auto_Size})
        connect(box, &QCheckBox::toggled, this, &TFSoftOptions::Update_CheckBox);

    const int button_top = Client_Height - Button_Area_Height + 6;
    Btn_OK = Make_Button(this, "Btn_OK", 16, button_top);
    Btn_Cancel = Make_Button(this, "Btn_Cancel", 134, button_top);
    connect(Btn_OK, &QPushButton::clicked, this, &TFSoftOptions::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFSoftOptions::Set_Lang() {
    const auto& m = context_.Catalogue;
    setWindowTitle(Q(m[300]));
    Set_Label(title_.L_SW_Desc, m[301]);
    PageControl->setTabText(0, Q(m[302]));
    PageControl->setTabText(1, Q(m[303]));
    PageControl->setTabText(2, Q(m[319]));
    Btn_Prev->setText(Q(m[307]));
    Btn_Next->setText(Q(m[308]));
    const std::pair<QCheckBox*, int> checks[] = {{CB_En_Con, 309},
                                                 {CB_Update, 310},
                                                 {CB_Soft_Set_Jump_Table, 320},
                                                 {CB_DoubleClick_Auto_Size, 321}};
    // The boxes are sized again because the new language's text may be longer or shorter.
    for (const auto& [box, index] : checks) {
        box->setText(Q(m[index]));
        box->adjustSize();
    }
    Btn_Check_Update->setText(Q(m[311]));
    Btn_OK->setText(Q(m[312]));
    Btn_Cancel->setText(Q(m[313]));
    // The two composed labels follow the page actually shown, so a switch
    // made on a later page does not leave them reading page 1.
    Show_Selected_Language();
    Show_Page_Label();
}

void TFSoftOptions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFSoftOptions::FormShow() {
    language_in_use_ = context_.State.Language_Name;
    own_name_in_use_ = Own_Name_Of(context_.State.Language_Dir, language_in_use_);
    pages_.Create_Lang_List(context_.State.Language_Dir);
    Update_Lang_Page();
    Update_CheckBox();
    LL_Check_Update->hide();
    PageControl->setCurrentWidget(TS_Language);
    const OptionMarks marks = Marks_Of(context_.State);
    CB_En_Con->setChecked(marks.En_Con);
    CB_Update->setChecked(marks.Update);
    CB_Soft_Set_Jump_Table->setChecked(marks.Jump_Table);
    CB_DoubleClick_Auto_Size->setChecked(marks.Auto_Size);
}

void TFSoftOptions::Show_Selected_Language() {
    Set_Label(L_Sel_Lang, context_.Msg(304) + own_name_in_use_);
}

void TFSoftOptions::Show_Page_Label() {
    // The parts are joined with nothing between them, so any spacing must be in the messages
    // themselves. With 14 languages, the second page shows the numbers 2 and 3.
    Set_Label(L_Page_Lang, context_.Msg(305) + std::to_string(pages_.Show_Page()) +
                               context_.Msg(306) + std::to_string(pages_.Page_Count()));
}

void TFSoftOptions::Update_Lang_Page() {
    Show_Selected_Language();
    Show_Page_Label();
    Btn_Prev->setVisible(pages_.Prev_Visible());
    Btn_Next->setVisible(pages_.Next_Visible());
    for (int slot = 1; slot <= LanguagePages::Slots; ++slot) {
        const auto i = static_cast<size_t>(slot - 1);
        const bool used = slot <= pages_.Used_Slots();
        L_L[i]->setVisible(used);
        if (!used) {
            I_L[i]->hide();
            continue;
        }
        Set_Label(L_L[i], pages_.Slot_Own_Name(slot));
        Show_Flag(slot, pages_.Slot_Name(slot));
    }
}

// The language's own flag, else the default one; a picture that is not an
// image counts as missing. With none the flag stays hidden.
void TFSoftOptions::Show_Flag(int slot, const std::string& name) {
    QLabel* flag = I_L[static_cast<size_t>(slot - 1)];
    for (const fs::path& picture : Flag_Candidates(context_.State.Language_Dir, name)) {
        QPixmap pixmap;
        if (!pixmap.load(Q(picture.u8string()))) continue;
        // Only larger pictures are scaled, keeping their proportions: 96 by 64 becomes 48 by 32.
        if (pixmap.width() > Flag_Size || pixmap.height() > Flag_Size)
            pixmap =
                pixmap.scaled(Flag_Size, Flag_Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        flag->setPixmap(pixmap);
        flag->show();
        return;
    }
    // Drops the picture that an earlier page may have left in this label.
    flag->clear();
    flag->hide();
}

// The arrow keys move the focus among the language names of the page.
bool TFSoftOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                     : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                                 : 0;
    // For keys other than the arrows, step is 0, so the loop is skipped and the event takes its
    // normal course.
    for (int i = 0; step != 0 && i < LanguagePages::Slots; ++i) {
        if (watched == L_L[static_cast<size_t>(i)]) {
            Move_Among_Slots(i, step);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFSoftOptions::Move_Among_Slots(int from, int step) {
    const int used = pages_.Used_Slots();
    // Also guards the remainder below against division by zero.
    if (used <= 0) return;
    // Wraps round at both ends. Adding used is needed because a C++ remainder can be negative:
    // from 0 with step -1 and 6 used, -1 becomes 5; from 5 with step 1, the result is 0.
    L_L[static_cast<size_t>(((from + step) % used + used) % used)]->setFocus(Qt::TabFocusReason);
}

void TFSoftOptions::LangClick(int slot) {
    const std::string name = pages_.Slot_Name(slot);
    const std::string own_name = pages_.Slot_Own_Name(slot);
    const std::string question =
        context_.Msg(316) + own_name_in_use_ + context_.Msg(317) + own_name + context_.Msg(318);
    if (!context_.Boxes.Question(question)) return;
    // The program's Language_Name follows only when the options are
    // confirmed, so the catalogue is loaded for a copy of the name.
    language_in_use_ = name;
    own_name_in_use_ = own_name;
    std::string trial = name;
    const fs::path unreadable =
        Load_Language(context_.Catalogue, context_.State.Language_Dir, trial);
    change_language_(name);
    Show_Selected_Language();
    if (!unreadable.empty()) context_.Boxes.Warning(context_.Msg(41) + unreadable.u8string());
}

OptionMarks TFSoftOptions::Marks() const {
    // Disabling a box does not clear its tick, so CB_Update keeps its mark while CB_En_Con is off.
    // The order must match the fields of OptionMarks.
    return {CB_En_Con->isChecked(), CB_Update->isChecked(), CB_Soft_Set_Jump_Table->isChecked(),
            CB_DoubleClick_Auto_Size->isChecked()};
}

void TFSoftOptions::Update_CheckBox() {
    // The namespace is needed here, since the member function of the same name hides the free one.
    const OptionEnables enables = lumarsel::Update_CheckBox(Marks());
    CB_Update->setEnabled(enables.CB_Update);
    Btn_Check_Update->setEnabled(enables.Btn_Check_Update);
}

// Waits for the web site's answer; a failed check counts as no newer version.
void TFSoftOptions::Btn_Check_UpdateClick() {
    // The first operand tests whether a function is set; calling an empty std::function would
    // throw.
    const bool newer = Check_Version && Check_Version();
    if (newer) {
        LL_Check_Update->setTextFormat(Qt::RichText);
        // Both texts are escaped so that characters such as & or quotes cannot break the tag.
        // Passing them in one arg call replaces both markers at once, so a "%20" in the address is
        // not taken for a marker.
        LL_Check_Update->setText(
            QString("<a href=\"%1\">%2</a>")
                .arg(Q(Download_Page_Url(context_.State.Web_Site)).toHtmlEscaped(),
                     Q(context_.Msg(314)).toHtmlEscaped()));
    } else {
        // Plain text also removes the link of an earlier check and shows the message literally.
        LL_Check_Update->setTextFormat(Qt::PlainText);
        LL_Check_Update->setText(Q(context_.Msg(315)));
    }
    LL_Check_Update->adjustSize();
    LL_Check_Update->show();
}

void TFSoftOptions::Btn_OKClick() {
    // The state is written before accept, so code that reacts to the dialog closing already finds
    // the new options.
    Store_Options(context_.State, language_in_use_, Marks());
    accept();
}

} // namespace lumarsel
