/*
 * Drives the options dialog and the about box with simulated clicks and keys, then checks the
 * texts, the program state and the settings on disk. Every test gets its own temporary folder,
 * which serves as the program folder, so what one main window saves there is what the next one
 * started on it reads. Most tests open the dialog modally through With_Options, and the lambda
 * given to it closes the dialog again. Two tests build their dialog directly on a state of their
 * own. Message boxes are recorded instead of shown: a queued answer decides a question, and with
 * none queued the questions asked here come out as yes.
 */
#include "editors/USet_SDO_Server_Access.h"
#include "general_parameters/UParGen.h"
#include "gui/GuiTestSupport.h"
#include "localisation/ShippedLanguages.h"
#include "main_window/ULumarseleFirmWare.h"
#include "main_window/UNew_Project.h"
#include "main_window/UOpenConf.h"
#include "options/UAbout.h"
#include "options/USoftOptions.h"
#include "shell/QtMessageBoxes.h"
#include "shell/Settings.h"
#include "shell/WebSite.h"
#include "support/Files.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;
using lumarsel::test::TempDir;
using lumarsel::test::Write_Text;
namespace fs = std::filesystem;

namespace {

// toStdString gives UTF-8, so the expected literals with umlauts have to match it byte for byte.
std::string Text(const QLabel* label) {
    return label->text().toStdString();
}

// The coordinates are those of the picture, not of the label; a point outside the picture gives an
// invalid colour, which equals none of the expected ones.
QColor Pixel(const QLabel* label, int x, int y) {
    return label->pixmap().toImage().pixelColor(x, y);
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, each between init and
// cleanup. The helpers stand outside the slots section, so they are not taken for tests.
class SoftOptionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    // Shared by all windows a test opens and replaced in init, so neither recorded texts nor
    // unused answers pass from one test to the next. As a member it outlives the windows, which
    // are locals of the tests.
    RecordingMessageBoxes boxes_;

    // The program fills this folder at its first start, unless it already holds languages; a test
    // that wants its own set has to write it before Start.
    fs::path Language_Dir() const { return dir_->path() / "LANGUAGE"; }

    // Calling this again on the same folder stands for a restart of the program: the new window
    // knows only what was written to disk.
    std::unique_ptr<TFLumarseleFirmWare> Start() {
        auto w = std::make_unique<TFLumarseleFirmWare>(dir_->path(), boxes_);
        w->show();
        return w;
    }

    // Opens the options from the main window and runs `action` on them;
    // the action closes the dialog with OK or Cancel.
    void With_Options(TFLumarseleFirmWare& w, const std::function<void(TFSoftOptions&)>& action) {
        // The click does not return while the dialog is open, so the action runs from the second
        // lambda, where the dialog already exists. A QVERIFY or QCOMPARE that fails inside an
        // action leaves only that lambda, not the test.
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w.Btn_Opz, Qt::LeftButton); },
                                   [&](QDialog*) { action(*w.FSoftOptions()); });
    }

    // Clicks a language in the options, answering the question with `yes`.
    void Choose_Language(TFLumarseleFirmWare& w, const std::string& name, bool yes, bool ok) {
        // Looks only at the page on show when the dialog opens. The name is the one displayed,
        // such as Deutsch, not the file name German that the state keeps. If no slot matches,
        // nothing is clicked and no answer is queued; the dialog just closes.
        With_Options(w, [&](TFSoftOptions& d) {
            for (int slot = 0; slot < LanguagePages::Slots; ++slot) {
                if (d.L_L[static_cast<size_t>(slot)]->isVisible() &&
                    Text(d.L_L[static_cast<size_t>(slot)]) == name) {
                    // Queued before the click because the question is asked while the click is
                    // handled, and only once the slot is found, so no stray answer is left for a
                    // later question.
                    boxes_.answers.push_back(yes);
                    // Clicks the flag; other tests click the name, so both ways of choosing are
                    // covered.
                    QTest::mouseClick(d.I_L[static_cast<size_t>(slot)], Qt::LeftButton);
                    break;
                }
            }
            QTest::mouseClick(ok ? d.Btn_OK : d.Btn_Cancel, Qt::LeftButton);
        });
    }

    // Reads the settings into an empty state, so it tells what the next start would find and not
    // what the running window holds. Exe_Dir has to be set before the read, being all that says
    // where to look.
    std::string Saved_Language() const {
        ProgramState saved;
        saved.Exe_Dir = dir_->path();
        Read_Settings(saved);
        return saved.Language_Name;
    }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        boxes_ = RecordingMessageBoxes();
    }
    // The windows are locals of the tests and already destroyed here, so none is still working in
    // the folder when it is released.
    void cleanup() { dir_.reset(); }

    void firstStartOffersTheShippedLanguages() {
        auto w = Start();
        // The folder began empty, so these files can only have been put there by the start above.
        for (const char* f :
             {"English.lng", "German.lng", "English.bmp", "German.bmp", "DefaultFlag.bmp"})
            QVERIFY(fs::is_regular_file(Language_Dir() / f));
        With_Options(*w, [&](TFSoftOptions& d) {
            QCOMPARE(d.windowTitle(), QString("Software Options"));
            QCOMPARE(d.size(), QSize(509, 373));
            QCOMPARE(d.PageControl->currentWidget(), d.TS_Language);
            QCOMPARE(Text(d.L_Sel_Lang), std::string("Selected Language : English"));
            QCOMPARE(Text(d.L_Page_Lang), std::string("Page 1 / 1"));
            QCOMPARE(Text(d.L_L[0]), std::string("English"));
            // The label shows Deutsch although the file is German.lng; the saved setting uses the
            // file name.
            QCOMPARE(Text(d.L_L[1]), std::string("Deutsch"));
            QVERIFY(d.I_L[0]->isVisible() && d.I_L[1]->isVisible());
            // Heights 5 and 25 in one column fall in the top and bottom stripes; the red middle
            // stripe is checked at height 15 in the test of the pages.
            QCOMPARE(Pixel(d.I_L[1], 24, 5), QColor(0, 0, 0));      // black
            QCOMPARE(Pixel(d.I_L[1], 24, 25), QColor(255, 206, 0)); // gold
            QCOMPARE(Pixel(d.I_L[0], 24, 5), QColor(200, 16, 46));  // the cross
            // Two languages fill slots 0 and 1, so slots 2 to 5 stay hidden, and a single page
            // needs neither paging button.
            for (size_t slot = 2; slot < 6; ++slot)
                QVERIFY(!d.L_L[slot]->isVisible() && !d.I_L[slot]->isVisible());
            QVERIFY(!d.Btn_Prev->isVisible());
            QVERIFY(!d.Btn_Next->isVisible());
            QTest::mouseClick(d.Btn_Cancel, Qt::LeftButton);
        });
        // The main window keeps the dialog object after it closes, which is why it can still be
        // asked here.
        QVERIFY(!w->FSoftOptions()->isVisible());
    }

    // Goes through three cases: the question answered no, answered yes but left with Cancel, and
    // answered yes with OK. The language on show and the one kept in the state are checked apart,
    // because Cancel lets them differ.
    void aSwitchChangesEveryWindowAndOnlyOkKeepsIt() {
        auto w = Start();
        // No: nothing changes.
        Choose_Language(*w, "Deutsch", false, false);
        QCOMPARE(boxes_.Texts(),
                 std::vector<std::string>{
                     "Do you want to change the Language from English to Deutsch?"});
        QCOMPARE(Text(w->L_Step[0]), std::string("Step 1"));

        // Windows already shown change with the switch; the others take the
        // language in use at their first showing.
        QVERIFY(w->FNew_Project() != nullptr && w->FParGen() != nullptr);
        // Yes, then Cancel: every window is German for this run only.
        With_Options(*w, [&](TFSoftOptions& d) {
            // The one answer queued so far went to the question above, so this question finds the
            // queue empty and comes out as yes.
            QTest::mouseClick(d.L_L[1], Qt::LeftButton);
            // The words come from the new language at once, while the dialog is still open.
            QCOMPARE(Text(d.L_Sel_Lang), std::string("Gewählte Sprache : Deutsch"));
            QCOMPARE(d.windowTitle(), QString("Software-Optionen"));
            QCOMPARE(lumarsel::test::Caption(d.Btn_Cancel), QString("Abbrechen"));
            QCOMPARE(d.CB_En_Con->text(), QString("Internetverbindung zulassen"));
            QCOMPARE(d.PageControl->tabText(2), QString("Software-Einstellungen"));
            QCOMPARE(Text(d.L_Page_Lang), std::string("Seite 1 / 1"));
            QTest::mouseClick(d.Btn_Cancel, Qt::LeftButton);
        });
        // Cancel has closed the dialog, yet the switch stays on show; what Cancel holds back is
        // the name in the state and in the settings.
        QCOMPARE(Text(w->L_Step[0]), std::string("Schritt 1"));
        QCOMPARE(Text(w->L_Name_Conf), std::string("Keine Konfiguration geöffnet "));
        QCOMPARE(lumarsel::test::Caption(w->Btn_Prm_Gen), QString("Kommunikation einstellen"));
        QCOMPARE(w->Btn_Opz->toolTip(), QString("Optionen"));
        QCOMPARE(w->FNew_Project()->windowTitle(), QString("Neue Konfiguration anlegen"));
        QCOMPARE(w->FNew_Project()->Btn_OK->toolTip(),
                 QString("Den Namen der neuen Konfiguration bestätigen"));
        // Unlike the two windows fetched before the switch, this one is first asked for after it.
        QCOMPARE(w->FOpenConf()->windowTitle(), QString("Konfiguration öffnen"));
        QCOMPARE(lumarsel::test::Caption(w->FOpenConf()->Btn_Cancel), QString("Abbrechen"));
        QCOMPARE(w->FParGen()->windowTitle(), QString("Kommunikation einstellen"));
        // Fixed texts stay.
        QCOMPARE(lumarsel::test::Caption(w->Btn_SDO_Server_CANopen), QString("Set SDO Server"));
        QCOMPARE(w->windowTitle(), QString(TFLumarseleFirmWare::Caption));
        // Messages follow at once.
        boxes_.Clear();
        // No configuration is open, so this button answers with an error, which serves to show the
        // language of the messages.
        QTest::mouseClick(w->Btn_Prm_Gen, Qt::LeftButton);
        QCOMPARE(boxes_.Last(), std::string("Fehler! Projekt ungültig"));
        // Still English while the windows are German.
        QCOMPARE(w->State().Language_Name, std::string("English"));
        // The option dialog opened again shows the language of the program.
        With_Options(*w, [&](TFSoftOptions& d) {
            // German words with the name English: the words come from the texts in use, the name
            // from the state.
            QCOMPARE(Text(d.L_Sel_Lang), std::string("Gewählte Sprache : English"));
            d.reject();
        });
        w->close();
        QCOMPARE(Saved_Language(), std::string("English"));

        // The next start is English again; this time the switch is confirmed.
        w = Start();
        QCOMPARE(Text(w->L_Step[0]), std::string("Step 1"));
        Choose_Language(*w, "Deutsch", true, true);
        // The state holds the file name German, although Deutsch was the name clicked.
        QCOMPARE(w->State().Language_Name, std::string("German"));
        QCOMPARE(Saved_Language(), std::string("German")); // saved at OK
        w->close();
        // The new window is built before the assignment destroys the old one, so what it should
        // read must already be on disk; the check after OK above has shown that it is.
        w = Start();
        QCOMPARE(Text(w->L_Step[0]), std::string("Schritt 1"));
        QCOMPARE(w->FOpenConf()->windowTitle(), QString("Konfiguration öffnen"));

        // And back.
        boxes_.Clear();
        Choose_Language(*w, "English", true, true);
        // The question is asked in the language being left, here German.
        QCOMPARE(boxes_.Texts(),
                 std::vector<std::string>{
                     "Soll die Sprache von Deutsch auf English umgestellt werden?"});
        QCOMPARE(Text(w->L_Step[0]), std::string("Step 1"));
        QCOMPARE(w->FParGen()->windowTitle(), QString("Set Communication"));
        QCOMPARE(Saved_Language(), std::string("English"));
    }

    // The language names are reached by Tab, moved over with the arrow keys
    // and chosen with Space or Enter; the buttons keep their Alt+letters
    // through the switch.
    void aLanguageIsChosenWithTheKeyboard() {
        auto w = Start();
        With_Options(*w, [&](TFSoftOptions& d) {
            // Keyboard focus needs an active window; without it focusWidget could not be relied on
            // below.
            QVERIFY(lumarsel::test::Activate(&d));
            d.PageControl->tabBar()->setFocus();
            QString missing;
            // The tour writes what it did not reach into missing, which then becomes the failure
            // message.
            QVERIFY2(lumarsel::test::Tour_Reaches_Every_Control(&d, &missing), qPrintable(missing));
            // The tour has moved the focus, so the start is set again before the single Tab.
            d.PageControl->tabBar()->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), d.L_L[0]);
            // The focused name shows a frame.
            QCOMPARE(d.L_L[0]->frameShape(), QFrame::Box);
            QCOMPARE(d.L_L[1]->frameShape(), QFrame::NoFrame);
            QTest::keyClick(d.L_L[0], Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), d.L_L[1]);
            QTest::keyClick(d.L_L[1], Qt::Key_Down); // round to the first
            QCOMPARE(QApplication::focusWidget(), d.L_L[0]);
            // Up from the first name goes round to the last one in use. With two languages that is
            // slot 1, which gets the next keys.
            QTest::keyClick(d.L_L[0], Qt::Key_Up);
            // Used in order: Space gets no and leaves English, Return gets yes and switches. Space
            // is thus shown to ask, as the count of two at the end confirms.
            boxes_.answers = {false, true};
            QTest::keyClick(d.L_L[1], Qt::Key_Space);
            QCOMPARE(Text(d.L_Sel_Lang), std::string("Selected Language : English"));
            QTest::keyClick(d.L_L[1], Qt::Key_Return);
            QCOMPARE(Text(d.L_Sel_Lang), std::string("Gewählte Sprache : Deutsch"));
            // Checked after the switch, so these are the German texts. Prev and Next are hidden
            // with a single page but must have their letter all the same.
            for (QPushButton* button : {d.Btn_OK, d.Btn_Cancel, d.Btn_Prev, d.Btn_Next})
                QVERIFY2(!QKeySequence::mnemonic(button->text()).isEmpty(),
                         qPrintable(button->text()));
            QCOMPARE(lumarsel::test::Caption(d.Btn_Cancel), QString("Abbrechen"));
            // Alt+O presses OK in German too. The wait below gives the event loop time to close
            // the dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
            QTRY_VERIFY(!d.isVisible());
        });
        // One question for Space and one for Return; the arrow keys and Alt+O asked nothing.
        QCOMPARE(boxes_.shown.size(), size_t(2));
        QCOMPARE(w->State().Language_Name, std::string("German"));
    }

    // Qt's own texts (standard buttons, the file dialogs) follow the
    // language too, and message box titles come from the catalogue.
    void qtsOwnTextsFollowTheLanguage() {
        fs::create_directories(dir_->path() / "PROJECTS" / "Plant" / "bin");
        // Written before the start, which reads it. The language is given by its file name, and
        // the last project matches the folder made above.
        Write_Text(dir_->path() / "Lumarsel.xml",
                   "<Conf_Settings><lastproj><projectname>Plant</projectname></lastproj>"
                   "<lastlang><language>German</language></lastlang>"
                   "</Conf_Settings>");
        auto w = Start();
        QCOMPARE(w->State().Language_Name, std::string("German"));
        // The recording boxes have no buttons, so real ones are needed to see Qt's own texts.
        // Declared after w, this object is destroyed first and does not outlive the catalogue it
        // points to.
        QtMessageBoxes real;
        real.Use_Catalogue(&w->Catalogue());
        QStringList seen;
        lumarsel::test::With_Modal([&] { real.Question("?"); },
                                   [&](QDialog* d) {
                                       auto* box = qobject_cast<QMessageBox*>(d);
                                       QVERIFY(box != nullptr);
                                       // The texts are collected before the click on No, which
                                       // ends the box.
                                       seen << box->windowTitle()
                                            << box->button(QMessageBox::Yes)->text()
                                            << box->button(QMessageBox::No)->text();
                                       box->button(QMessageBox::No)->click();
                                   });
        // The title comes from the program's catalogue, the button texts from Qt's translation, so
        // both sources are checked at once.
        QCOMPARE(seen, QStringList({"Bestätigen", "&Ja", "&Nein"}));
        QString save;
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_CANopen_EDS, Qt::LeftButton); },
                                   [&](QDialog* d) {
                                       auto* buttons = d->findChild<QDialogButtonBox*>();
                                       QVERIFY(buttons != nullptr);
                                       save = lumarsel::test::Caption(buttons->buttons().front());
                                       // Rejected, so no file is saved; only the text of the
                                       // button was wanted.
                                       d->reject();
                                   });
        QCOMPARE(save, QString("Speichern"));

        // Back to English: Qt's texts too.
        Choose_Language(*w, "English", true, true);
        // Without this the three German texts would stay in front and the list would hold five
        // entries instead of two.
        seen.clear();
        lumarsel::test::With_Modal([&] { real.Question("?"); },
                                   [&](QDialog* d) {
                                       auto* box = qobject_cast<QMessageBox*>(d);
                                       seen << box->windowTitle()
                                            << box->button(QMessageBox::Yes)->text();
                                       box->button(QMessageBox::No)->click();
                                   });
        QCOMPARE(seen, QStringList({"Confirm", "&Yes"}));
    }

    // Seven usable languages at six to a page give two pages. Eight files are written, but the one
    // that is write-protected is not listed.
    void pagesOfSevenLanguagesAndTheirFlags() {
        // Made before the start, so the folder is not empty and the shipped languages are not
        // installed in it.
        fs::create_directories(Language_Dir());
        // The names mix upper and lower case and are out of order on purpose, since the list must
        // sort them without regard to case.
        for (const char* name : {"Gamma", "alpha", "Beta", "delta", "Eps", "zeta", "Omega"})
            Write_Text(Language_Dir() / (std::string(name) + ".lng"), "STR0001 = 1\n");
        Write_Text(Language_Dir() / "Frozen.lng", "STR0001 = 1\n");
        // Without write permission the file is left out. Listed, Frozen would stand between Eps
        // and Gamma and push Omega to the second page.
        fs::permissions(Language_Dir() / "Frozen.lng", fs::perms::owner_write,
                        fs::perm_options::remove);
        // Three cases for the flags: Beta has a real picture, alpha a file that is no picture, and
        // the others no file at all.
        Write_Text(Language_Dir() / "Beta.bmp", Flag_Bitmap(Flag::German));
        Write_Text(Language_Dir() / "alpha.bmp", "not a picture");
        auto w = Start();
        QVERIFY(!fs::exists(Language_Dir() / "English.lng")); // the folder had languages

        With_Options(*w, [&](TFSoftOptions& d) {
            // A sort by character codes would put Beta, Eps, Gamma and Omega before alpha.
            const char* page1[] = {"alpha", "Beta", "delta", "Eps", "Gamma", "Omega"};
            for (size_t i = 0; i < 6; ++i) {
                QCOMPARE(Text(d.L_L[i]), std::string(page1[i]));
                QVERIFY(d.L_L[i]->isVisible());
            }
            QVERIFY(d.I_L[1]->isVisible());
            QVERIFY(!d.I_L[0]->isVisible()); // not a picture and no default flag
            QVERIFY(!d.I_L[2]->isVisible());
            QCOMPARE(Text(d.L_Page_Lang), std::string("Page 1 / 2"));
            QVERIFY(!d.Btn_Prev->isVisible());
            QVERIFY(d.Btn_Next->isVisible());

            QTest::mouseClick(d.Btn_Next, Qt::LeftButton);
            // The seventh language takes slot 0 of page 2; the slots left over from page 1 must be
            // hidden again.
            QCOMPARE(Text(d.L_L[0]), std::string("zeta"));
            QVERIFY(d.L_L[0]->isVisible());
            for (size_t i = 1; i < 6; ++i)
                QVERIFY(!d.L_L[i]->isVisible());
            QCOMPARE(Text(d.L_Page_Lang), std::string("Page 2 / 2"));
            QVERIFY(d.Btn_Prev->isVisible());
            QVERIFY(!d.Btn_Next->isVisible());

            // A switch made on page 2 names the language of that page.
            QTest::mouseClick(d.L_L[0], Qt::LeftButton);
            QCOMPARE(boxes_.Last(),
                     std::string("Do you want to change the Language from English to zeta?"));
            // zeta.lng has a single entry, so the other texts stay English and only the name
            // changes. The page must not jump back to 1 with the switch.
            QCOMPARE(Text(d.L_Sel_Lang), std::string("Selected Language : zeta"));
            QCOMPARE(Text(d.L_Page_Lang), std::string("Page 2 / 2"));

            QTest::mouseClick(d.Btn_Prev, Qt::LeftButton);
            QCOMPARE(Text(d.L_L[0]), std::string("alpha"));
            d.reject();
        });

        // With a default flag, the broken and the missing pictures use it.
        Write_Text(Language_Dir() / "DefaultFlag.bmp", Flag_Bitmap(Flag::Default));
        With_Options(*w, [&](TFSoftOptions& d) {
            QVERIFY(d.I_L[0]->isVisible());
            QVERIFY(d.I_L[2]->isVisible());
            QCOMPARE(Pixel(d.I_L[0], 3, 3), QColor(206, 212, 218));
            // Beta keeps its own flag: this is the red middle stripe, not the grey of the default
            // one.
            QCOMPARE(Pixel(d.I_L[1], 24, 15), QColor(221, 0, 0));
            d.reject();
        });
    }

    void aMissingLanguageFolderShowsNoLanguage() {
        auto w = Start();
        // Windows may refuse to remove the folder while the files just
        // installed are still being flushed to the disk.
        QTRY_VERIFY([&] {
            // The overload with an error code does not throw, so a failed removal is simply tried
            // again by QTRY_VERIFY. A folder already gone is no error and ends the wait.
            std::error_code ec;
            fs::remove_all(Language_Dir(), ec);
            return !ec;
        }());
        With_Options(*w, [&](TFSoftOptions& d) {
            for (size_t i = 0; i < 6; ++i)
                QVERIFY(!d.L_L[i]->isVisible() && !d.I_L[i]->isVisible());
            // No languages make 0 pages, while the page number stays at 1. Next is shown, and
            // clicking it leaves the page as it is.
            QCOMPARE(Text(d.L_Page_Lang), std::string("Page 1 / 0"));
            QVERIFY(!d.Btn_Prev->isVisible());
            QVERIFY(d.Btn_Next->isVisible());
            QTest::mouseClick(d.Btn_Next, Qt::LeftButton);
            QCOMPARE(Text(d.L_Page_Lang), std::string("Page 1 / 0"));
            QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
        });
        QCOMPARE(w->State().Language_Name, std::string("English"));
        QCOMPARE(Text(w->L_Step[0]), std::string("Step 1"));
    }

    void aLanguageFileDeletedBeforeTheClickFallsBackToEnglish() {
        auto w = Start();
        With_Options(*w, [&](TFSoftOptions& d) {
            // Deleted once the dialog has listed the languages, so Deutsch can still be clicked.
            fs::remove(Language_Dir() / "German.lng");
            QTest::mouseClick(d.L_L[1], Qt::LeftButton);
            QCOMPARE(Text(d.L_Sel_Lang), std::string("Selected Language : Deutsch"));
            QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
        });
        QCOMPARE(Text(w->L_Step[0]), std::string("Step 1"));
        // The choice is kept by OK even though its file is gone and the texts on show are English.
        QCOMPARE(w->State().Language_Name, std::string("German"));
    }

    // The marks build on one another: the internet mark enables the update mark, and both together
    // enable the manual check and let the timer run after OK.
    void internetOptionsAndTheTimerRule() {
        auto w = Start();
        With_Options(*w, [&](TFSoftOptions& d) {
            // A fresh folder has no settings, so both marks start off.
            QVERIFY(!d.CB_En_Con->isChecked());
            QVERIFY(!d.CB_Update->isEnabled());
            QVERIFY(!d.Btn_Check_Update->isEnabled());
            QTest::mouseClick(d.CB_En_Con, Qt::LeftButton);
            QVERIFY(d.CB_Update->isEnabled());
            QVERIFY(!d.Btn_Check_Update->isEnabled());
            QTest::mouseClick(d.CB_Update, Qt::LeftButton);
            QVERIFY(d.Btn_Check_Update->isEnabled());
            QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
        });
        QVERIFY(w->Timer_Update->isActive());

        // Unticking the internet keeps the update mark but stops the timer.
        With_Options(*w, [&](TFSoftOptions& d) {
            QVERIFY(d.CB_En_Con->isChecked() && d.CB_Update->isChecked());
            QTest::mouseClick(d.CB_En_Con, Qt::LeftButton);
            QVERIFY(!d.CB_Update->isEnabled());
            QVERIFY(d.CB_Update->isChecked());
            QVERIFY(!d.Btn_Check_Update->isEnabled());
            QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
        });
        QVERIFY(!w->Timer_Update->isActive());
        QVERIFY(!w->State().Enable_Internet);
        QVERIFY(w->State().Enable_Update);
        // Read back from disk, to show that the update mark is saved as set although the internet
        // is off.
        ProgramState saved;
        saved.Exe_Dir = dir_->path();
        Read_Settings(saved);
        QVERIFY(!saved.Enable_Internet);
        QVERIFY(saved.Enable_Update);

        // Cancel keeps nothing of the marks and does not touch the timer.
        With_Options(*w, [&](TFSoftOptions& d) {
            // The update mark is still set, so with OK this click would start the timer; that it
            // stays stopped shows that Cancel dropped the mark.
            QTest::mouseClick(d.CB_En_Con, Qt::LeftButton);
            QTest::mouseClick(d.CB_Soft_Set_Jump_Table, Qt::LeftButton);
            QTest::mouseClick(d.Btn_Cancel, Qt::LeftButton);
        });
        QVERIFY(!w->Timer_Update->isActive());
        QVERIFY(!w->State().Enable_Internet);
        QVERIFY(!w->State().Enable_Jump_Field_Tables);
        // Opened again, the dialog must take its marks from the state and not show those left from
        // the cancelled visit.
        With_Options(*w, [&](TFSoftOptions& d) {
            QVERIFY(!d.CB_En_Con->isChecked());
            QVERIFY(!d.CB_Soft_Set_Jump_Table->isChecked());
            d.reject();
        });
    }

    // Builds the dialog on a state of its own, with the check and the opening of pages replaced,
    // so neither the network nor a browser is used. It is shown without being modal, so the test
    // can go on clicking in plain sequence.
    void manualCheckShowsALinkOrNoUpdate() {
        ProgramState state;
        state.Language_Dir = dir_->path();
        state.Enable_Internet = state.Enable_Update = true;
        state.Web_Site = "http://127.0.0.1:9";
        MessageCatalogue catalogue;
        // Supplies the English texts without a language file; the temporary folder has none.
        catalogue.Fill_Default_Language();
        AppContext context{state, catalogue, boxes_};
        std::vector<std::string> opened;
        context.Open_Url = [&](const std::string& url) { opened.push_back(url); };
        TFSoftOptions d(
            context, [](const std::string&) {}, nullptr);
        bool newer = true;
        int checks = 0;
        // Captures newer by reference, so the test can change the result between two clicks.
        d.Check_Version = [&] {
            ++checks;
            return newer;
        };
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // A control on a tab that is not in front counts as not visible, so the checks of the link
        // need this page shown first.
        d.PageControl->setCurrentWidget(d.TS_Con_Options);
        QVERIFY(!d.LL_Check_Update->isVisible());

        QTest::mouseClick(d.Btn_Check_Update, Qt::LeftButton);
        QCOMPARE(checks, 1);
        QVERIFY(d.LL_Check_Update->isVisible());
        QVERIFY(d.LL_Check_Update->text().contains(
            "New Version Available. Click Here for more Details"));
        QTest::mouseClick(d.LL_Check_Update, Qt::LeftButton, {},
                          d.LL_Check_Update->rect().center());
        // Comparing the whole list also shows that the page was opened once only.
        QCOMPARE(opened, std::vector<std::string>{Download_Page_Url("http://127.0.0.1:9")});

        newer = false;
        QTest::mouseClick(d.Btn_Check_Update, Qt::LeftButton);
        QCOMPARE(d.LL_Check_Update->text(), QString("No Update Available"));
        // The label served as a link before; plain text shows that no link remains in it.
        QCOMPARE(d.LL_Check_Update->textFormat(), Qt::PlainText);

        // Hidden again at the next showing.
        d.hide();
        d.show();
        QVERIFY(!d.LL_Check_Update->isVisible());
    }

    // Each option is set on and then off through the dialog, and its effect is observed in the
    // table of an editor opened afterwards.
    void tableOptionsTakeEffectInTheMapEditors() {
        auto w = Start();
        // The editor needs an open configuration, so one is created first.
        lumarsel::test::With_Modal([&] { QTest::mouseClick(w->Btn_New, Qt::LeftButton); },
                                   [&](QDialog*) {
                                       QTest::keyClicks(w->FNew_Project()->E_New_Proj, "Plant");
                                       QTest::mouseClick(w->FNew_Project()->Btn_OK, Qt::LeftButton);
                                   });
        QVERIFY(w->State().Configuration_Open());

        for (const bool on : {true, false}) {
            With_Options(*w, [&](TFSoftOptions& d) {
                // Clicks only if the mark differs, so the loop does not depend on how the options
                // stood before.
                if (d.CB_Soft_Set_Jump_Table->isChecked() != on)
                    QTest::mouseClick(d.CB_Soft_Set_Jump_Table, Qt::LeftButton);
                if (d.CB_DoubleClick_Auto_Size->isChecked() != on)
                    QTest::mouseClick(d.CB_DoubleClick_Auto_Size, Qt::LeftButton);
                QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
            });
            // No cell has column -1, so a lambda that never reached the reading cannot pass for
            // the off case, which expects 0.
            int column_after_enter = -1;
            int width_before = 0;
            int width_after = 0;
            lumarsel::test::With_Modal(
                [&] { QTest::mouseClick(w->Btn_SDO_Server_CANopen, Qt::LeftButton); },
                [&](QDialog*) {
                    QTableView* grid = w->FSet_SDO_Server_Access()->sga;
                    grid->setCurrentIndex(grid->model()->index(0, 0));
                    QTest::keyClick(grid, Qt::Key_Return);
                    // Lets pending events run first, so that a jump that is carried out late still
                    // counts.
                    QCoreApplication::processEvents();
                    column_after_enter = grid->currentIndex().column();
                    QHeaderView* titles = grid->horizontalHeader();
                    width_before = grid->columnWidth(7);
                    // The middle of the title, in the coordinates of the viewport: a title
                    // starting at 420 and 60 wide is hit at 450. Near its edge Qt's own double
                    // click for resizing would answer instead.
                    const QPoint centre(titles->sectionViewportPosition(7) +
                                            titles->sectionSize(7) / 2,
                                        titles->height() / 2);
                    QTest::mouseDClick(titles->viewport(), Qt::LeftButton, {}, centre);
                    width_after = grid->columnWidth(7);
                    w->FSet_SDO_Server_Access()->reject();
                });
            // Return moves from column 0 to 1 when the jump is on and stays in column 0 when it is
            // off.
            QCOMPARE(column_after_enter, on ? 1 : 0);
            // Compares two truths: with the option on the width must change, with it off it must
            // not.
            QCOMPARE(width_after != width_before, on);
        }
    }

    // The same expected texts serve both passes, so none of them may follow the language.
    void theAboutBoxShowsTheProgramInEveryLanguage() {
        auto w = Start();
        for (const char* language : {"English", "German"}) {
            if (std::string(language) == "German") Choose_Language(*w, "Deutsch", true, true);
            QString caption;
            lumarsel::test::With_Modal(
                [&] { QTest::mouseClick(w->Btn_Info, Qt::LeftButton); },
                [&](QDialog* d) {
                    // Copied out of the lambda, since it is compared after the box has closed.
                    caption = d->windowTitle();
                    TFAbout& about = *w->FAbout();
                    QCOMPARE(about.size(), QSize(425, 148));
                    QCOMPARE(Text(about.Label1), std::string("Software Lumarsel "));
                    QCOMPARE(Text(about.Label2), std::string("DALI / CANopen - Converter"));
                    QCOMPARE(Text(about.Label6), std::string("Software Code : "));
                    QCOMPARE(Text(about.Label9), std::string("SW40718"));
                    QCOMPARE(Text(about.Label3), std::string("Version :"));
                    QCOMPARE(Text(about.Label10), std::string("1.000"));
                    QCOMPARE(Text(about.Label8), std::string("Document Code :"));
                    QCOMPARE(Text(about.Label12), std::string("MN40718"));
                    QCOMPARE(about.Image2->pixmap().size(), QSize(81, 81));
                    QCOMPARE(about.Label4->pos(), QPoint(316, 131));
                    QTest::mouseClick(about.Btn_OK, Qt::LeftButton);
                });
            QCOMPARE(caption, QString("About..."));
            QVERIFY(!w->FAbout()->isVisible());
        }
    }

    void theAboutBoxLinksToTheHomePage() {
        ProgramState state;
        state.Web_Site = "http://127.0.0.1:9";
        MessageCatalogue catalogue;
        AppContext context{state, catalogue, boxes_};
        std::vector<std::string> opened;
        context.Open_Url = [&](const std::string& url) { opened.push_back(url); };
        TFAbout about(context, nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(about.Image2, Qt::LeftButton);
        QTest::mouseClick(about.Label4, Qt::LeftButton);
        // The code passed here is the one the about box shows. The picture and the label must both
        // lead to this page, so it is expected twice.
        const std::string home = Home_Page_Url("http://127.0.0.1:9", "SW40718");
        QCOMPARE(opened, (std::vector<std::string>{home, home}));
    }
};

// Creates the application object and runs the slots. The moc file is included below because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(SoftOptionsTest)
#include "SoftOptions_window_test.moc"
