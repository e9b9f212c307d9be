/*
 * Shows the dialog that asks for a device's address, the kind of update and whether to read back,
 * then runs the update and reports how it ended. The constructor builds the controls once; each
 * time the program shows the dialog, FormShow renews the texts and fills the fields from the
 * program's state. A press of the update button passes a snapshot of the fields to the free
 * function Btn_UpdateClick, and Show_Outcome turns its result into a message. The window handles
 * input during the echo check, so checking_ blocks a second start and closing until the call
 * returns.
 */
#include "UBoot.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "shell/QtStart_Program.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>

namespace lumarsel {
namespace {

constexpr int Client_Width = 449;
// The sum of the panel heights below: 69 + 49 + 72 + 40. A changed panel height needs this one
// changed too.
constexpr int Client_Height = 230;
constexpr std::array<int, 4> Octet_Lefts{35, 91, 147, 203};
constexpr int Octet_Top = 23;
constexpr int Octet_Width = 41;
constexpr int Edit_Height = 21;
constexpr int Msg_Updater_Said = 1770;
constexpr int Msg_Firmware_Missing = 1771;

// The panels from top to bottom, with their heights.
struct Panel_Place {
    // A pointer to member, so that Create_Controls can store each new panel in its own field of
    // the dialog from one loop.
    QWidget* TFBoot::*panel;
    const char* name;
    int height;
};
const Panel_Place Panel_Places[] = {
    {&TFBoot::P_Title, "P_Title", 69},
    {&TFBoot::P_IP_Address, "P_IP_Address", 49},
    {&TFBoot::P_Options, "P_Options", 72},
    {&TFBoot::P_Button, "P_Button", 40},
};

// The echo check's pauses let the window handle what the user does.
class Window_Ping_Clock : public Steady_Ping_Clock {
public:
    // Runs the event loop from inside the check, so slots of this dialog can be called before the
    // check has returned. Input that arrives during an echo request waits until the pause after
    // it.
    void Pause(Milliseconds length) override {
        QThread::msleep(static_cast<unsigned long>(length.count()));
        QCoreApplication::processEvents();
    }
};

} // namespace

TFBoot::TFBoot(const AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Echo_Client(std::make_unique<Platform_Echo_Client>()),
      Clock(std::make_unique<Window_Ping_Clock>()), Launcher(std::make_unique<QtStart_Program>()),
      context_(context) {
    setObjectName("TFBoot");
    Apply_Window_Look(this);
    Create_Controls();
    setFixedSize(Client_Width, Client_Height);
    // Needs the controls, so it must come after Create_Controls.
    Set_Lang();
}

TFBoot::~TFBoot() = default;

// Each control gets a parent, which deletes it, so the member pointers own nothing. The panels
// come first because the other controls are placed inside them.
void TFBoot::Create_Controls() {
    int top = 0;
    for (const Panel_Place& place : Panel_Places) {
        auto* panel = new QWidget(this);
        panel->setObjectName(place.name);
        panel->setGeometry(0, top, Client_Width, place.height);
        this->*place.panel = panel;
        top += place.height;
    }
    title_ = Make_Title_Area(P_Title, context_.State.SW_Code);

    L_IP_Address = Make_Label(P_IP_Address, "L_IP_Address", 16, 4);
    for (size_t n = 0; n < E_IP.size(); ++n) {
        // The "0" is what FormShow reads from the field the first time the dialog is shown.
        auto* edit = new QLineEdit("0", P_IP_Address);
        edit->setObjectName(QString("E_IP%1").arg(n + 1));
        edit->setGeometry(Octet_Lefts[n], Octet_Top, Octet_Width, Edit_Height);
        // Without the filter eventFilter would not see the field's keys, and a "." would be typed
        // into it.
        edit->installEventFilter(this);
        E_IP[n] = edit;
        if (n == 0) continue;
        // A "." between neighbours, in the gap before this field.
        const std::string name = "L_Dot" + std::to_string(n);
        // For n = 1 the dot stands at 91 - 9 = 82, within the gap from 76, where the first field
        // ends (35 + 41), to 91.
        QLabel* dot = Make_Label(P_IP_Address, name.c_str(), Octet_Lefts[n] - 9, Octet_Top + 3);
        Set_Label(dot, ".");
    }

    L_Update_Option = Make_Label(P_Options, "L_Update_Option", 16, 4);
    CB_Update_Options = new QComboBox(P_Options);
    CB_Update_Options->setObjectName("CB_Update_Options");
    CB_Update_Options->setGeometry(35, 23, 382, Edit_Height);
    CB_Update_Option_Read_Back = new QCheckBox(P_Options);
    CB_Update_Option_Read_Back->setObjectName("CB_Update_Option_Read_Back");
    CB_Update_Option_Read_Back->move(16, 50);

    Btn_Cancel = Make_Button(P_Button, "Btn_Cancel", 16, 6);
    Btn_Update = Make_Button(P_Button, "Btn_Update", 132, 6, 228, 28);
    // Goes through this class's reject, which ignores the press while a check runs.
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFBoot::reject);
    connect(Btn_Update, &QPushButton::clicked, this, &TFBoot::Btn_UpdateClick);
}

// Runs at construction and again at each FormShow, so every step has to be repeatable.
void TFBoot::Set_Lang() {
    const MessageCatalogue& m = context_.Catalogue;
    setWindowTitle(Q(m[802]));
    Set_Label(title_.L_SW_Desc, m[803]);
    Set_Label(L_IP_Address, m[806]);
    for (size_t n = 0; n < E_IP.size(); ++n)
        E_IP[n]->setToolTip(Q(m[821 + static_cast<int>(n)]));
    Set_Label(L_Update_Option, m[814]);
    // Without this the three items would be added again each time the dialog is shown.
    CB_Update_Options->clear();
    // The position in the list is the value of Update_Type: 815 is firmware and configuration (0),
    // 816 firmware (1), 817 configuration (2). Reordering the items would change what is sent.
    for (int item : {815, 816, 817})
        CB_Update_Options->addItem(Q(m[item]));
    // Puts the choice back to the first item; FormShow sets the wanted one afterwards through
    // Show_Fields.
    CB_Update_Options->setCurrentIndex(0);
    CB_Update_Options->setToolTip(Q(m[832]));
    CB_Update_Option_Read_Back->setText(Q(m[818]));
    CB_Update_Option_Read_Back->setToolTip(Q(m[833]));
    CB_Update_Option_Read_Back->adjustSize();
    Btn_Cancel->setText(Q(m[819]));
    Btn_Cancel->setToolTip(Q(m[834]));
    Btn_Update->setText(Q(m[820]));
    Btn_Update->setToolTip(Q(m[835]));
}

void TFBoot::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, such as when a minimised window is
    // restored; what the user has typed must survive that.
    if (!event->spontaneous()) FormShow();
}

