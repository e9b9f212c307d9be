/*
 * Runs the main window, which leads through eight numbered steps and opens the editor or tool
 * behind each button. FormCreate builds the controls and then loads settings, language and
 * configuration in an order that later steps rely on. Button clicks arrive in Btn_Click, which
 * tells them apart by their sender. The other windows are made at first use, kept for later calls
 * and handed the same context_. Settings are written after an accepted change of configuration or
 * options and again at closing, while a timer looks for a newer version.
 */
#include "ULumarseleFirmWare.h"

#include "analysis/UData_Array_Map.h"
#include "common/Errors.h"
#include "description_files/Eds.h"
#include "editors/UDALI_Access.h"
#include "editors/USet_PDO_Access.h"
#include "editors/USet_SDO_Client_Access.h"
#include "editors/USet_SDO_Server_Access.h"
#include "general_parameters/UParGen.h"
#include "images/ImageCompiler.h"
#include "live/ULive.h"
#include "localisation/ShippedLanguages.h"
#include "main_window/UNew_Project.h"
#include "main_window/UOpenConf.h"
#include "options/SoftOptions.h"
#include "options/UAbout.h"
#include "options/USoftOptions.h"
#include "plant/PlantCheck.h"
#include "plant/UPlant.h"
#include "shell/Configurations.h"
#include "shell/QtPaths.h"
#include "shell/QtTranslation.h"
#include "shell/Settings.h"
#include "shell/SocketHttpGet.h"
#include "update/UBoot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <type_traits>

