// The Live window on screens of 1600 x 1000 and 1280 x 720 pixels at the
// desktop's text sizes of 100 to 200 %, in English and German: it opens
// within the screen, can be made smaller still, shows every caption whole,
// holds everything in view where the screen has room for its panes (and
// scrolls where it has not), keeps its width when a long message arrives,
// is toured by Tab through every control, and leaves the main window usable
// while it is open. The offscreen screen takes its dots per inch from a
// configuration file, so the test runs once per text size, as
// tests/gui/TextFit_test does.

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

// The screens, and the largest text size at which each holds the panes
// without scrolling.
struct Fit_Screen {
    int Width, Height;
    double Unscrolled_Up_To;
};
const Fit_Screen Screens[] = {{1600, 1000, 1.25}, {1280, 720, 1.0}};
const Fit_Screen* Current = &Screens[0]; // the screen of the run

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
    LiveFitTest(double scale, int width, int height, double unscrolled)
        : scale_(scale), width_(width), height_(height), unscrolled_(unscrolled) {}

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
        QCOMPARE(screen.height(), qRound(height_ / scale_));
        QCOMPARE(screen.width(), qRound(width_ / scale_));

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
        // Everything is in view without scrolling where the screen has the
        // room (but on wine's stand-in fonts, which measure otherwise).
        auto* content = live->findChild<QScrollArea*>("SB_Content");
        QVERIFY(content != nullptr);
        const bool unscrolled = scale_ <= unscrolled_ && !test::Fonts_Are_Stand_Ins();
        if (unscrolled)
            QVERIFY2(!content->verticalScrollBar()->isVisible() &&
                         !content->horizontalScrollBar()->isVisible(),
                     qPrintable(QString("%1x%2 in %3x%4")
                                    .arg(content->widget()->minimumSizeHint().width())
                                    .arg(content->widget()->minimumSizeHint().height())
                                    .arg(content->viewport()->width())
                                    .arg(content->viewport()->height())));

        // Tab and Shift+Tab reach every control of the window.
        QVERIFY(test::Activate(live));
        live->E_Bus->setFocus();
        QString missing;
        QVERIFY2(test::Tour_Reaches_Every_Control(live, &missing), qPrintable(missing));

        // A lost connection's long message wraps; the window keeps its size
        // and its panes their width.
        const QSize size = live->size();
        const int content_width = content->widget()->minimumSizeHint().width();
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
        QCOMPARE(content->widget()->minimumSizeHint().width(), content_width);
        QVERIFY(live->L_Connection->width() <= content->viewport()->width() ||
                live->L_Connection->width() <= content_width);
        if (unscrolled) QVERIFY(!content->verticalScrollBar()->isVisible());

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
    int width_, height_;
    double unscrolled_;
};

int main(int argc, char* argv[]) {
    int failures = 0;
    for (const auto& screen : Screens) {
        struct On_Screen : LiveFitTest {
            explicit On_Screen(double scale)
                : LiveFitTest(scale, Current->Width, Current->Height, Current->Unscrolled_Up_To) {}
        };
        Current = &screen;
        failures +=
            lumarsel::test::Run_At_Text_Sizes<On_Screen>(argc, argv, screen.Width, screen.Height);
    }
    return failures;
}

#include "Live_fit_test.moc"
