// The Live window on a screen 1000 pixels high at the desktop's text sizes
// of 100 to 200 %, in English and German: it opens within the screen, can be
// made smaller still, shows every caption whole, keeps its width when a long
// message arrives, and leaves the main window usable while it is open. The
// offscreen screen takes its dots per inch from a configuration file, so the
// test runs once per text size, as tests/gui/TextFit_test does.

#include "general_parameters/UParGen.h"
#include "gui/GuiTestSupport.h"
#include "live/ULive.h"
#include "localisation/ShippedLanguages.h"
#include "main_window/ULumarseleFirmWare.h"
#include "support/CanBusServer.h"
#include "support/Files.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <memory>

using namespace lumarsel;
namespace fs = std::filesystem;

namespace {

constexpr int Screen_Width = 1600, Screen_Height = 1000;

// Captions cut by their control, or cut with "...".
QStringList Cut_Captions(QWidget* window) {
    QStringList cut;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty()) continue;
        const QString caption = test::Caption(button);
        int needed = button->fontMetrics().horizontalAdvance(caption) + 8;
        if (qobject_cast<QCheckBox*>(button)) needed = button->sizeHint().width();
        if (needed > button->width() || caption.endsWith("..."))
            cut << QString("%1 \"%2\" (%3 > %4)")
                       .arg(button->objectName(), caption)
                       .arg(needed)
                       .arg(button->width());
    }
    return cut;
}

QString Rect_Text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class LiveFitTest : public QObject {
    Q_OBJECT

public:
    explicit LiveFitTest(double scale) : scale_(scale) {}

private slots:
    void fits_the_screen_and_leaves_the_main_window_usable_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("German") << "German";
    }
    void fits_the_screen_and_leaves_the_main_window_usable() {
        QFETCH(QString, language);
        QCOMPARE(QApplication::primaryScreen()->devicePixelRatio(), scale_);
        const QRect screen = QApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.height(), qRound(Screen_Height / scale_));

        test::TempDir dir;
        fs::create_directories(dir.path() / "PROJECTS" / "Hall" / "bin");
        Install_Shipped_Languages(dir.path() / "LANGUAGE");
        test::Write_Text(dir.path() / "Lumarsel.xml",
                         "<Conf_Settings><lastproj><projectname>Hall</projectname></lastproj>"
                         "<lastlang><language>" +
                             language.toStdString() + "</language></lastlang></Conf_Settings>");
        test::RecordingMessageBoxes boxes;
        TFLumarseleFirmWare main(dir.path(), boxes);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // A modal window would hold the test here: it is closed and noted.
        bool modal = false;
        QTimer::singleShot(0, [&] {
            if (QApplication::activeModalWidget() != main.FLive()) return;
            modal = true;
            main.FLive()->reject();
        });
        QTest::mouseClick(main.Btn_Live, Qt::LeftButton);
        TFLive* live = main.FLive();
        QVERIFY(!modal);
        QVERIFY(QTest::qWaitForWindowExposed(live));
        QVERIFY(boxes.shown.empty());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        const QString where = Rect_Text(live->frameGeometry()) + " on " + Rect_Text(screen);
        QVERIFY2(screen.contains(live->frameGeometry()), qPrintable(where));
        const QSize smallest = live->minimumSizeHint().expandedTo(live->minimumSize());
        QVERIFY2(smallest.height() <= screen.height() / 2 && smallest.width() <= screen.width(),
                 qPrintable(QString("%1x%2").arg(smallest.width()).arg(smallest.height())));
        const QStringList cut = Cut_Captions(live);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
        // Everything is in view without scrolling (but on wine's stand-in
        // fonts, which measure otherwise).
        auto* content = live->findChild<QScrollArea*>("SB_Content");
        QVERIFY(content != nullptr);
        if (!test::Fonts_Are_Stand_Ins())
            QVERIFY(!content->verticalScrollBar()->isVisible() &&
                    !content->horizontalScrollBar()->isVisible());

        // A lost connection's long message wraps; the window keeps its size.
        const QSize size = live->size();
        uint16_t port = 0;
        {
            test::CanBusServer bus(LUMARSEL_CANBUS);
            port = bus.Port();
        }
        const QString bus_name(60, 'b');
        live->E_Bus->setText(QString("127.0.0.1:%1/%2").arg(port).arg(bus_name));
        QTest::mouseClick(live->Btn_Connect, Qt::LeftButton);
        // Nothing listens: the message of the lost connection names the bus.
        QTRY_VERIFY_WITH_TIMEOUT(live->L_Connection->text().contains(bus_name), 5000);
        QCoreApplication::processEvents();
        QCOMPARE(live->size(), size);
        QVERIFY(live->L_Connection->width() <= live->width());
        if (!test::Fonts_Are_Stand_Ins()) QVERIFY(!content->verticalScrollBar()->isVisible());

        // Live again while it is open: to the front, still connecting.
        QTest::mouseClick(main.Btn_Live, Qt::LeftButton);
        QVERIFY(live->isVisible());
        QVERIFY(live->Btn_Disconnect->isEnabled());

        // The main window's steps go on working while the Live window is open.
        bool opened = false;
        test::With_Modal([&] { QTest::mouseClick(main.Btn_Prm_Gen, Qt::LeftButton); },
                         [&](QDialog* dialog) {
                             opened = dialog == main.FParGen();
                             dialog->reject();
                         });
        QVERIFY(opened);
        QVERIFY(live->isVisible());
        QTest::mouseClick(live->Btn_Close, Qt::LeftButton);
        QVERIFY(!live->isVisible());
        QVERIFY(!live->Btn_Disconnect->isEnabled());
    }

private:
    double scale_;
};

int main(int argc, char* argv[]) {
    return lumarsel::test::Run_At_Text_Sizes<LiveFitTest>(argc, argv, Screen_Width, Screen_Height);
}

#include "Live_fit_test.moc"