namespace lumarsel {

const char* const TFLumarseleFirmWare::Caption = "Kestro - Configurator SW52391 - DALI / CANopen ";

namespace {

// Step n has its label at 128 + 44 * (n - 1): 128 for step 1 and 436 for step 8.
constexpr int Step_Label_Top = 128;
constexpr int Step_Spacing = 44;
// The first check comes a minute after the timer starts, the later ones two hours apart.
constexpr int First_Update_Check_Ms = 60000;
constexpr int Update_Check_Interval_Ms = 7200000;
// Labels end before the step buttons and inside the configuration frame.
constexpr int Step_Label_Width = 60;
// The frame spans 80 to 428 and its labels start at 87, so they end at 421, as far from the right
// edge as from the left.
constexpr int Conf_Label_Width = 334;

// The picture, and its double size where the screens are scaled beyond
// 100 %, as QIcon would pick them. Read as PNG by name: left to guess, Qt
// loads every image plugin to ask whether it reads the file before its own
// PNG reader does.
QIcon Icon_Of(const char* icon) {
    QIcon pictures;
    QStringList files = {QString(":/icons/") + icon + ".png"};
    // The application's ratio is the highest of all screens, so one scaled screen is enough for
    // the large picture to be loaded.
    if (qApp->devicePixelRatio() > 1) files << QString(":/icons/") + icon + "@2x.png";
    for (const QString& file : files) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        // The reader gives a picture named @2x the pixel ratio 2.
        pictures.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return pictures;
}

QPushButton* Make_Icon_Button(QWidget* parent, const char* name, int left, const char* icon) {
    QPushButton* button = Make_Button(parent, name, left, 8, 50, 50);
    button->setIcon(Icon_Of(icon));
    button->setIconSize(QSize(32, 32));
    return button;
}

} // namespace

TFLumarseleFirmWare::TFLumarseleFirmWare(const fs::path& exe_dir, MessageBoxes& boxes)
    : context_{state_, catalogue_, boxes}, http_(std::make_unique<SocketHttpGet>()) {
    setObjectName("TFLumarseleFirmWare");
    // Both folders are set before FormCreate, which passes state_ on to the code that reads the
    // settings.
    state_.Exe_Dir = exe_dir;
    state_.Program_Dir = fs::path(QCoreApplication::applicationDirPath().toStdU16String());
    context_.Open_Url = [](const std::string& url) { QDesktopServices::openUrl(QUrl(Q(url))); };
    FormCreate();
    // Filled only after FormCreate, because the entries copy button pointers that Lay_Out sets.
    // The functions make their window when called, not here.
    editors_ = {{Btn_Prm_Gen, [this] { return FParGen(); }},
                {Btn_DALI_Access, [this] { return FDALI_Access(); }},
                {Btn_PDO_CANopen, [this] { return FSet_PDO_Access(); }},
                {Btn_SDO_Client_CANopen, [this] { return FSet_SDO_Client_Access(); }},
                {Btn_SDO_Server_CANopen, [this] { return FSet_SDO_Server_Access(); }}};
}

// Destroying language_install_ joins its flush thread, so the program does not end before that
// flush has returned.
TFLumarseleFirmWare::~TFLumarseleFirmWare() = default;

// The order matters: Lay_Out makes the labels and the timer that the other steps write to, the
// settings must be known before the timer rule and the language are applied, and the configuration
// is decided before Set_Lang shows its name.
void TFLumarseleFirmWare::FormCreate() {
    Lay_Out();
    Read_Settings(state_);
    Apply_Update_Timer_Rule();
    setWindowTitle(Caption);
    Set_Label(title_.L_SW_Desc, state_.SW_Description);
    // The first start's language files are in place at once; the window
    // does not wait for them to reach the disk.
    language_install_ = std::make_unique<Shipped_Language_Install>(state_.Language_Dir);
    const fs::path unreadable_language =
        Load_Language(catalogue_, state_.Language_Dir, state_.Language_Name);
    // Load_Language may have changed the name to "English", so this comes after it and Qt's own
    // texts match the language really in use.
    Load_Qt_Translation(state_.Language_Name);
    Decide_Active_Configuration(state_);
    Set_Lang();
    state_.Set_Files();
    state_.Update_Read_Back = true;
    state_.Update_Option = 0;
    state_.Row_Clipboard.clear();
    // Comes last because the warning takes its words from the catalogue, which has to be loaded by
    // then.
    if (!unreadable_language.empty())
        context_.Boxes.Warning(catalogue_[41] + unreadable_language.u8string());
}

// Every button made here reports to Btn_Click, so a new one also needs a branch there or an entry
// in editors_; without either its click leads to no action of its own.
QPushButton* TFLumarseleFirmWare::Make_Step_Button(const char* name, int left, int top) {
    QPushButton* button = Make_Button(this, name, left, top, 170, 36);
    connect(button, &QPushButton::clicked, this, &TFLumarseleFirmWare::Btn_Click);
    return button;
}

void TFLumarseleFirmWare::Lay_Out() {
    // These flags replace the default set: a title bar with a close button is asked for, but no
    // minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    Apply_Window_Look(this);
    setFixedSize(694, 572);
    title_ = Make_Title_Area(this, state_.SW_Code);

    Btn_Info = Make_Icon_Button(this, "Btn_Info", 516, "info");
    Btn_Opz = Make_Icon_Button(this, "Btn_Opz", 574, "options");
    Btn_Close = Make_Icon_Button(this, "Btn_Close", 632, "close");
    for (QPushButton* b : {Btn_Info, Btn_Opz, Btn_Close})
        connect(b, &QPushButton::clicked, this, &TFLumarseleFirmWare::Btn_Click);

    L_Begin = Make_Label(this, "L_Begin", 16, 84, true);
    auto* frame = new QFrame(this);
    frame->setObjectName("Frame_Conf");
    frame->setGeometry(80, 70, 348, 36);
    frame->setFrameShape(QFrame::Box);
    // The selector finds the frame by its object name, so the two must be changed together.
    frame->setStyleSheet("QFrame#Frame_Conf { border: 1px solid rgb(160, 160, 160); }");
    L_Name_Conf = Make_Label(this, "L_Name_Conf", 87, 75);
    L_Name_Conf_L2 = Make_Label(this, "L_Name_Conf_L2", 87, 88);

    for (int n = 0; n < 8; ++n) {
        const std::string name = "L_Step_" + std::to_string(n + 1);
        L_Step[static_cast<size_t>(n)] =
            Make_Label(this, name.c_str(), 16, Step_Label_Top + Step_Spacing * n, true);
    }
    // Every step button sits 16 pixels above its step label.
    auto step_top = [](int step) { return Step_Label_Top + Step_Spacing * (step - 1) - 16; };
    // Buttons are 170 wide in columns at 80 and 258, which leaves 8 pixels between them. step_top
    // gives 112 for step 1 and 420 for step 8.
    Btn_New = Make_Step_Button("Btn_New", 80, step_top(1));
    Btn_Open = Make_Step_Button("Btn_Open", 258, step_top(1));
    Btn_Prm_Gen = Make_Step_Button("Btn_Prm_Gen", 80, step_top(2));
    Btn_DALI_Access = Make_Step_Button("Btn_DALI_Access", 80, step_top(3));
    Btn_SDO_Server_CANopen = Make_Step_Button("Btn_SDO_Server_CANopen", 80, step_top(4));
    Btn_SDO_Client_CANopen = Make_Step_Button("Btn_SDO_Client_CANopen", 80, step_top(5));
    Btn_PDO_CANopen = Make_Step_Button("Btn_PDO_CANopen", 80, step_top(6));
    Btn_CANopen_EDS = Make_Step_Button("Btn_CANopen_EDS", 80, step_top(7));
    Btn_CreateBin = Make_Step_Button("Btn_CreateBin", 80, step_top(8));
    // Not a step: it shows what steps 4 to 6 make the device do.
    Btn_Data_Array_Map = Make_Step_Button("Btn_Data_Array_Map", 258, step_top(5));
    // Not a step either: the node at work on the bus, beside the PDO step.
    Btn_Live = Make_Step_Button("Btn_Live", 258, step_top(6));
    // Not a step: many units of a plant updated at once, beside the update.
    Btn_Plant = Make_Step_Button("Btn_Plant", 258, step_top(8));
    // Captions that no language file changes.
    Btn_SDO_Server_CANopen->setText("Set SDO Server");
    Btn_SDO_Client_CANopen->setText("Set SDO Client");
    Btn_PDO_CANopen->setText("Set PDO Access");
    Btn_CANopen_EDS->setText("EDS File");
    // Tab follows the reading order: the map button sits beside step 5.
    setTabOrder(Btn_SDO_Client_CANopen, Btn_Data_Array_Map);
    // Each call puts its second button behind its first, so the chain is built from front to back.
    setTabOrder(Btn_Data_Array_Map, Btn_PDO_CANopen);
    setTabOrder(Btn_PDO_CANopen, Btn_Live);
    setTabOrder(Btn_Live, Btn_CANopen_EDS);
    setTabOrder(Btn_CreateBin, Btn_Plant);

    auto* rule = new QFrame(this);
    rule->setObjectName("Rule");
    // The last buttons end at 420 + 36 = 456 and the line lies at 471, 15 pixels below them.
    rule->setGeometry(10, step_top(8) + 51, 674, 1);
    rule->setStyleSheet("background-color: rgb(160, 160, 160);");

    // The address is put together at the click, not here, because Lay_Out runs before the settings
    // are read.
    L_Kestro = Make_Link(this, "L_Kestro", 565, Step_Label_Top + Step_Spacing * 7, [this] {
        context_.Open_Url(Home_Page_Url(state_.Web_Site, state_.SW_Code));
    });
    Set_Label(L_Kestro, "Kestro");
    // Must follow the last button, since findChildren returns only those that exist by now.
    Share_One_Palette(findChildren<QPushButton*>());
    LL_Update = Make_Label(this, "LL_Update", 208, 19);
    // Stays hidden until a version check succeeds in Timer_UpdateTimer.
    LL_Update->hide();
    connect(LL_Update, &QLabel::linkActivated, this,
            [this](const QString& target) { context_.Open_Url(S(target)); });
    Timer_Update = new QTimer(this);
    // Sets only the interval; Apply_Update_Timer_Rule decides whether the timer runs at all.
    Timer_Update->setInterval(First_Update_Check_Ms);
    connect(Timer_Update, &QTimer::timeout, this, &TFLumarseleFirmWare::Timer_UpdateTimer);
}

// Registers a window for language changes if its type is a LanguageWindow. The test is made at
// compile time, so Add is never compiled for other types.
template <typename Window> Window* TFLumarseleFirmWare::Kept(Window* window) {
    if constexpr (std::is_base_of_v<LanguageWindow, Window>) language_windows_.Add(window);
    return window;
}

// Takes the member pointer by reference and fills it at the first call; later calls return the
// same window. It suits only windows whose constructor takes the context and this window.
template <typename Window> Window* TFLumarseleFirmWare::Created(Window*& window) {
    if (window == nullptr) window = Kept(new Window(context_, this));
    return window;
}

TFNew_Project* TFLumarseleFirmWare::FNew_Project() {
    return Created(new_project_);
}
TFOpenConf* TFLumarseleFirmWare::FOpenConf() {
    return Created(open_conf_);
}
TFAbout* TFLumarseleFirmWare::FAbout() {
    return Created(about_);
}
TFParGen* TFLumarseleFirmWare::FParGen() {
    return Created(par_gen_);
}
TFDALI_Access* TFLumarseleFirmWare::FDALI_Access() {
    return Created(dali_access_);
}
TFBoot* TFLumarseleFirmWare::FBoot() {
    return Created(boot_);
}
TFSet_PDO_Access* TFLumarseleFirmWare::FSet_PDO_Access() {
    return Created(pdo_access_);
}
TFSet_SDO_Client_Access* TFLumarseleFirmWare::FSet_SDO_Client_Access() {
    return Created(sdo_client_access_);
}
TFSet_SDO_Server_Access* TFLumarseleFirmWare::FSet_SDO_Server_Access() {
    return Created(sdo_server_access_);
}
TFData_Array_Map* TFLumarseleFirmWare::FData_Array_Map() {
    return Created(data_array_map_);
}
TFLive* TFLumarseleFirmWare::FLive() {
    return Created(live_);
}
TFPlant* TFLumarseleFirmWare::FPlant() {
    return Created(plant_);
}

// Does not go through Created, because this constructor also needs the function that changes the
// language.
TFSoftOptions* TFLumarseleFirmWare::FSoftOptions() {
    if (soft_options_ == nullptr) {
        soft_options_ = Kept(new TFSoftOptions(
            context_, [this](const std::string& language) { Change_Language(language); }, this));
        // The options window checks through the same http_ and web site as the timer does.
        soft_options_->Check_Version = [this] { return Run_Version_Check(); };
    }
    return soft_options_;
}

void TFLumarseleFirmWare::Set_Lang() {
    const auto& m = catalogue_;
    Set_Label(L_Begin, m[0], Step_Label_Width);
    // Entry 0 belongs to L_Begin, so L_Step[0] takes entry 1 and L_Step[7] takes entry 8.
    for (size_t n = 0; n < L_Step.size(); ++n)
        Set_Label(L_Step[n], m[static_cast<int>(n) + 1], Step_Label_Width);
    Btn_Info->setToolTip(Q(m[12]));
    Btn_Opz->setToolTip(Q(m[13]));
    Btn_Close->setToolTip(Q(m[14]));
    // For each button the entry of its caption, then that of its tooltip. The buttons with fixed
    // captions from Lay_Out are left out on purpose of this list, as it would overwrite them.
    const std::pair<QPushButton*, std::pair<int, int>> captions[] = {
        {Btn_New, {15, 22}},         {Btn_Open, {16, 23}},      {Btn_Prm_Gen, {20, 24}},
        {Btn_DALI_Access, {21, 25}}, {Btn_CreateBin, {17, 26}},
    };
    for (const auto& [button, texts] : captions) {
        button->setText(Q(m[texts.first]));
        button->setToolTip(Q(m[texts.second]));
    }
    Btn_Data_Array_Map->setText(Q(m[Map_Msg::Open_Button]));
    Btn_Data_Array_Map->setToolTip(Q(m[Map_Msg::Open_Hint]));
    Btn_Live->setText(Q(m[Live_Msg::Open_Button]));
    Btn_Live->setToolTip(Q(m[Live_Msg::Open_Hint]));
    Btn_Plant->setText(Q(m[Plant_Msg::Open_Button]));
    Btn_Plant->setToolTip(Q(m[Plant_Msg::Open_Hint]));
    // These labels mix catalogue texts with the configuration's name, so a change of either has to
    // redo them.
    Refresh_Configuration_Labels();
}

void TFLumarseleFirmWare::Change_Language(const std::string& language_name) {
    language_windows_.Apply(language_name);
}

void TFLumarseleFirmWare::Refresh_Configuration_Labels() {
    if (state_.Configuration_Open()) {
        Set_Label(L_Name_Conf, catalogue_[11], Conf_Label_Width);
        Set_Label(L_Name_Conf_L2, state_.Conf_Name, Conf_Label_Width);
    } else {
        Set_Label(L_Name_Conf, catalogue_[9], Conf_Label_Width);
        Set_Label(L_Name_Conf_L2, catalogue_[10], Conf_Label_Width);
    }
}

void TFLumarseleFirmWare::Btn_Click() {
    // Set only while a signal is being delivered; a direct call finds no sender and matches no
    // button.
    QObject* sender = this->sender();
    if (sender == Btn_New) return Create_New_Project();
    if (sender == Btn_Open) return Open_Project();
    if (sender == Btn_Close) {
        close();
        return;
    }
    if (sender == Btn_Info) {
        FAbout()->exec();
        return;
    }
    if (sender == Btn_Opz) return Show_Options();
    // The plant's units are configurations of their own: none need be open.
    if (sender == Btn_Plant) return FPlant()->Show_Plant();
    // Divides the buttons: those tested above work without an open configuration, those below need
    // one. A new branch has to go on the right side of this line.
    if (!state_.Configuration_Open()) return context_.Error(18);
    // A further editor needs only an entry in editors_, provided its window has exec().
    for (const auto& [button, editor] : editors_) {
        if (sender == button) {
            editor()->exec();
            return;
        }
    }
    if (sender == Btn_CANopen_EDS) return Build_EDS_File();
    if (sender == Btn_Data_Array_Map) return FData_Array_Map()->Show_Saved();
    if (sender == Btn_Live) return FLive()->Show_Configuration();
    if (sender == Btn_CreateBin) Update_Device();
}

// Qt's own dialog on every platform, so that tests drive the one users see;
// replacing a file needs no question, as the EDS is always rebuilt whole.
void TFLumarseleFirmWare::Build_EDS_File() {
    QFileDialog dialog(this, QString(), Q_Path(state_.Conf_Path), "Electronic Data Sheet (*.eds)");
    dialog.setObjectName("SaveDialog_EDS");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets one: "node" becomes "node.eds".
    dialog.setDefaultSuffix("eds");
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    // Cancelling writes nothing, and the check for an empty list guards the front() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    try {
        Write_EDS_File(state_.Files, Path_Of(dialog.selectedFiles().front()));
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
    }
}

