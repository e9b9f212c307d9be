/*
 * Drives the main window's update timer and web links against a loopback HTTP server, so no real
 * site is contacted. Each test starts a window from a freshly written settings file, points its
 * state at the wanted site and forces a timer tick instead of waiting a minute. URLs the window
 * would open are collected in a list, which the tests compare with the expected addresses.
 */
#include "gui/GuiTestSupport.h"
#include "main_window/ULumarseleFirmWare.h"
#include "shell/WebSite.h"
#include "support/Files.h"
#include "support/LoopbackHttpServer.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace lumarsel;
using namespace lumarsel::test;

namespace {

std::string Settings_With(bool internet, bool update) {
    return std::string("<Conf_Settings><lastinternet><enable_internet>") + (internet ? "1" : "0") +
           "</enable_internet><enable_update>" + (update ? "1" : "0") +
           "</enable_update></lastinternet></Conf_Settings>";
}

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    RecordingMessageBoxes boxes_;
    std::vector<std::string> opened_;

    std::unique_ptr<TFLumarseleFirmWare> Start(bool internet, bool update) {
        // The settings must be on disk before the window is constructed, since the tests expect
        // its timer to follow them from the start.
        Write_Text(dir_->path() / "Lumarsel.xml", Settings_With(internet, update));
        auto w = std::make_unique<TFLumarseleFirmWare>(dir_->path(), boxes_);
        // Records the URL instead of opening it; the lambda holds this fixture, which outlives the
        // window local to each test.
        w->Context().Open_Url = [this](const std::string& url) { opened_.push_back(url); };
        w->show();
        return w;
    }

    // Lets the running timer tick now.
    static void Tick_Now(TFLumarseleFirmWare& w) {
        // An interval of 0 makes the active timer fire at the next pass of the event loop. The
        // tick's handler sets 7200000 ms, two hours, so seeing that value again proves the tick
        // was handled.
        QVERIFY(w.Timer_Update->isActive());
        w.Timer_Update->setInterval(0);
        QTRY_COMPARE(w.Timer_Update->interval(), 7200000);
    }

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        boxes_ = RecordingMessageBoxes();
        opened_.clear();
    }
    void cleanup() { dir_.reset(); }

    void timerRunsOnlyWithBothInternetOptions() {
        const struct {
            bool internet, update, running;
        } cases[] = {
            {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
        for (const auto& c : cases) {
            auto w = Start(c.internet, c.update);
            QCOMPARE(w->Timer_Update->isActive(), c.running);
            QCOMPARE(w->Timer_Update->interval(), 60000);
            QVERIFY(!w->LL_Update->isVisible());
        }
        // Applying the rule to a running timer keeps its countdown. A minute's
        // timer keeps whole seconds, so the wait is longer than one.
        auto w = Start(true, true);
        QTest::qWait(2000);
        // After about 2000 ms of the 60000 some 58000 remain; a restarted countdown would be back
        // near 60000 and exceed the limit.
        w->Apply_Update_Timer_Rule();
        QVERIFY(w->Timer_Update->remainingTime() <= 59000);
        w->State().Enable_Internet = false;
        w->Apply_Update_Timer_Rule();
        QVERIFY(!w->Timer_Update->isActive());
    }

    void tickShowsAndHidesTheLinkFromTheWebSite() {
        Loopback_Http_Server site(Loopback_Http_Server::Ok("VER. 1.001"));
        auto w = Start(true, true);
        // Set before the first tick, so the check goes to the loopback server.
        w->State().Web_Site = site.Url();
        Tick_Now(*w);
        QVERIFY(w->LL_Update->isVisible());
        QVERIFY(w->Timer_Update->isActive());
        QVERIFY(
            w->LL_Update->text().contains("New Version Available. Click Here for more Details"));
        QCOMPARE(site.Requests().size(), size_t(1));
        // Position 0 means the request line starts this way, and the closing space rules out
        // further parameters.
        QVERIFY(site.Requests()[0].find("GET /home/download/GetversionSW.asp?nomesw=SW40718 ") ==
                0);

        QTest::mouseClick(w->LL_Update, Qt::LeftButton, {}, w->LL_Update->rect().center());
        QCOMPARE(opened_, std::vector<std::string>{Download_Page_Url(site.Url())});

        // A later check that finds nothing newer hides it again.
        site.Set_Answer(Loopback_Http_Server::Ok("VER. 1.000"));
        QVERIFY(!w->Run_Version_Check());
        QVERIFY(w->LL_Update->isVisible()); // only the timer changes the link
        Tick_Now(*w);
        QVERIFY(!w->LL_Update->isVisible());

        // Switching the internet off stops the checks but leaves a shown link.
        site.Set_Answer(Loopback_Http_Server::Ok("VER. 2.000"));
        QVERIFY(w->Run_Version_Check());
        Tick_Now(*w);
        QVERIFY(w->LL_Update->isVisible());
        w->State().Enable_Internet = false;
        w->Apply_Update_Timer_Rule();
        QVERIFY(!w->Timer_Update->isActive());
        QVERIFY(w->LL_Update->isVisible());
    }

    void webLabelOpensTheHomePage() {
        auto w = Start(false, false);
        // Only the address put together from this base is compared; both options are off, so no
        // timer check runs.
        w->State().Web_Site = "http://127.0.0.1:9";
        QTest::mouseClick(w->L_Kestro, Qt::LeftButton, {}, w->L_Kestro->rect().center());
        QCOMPARE(opened_,
                 std::vector<std::string>{"http://127.0.0.1:9/HOME/default.asp?frompg=SW40718"});
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "UpdateCheck_test.moc"