void TFBoot::FormShow() {
    Set_Lang();
    title_.L_SW_Code->setText(Q(context_.State.SW_Code));
    title_.L_SW_Code->adjustSize();
    // The size is settled before the frame is centred, since the centring uses the frame's width
    // and height.
    setFixedSize(Client_Width, Client_Height);
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
    // The octets on show are collected first, because Fields_At_Show takes them together with the
    // state to decide what the fields will hold.
    std::array<std::string, 4> shown;
    for (size_t n = 0; n < E_IP.size(); ++n)
        shown[n] = S(E_IP[n]->text());
    Show_Fields(Fields_At_Show(context_.State, shown));
    Enter_Field(0);
}

// A field entered from the keyboard has its whole text selected, as in a
// native address field, so that typing replaces the old octet.
void TFBoot::Enter_Field(size_t n) {
    E_IP[n]->setFocus(Qt::TabFocusReason);
    E_IP[n]->selectAll();
}

// Takes the octets as typed, without checking them; an address that is not one comes back from the
// update as Bad_Address.
Boot_Fields TFBoot::Fields_Shown() const {
    Boot_Fields fields;
    for (size_t n = 0; n < E_IP.size(); ++n)
        fields.IP[n] = S(E_IP[n]->text());
    fields.Update_Option = CB_Update_Options->currentIndex();
    fields.Read_Back = CB_Update_Option_Read_Back->isChecked();
    return fields;
}