// The configuration in use reaches the settings file at once, so that a run
// ended by a logout or a kill starts again with it.
void TFLumarseleFirmWare::Create_New_Project() {
    // Unlike Open_Project, this makes no call to Open_Configuration, so it counts on the dialog
    // having set the state by the time it accepts.
    if (FNew_Project()->exec() != QDialog::Accepted) return;
    Refresh_Configuration_Labels();
    Save_Setting();
}

void TFLumarseleFirmWare::Open_Project() {
    if (FOpenConf()->exec() != QDialog::Accepted) return;
    // FOpenConf() returns the window that has just run, since Created keeps it, so Name_Conf is
    // the choice made there.
    Open_Configuration(state_, FOpenConf()->Name_Conf);
    Refresh_Configuration_Labels();
    Save_Setting();
}

void TFLumarseleFirmWare::Show_Options() {
    if (FSoftOptions()->exec() != QDialog::Accepted) return;
    Save_Setting();
    // The accepted options may have switched the check on or off, so the timer is brought into
    // line at once.
    Apply_Update_Timer_Rule();
}

// Rebuilds the images from the saved files every time; a failure is shown and
// leaves the previous image files as they were.
void TFLumarseleFirmWare::Update_Device() {
    try {
        Build_Images(state_.Files);
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
        // Leaving here keeps the update window from opening on images that do not match the saved
        // files.
        return;
    }
    // Set before every run, because the window is kept between calls.
    FBoot()->Form_Type = 1;
    FBoot()->exec();
}

