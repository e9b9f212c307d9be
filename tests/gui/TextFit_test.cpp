// Every window at the desktop's text sizes of 100, 125, 150 and 200 %: each
// caption fits its control and no text runs into another control. The text
// size reaches Qt as the screen's logical dots per inch (and may set the
// application font); the windows give their fonts in pixels, so their fixed
// layouts keep their texts. The offscreen screen takes its dots per inch
// from a configuration file, so the test runs once per text size.
#include "editors/USet_PDO_Access.h"
#include "editors/USet_SDO_Client_Access.h"
#include "editors/USet_SDO_Server_Access.h"
#include "general_parameters/UParGen.h"
#include "gui/GuiTestSupport.h"
#include "main_window/ULumarseleFirmWare.h"
#include "main_window/UNew_Project.h"
#include "main_window/UOpenConf.h"
#include "support/Files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace lumarsel;

namespace {

// The width a control's text needs, or 0 for a control without text.
int Needed_Width(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().isEmpty() ? 0 : label->sizeHint().width();
    if (auto* check = qobject_cast<QCheckBox*>(w)) return check->sizeHint().width();
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        const QString caption = test::Caption(button);
        // The button's frame and a little air on each side.
        return caption.isEmpty() ? 0 : button->fontMetrics().horizontalAdvance(caption) + 8;
    }
    return 0;
}

bool Is_Control(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractButton*>(w);
}

// Texts cut by their control or running into a neighbouring control.
QStringList Text_Faults(QWidget* window) {
    QStringList faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible()) continue;
        const int needed = Needed_Width(w);
        if (needed == 0) continue;
        const QString name = w->objectName();
        if (needed > w->width())
            faults << QString("%1 cut (%2 > %3)").arg(name).arg(needed).arg(w->width());
        const QRect text(w->pos(), QSize(std::min(needed, w->width()), w->height()));
        if (!w->parentWidget()->rect().contains(text)) faults << name + " outside its parent";
        for (QWidget* other :
             w->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != w && other->isVisible() && Is_Control(other) &&
                text.intersects(other->geometry()))
                faults << name + " runs into " + other->objectName();
        }
    }
    return faults;
}

} // namespace

class TextFitTest : public QObject {
    Q_OBJECT

public:
    explicit TextFitTest(double scale) : scale_(scale) {}

private slots:
    void texts_fit() {
        if (test::Fonts_Are_Stand_Ins()) QSKIP("wine's stand-in fonts measure otherwise");
        // The text size becomes the device pixel ratio of whole windows.
        QCOMPARE(QApplication::primaryScreen()->devicePixelRatio(), scale_);
        const QFont normal = QApplication::font();
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * scale_);
        QApplication::setFont(font);

        test::TempDir dir;
        std::filesystem::create_directories(dir.path() / "PROJECTS" / "Hall");
        test::Write_Text(dir.path() / "Lumarsel.xml",
                         "<Conf_Settings><lastproj><projectname>Hall</projectname></lastproj>"
                         "</Conf_Settings>");
        test::RecordingMessageBoxes boxes;
        TFLumarseleFirmWare main(dir.path(), boxes);
        const std::vector<QWidget*> windows{&main,
                                            main.FNew_Project(),
                                            main.FOpenConf(),
                                            main.FParGen(),
                                            main.FSet_SDO_Server_Access(),
                                            main.FSet_SDO_Client_Access(),
                                            main.FSet_PDO_Access()};
        for (QWidget* window : windows) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QStringList faults = Text_Faults(window);
            QVERIFY2(faults.isEmpty(), qPrintable(window->objectName() + ": " + faults.join(", ")));
            if (window != &main) window->hide();
        }
        QVERIFY(boxes.shown.empty());
        QApplication::setFont(normal);
    }

private:
    double scale_;
};

int main(int argc, char* argv[]) {
    return lumarsel::test::Run_At_Text_Sizes<TextFitTest>(argc, argv, 1280, 1024);
}

#include "TextFit_test.moc"