void TFBoot::Show_Fields(const Boot_Fields& fields) {
    for (size_t n = 0; n < E_IP.size(); ++n)
        E_IP[n]->setText(Q(fields.IP[n]));
    CB_Update_Options->setCurrentIndex(fields.Update_Option);
    CB_Update_Option_Read_Back->setChecked(fields.Read_Back);
}

// A "." in an address field goes on to the next field instead of being typed.
bool TFBoot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->text() != QStringLiteral("."))
        return QDialog::eventFilter(watched, event);
    // Stops before the last field, which has no next one: a "." there is swallowed and the focus
    // stays.
    for (size_t n = 0; n + 1 < E_IP.size(); ++n) {
        if (watched == E_IP[n]) Enter_Field(n + 1);
    }
    return true;
}

void TFBoot::Btn_UpdateClick() {
    // The check lets the window handle input while it waits; a second press
    // must not start a check inside this one.
    Enable_Buttons(false);
    try {
        // The qualified name selects the free function; without it the call would find this
        // member. The fields are read once, before the call, so typing during the check does not
        // alter the update under way.
        const Update_Result result = lumarsel::Btn_UpdateClick(
            context_.State, Fields_Shown(), Update_Tools{*Echo_Client, *Clock, *Launcher});
        // Comes before the message, and again in the handler below: if either path missed it,
        // checking_ would stay set and the dialog could not be closed.
        Enable_Buttons(true);
        Show_Outcome(result);
        // The update happened; only its record is missing.
        if (!result.History_Failure.empty()) context_.Boxes.Error(result.History_Failure);
    } catch (const Error& error) {
        Enable_Buttons(true);
        context_.Boxes.Error(error.what());
    }
}

void TFBoot::Show_Outcome(const Update_Result& result) {
    switch (result.Outcome) {
    case Update_Outcome::Launched:
        return Show_Updater_End(result.Updater, result.Updater_Said);
    case Update_Outcome::Device_Not_Found:
        return context_.Boxes.Warning(context_.Msg(836));
    case Update_Outcome::Bad_Address:
        return context_.Error(837);
    case Update_Outcome::Firmware_Missing:
        // Message 817 is the list's configuration item, the one type that sends no firmware.
        return context_.Boxes.Error(Fill_In(context_.Msg(Msg_Firmware_Missing),
                                            {Path_Text(result.Firmware), context_.Msg(817)}));
    }
}

// The updater's exit status is the update's outcome; a failure never passes
// for success, and says what the updater said of it (its window has closed).
void TFBoot::Show_Updater_End(const Program_End& end, const std::string& said) {
    switch (end.How) {
    case Program_End::Kind::Exited:
        if (end.Exit_Code == 0) return context_.Boxes.Information(context_.Msg(838));
        // Without words from the updater message 839 gets the exit code alone; with them message
        // 1770 gets the code and the text, in that order.
        return context_.Boxes.Error(
            said.empty()
                ? Fill_In(context_.Msg(839), {std::to_string(end.Exit_Code)})
                : Fill_In(context_.Msg(Msg_Updater_Said), {std::to_string(end.Exit_Code), said}));
    case Program_End::Kind::Crashed:
        return context_.Error(840);
    // A warning, not an error: the wait ended before the updater did, so there is no exit status
    // to judge by. The message names the limit in whole seconds.
    case Program_End::Kind::Still_Running:
        return context_.Boxes.Warning(Fill_In(
            context_.Msg(841),
            {std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(Program_Wait_Limit).count())}));
    }
}

void TFBoot::Enable_Buttons(bool enabled) {
    // Disabled buttons alone would not hold the dialog open, as Escape and the title bar's close
    // button also reach reject.
    checking_ = !enabled;
    Btn_Update->setEnabled(enabled);
    Btn_Cancel->setEnabled(enabled);
}

void TFBoot::reject() {
    if (!checking_) QDialog::reject();
}

} // namespace lumarsel