bool TFLumarseleFirmWare::Run_Version_Check() {
    return Check_Version(*http_, state_.Web_Site, state_.SW_Code);
}

void TFLumarseleFirmWare::Apply_Update_Timer_Rule() {
    if (!Update_Timer_Wanted(state_)) return Timer_Update->stop();
    // Starting a running timer would begin its interval anew, and saving the options often could
    // then put the check off again and again.
    if (!Timer_Update->isActive()) Timer_Update->start();
}

// The check blocks the window while it waits for the site; the timer is
// stopped meanwhile so that ticks never pile up.
void TFLumarseleFirmWare::Timer_UpdateTimer() {
    Timer_Update->stop();
    if (Run_Version_Check()) {
        // Both parts are escaped, so that an "&", a quote or a "<" in the address or the caption
        // cannot break the link's markup.
        const QString link = "<a href=\"" + Q(Download_Page_Url(state_.Web_Site)).toHtmlEscaped() +
                             "\">" + Q(catalogue_[19]).toHtmlEscaped() + "</a>";
        Set_Label(LL_Update, S(link));
        LL_Update->show();
    } else {
        LL_Update->hide();
    }
    // The two hours hold from here on, also when the rule stops the timer and later starts it
    // again.
    Timer_Update->setInterval(Update_Check_Interval_Ms);
    Timer_Update->start();
}

void TFLumarseleFirmWare::Save_Setting() {
    try {
        // The qualified name is needed: inside the class, plain Save_Setting finds this method,
        // which takes no argument.
        lumarsel::Save_Setting(state_);
    } catch (const Error& e) {
        // The failure is shown and goes no further, so closeEvent still closes the window when the
        // settings cannot be written.
        context_.Boxes.Error(e.what());
    }
}

void TFLumarseleFirmWare::closeEvent(QCloseEvent* event) {
    Save_Setting();
    QWidget::closeEvent(event);
}

} // namespace lumarsel
