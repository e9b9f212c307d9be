// The behaviour every window takes from the shared look: fonts in pixels,
// centring, Enter and accelerator keys on buttons, cut labels, edits that
// show the start of their value.
#include "gui/GuiTestSupport.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace lumarsel;

namespace {

// A dialog built as the program's windows are: the shared look, two
// buttons and a field.
struct Small_Dialog {
    QDialog dialog;
    QPushButton* ok = Make_Button(&dialog, "Btn_OK", 16, 60);
    QPushButton* cancel = Make_Button(&dialog, "Btn_Cancel", 134, 60);
    QLineEdit* field = new QLineEdit(&dialog);
    QSignalSpy ok_clicks{ok, &QPushButton::clicked};
    QSignalSpy cancel_clicks{cancel, &QPushButton::clicked};

    explicit Small_Dialog(const QString& ok_caption = "OK") {
        Apply_Window_Look(&dialog);
        dialog.setFixedSize(260, 100);
        field->setGeometry(16, 16, 200, 21);
        ok->setText(ok_caption);
        cancel->setText("Cancel");
    }
    bool Show() {
        dialog.show();
        return QTest::qWaitForWindowActive(&dialog);
    }
};

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    void fonts_are_in_pixels_and_ignore_the_text_size_setting() {
        // The desktop's text size reaches Qt as the application font.
        const QFont before = QApplication::font();
        QFont large = before;
        large.setPointSizeF(before.pointSizeF() * 2);
        QApplication::setFont(large);
        Small_Dialog d;
        QVERIFY(d.Show());
        QCOMPARE(QFontInfo(d.ok->font()).pixelSize(), 11);
        QCOMPARE(QFontInfo(Window_Font(32)).pixelSize(), 32);
        // The stand-ins chosen where Verdana and Tahoma are missing.
        const QString window_family = QFontInfo(Window_Font()).family();
        QVERIFY2(window_family == "Verdana" || window_family == "DejaVu Sans",
                 qPrintable(window_family));
        const QString grid_family = QFontInfo(Grid_Font()).family();
        QVERIFY2(grid_family == "Tahoma" || grid_family == "DejaVu Sans Condensed",
                 qPrintable(grid_family));
        QApplication::setFont(before);
    }

    void enter_presses_the_focused_button_only() {
        Small_Dialog d;
        QVERIFY(d.Show());
        d.cancel->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(d.cancel_clicks.count(), 1);
        d.ok->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(d.ok_clicks.count(), 1);
        // No button is a default: Enter in a field presses none.
        d.field->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(d.ok_clicks.count(), 1);
        QCOMPARE(d.cancel_clicks.count(), 1);
        QVERIFY(d.dialog.isVisible());
    }

    void buttons_get_distinct_accelerators_from_their_captions() {
        Small_Dialog d;
        auto* copy = Make_Button(&d.dialog, "Btn_Copy", 16, 80);
        copy->setText("Copy Row");
        QSignalSpy copy_clicks(copy, &QPushButton::clicked);
        QVERIFY(d.Show());
        QCOMPARE(d.ok->text(), QString("&OK"));
        QCOMPARE(d.cancel->text(), QString("&Cancel"));
        // C is Cancel's: the next word's initial.
        QCOMPARE(copy->text(), QString("Copy &Row"));
        // An accelerator presses its button as a click does, a moment later.
        QTest::keyClick(d.dialog.windowHandle(), Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(copy_clicks.count(), 1);
        QTest::keyClick(d.dialog.windowHandle(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(d.ok_clicks.count(), 1);
        QCOMPARE(d.cancel_clicks.count(), 0);
    }

    void a_caption_that_marks_its_key_keeps_it() {
        Small_Dialog d("C&onferma");
        QVERIFY(d.Show());
        QCOMPARE(d.ok->text(), QString("C&onferma"));
        QCOMPARE(d.cancel->text(), QString("&Cancel"));
    }

    void windows_open_centred_on_the_screen() {
        Small_Dialog d;
        QVERIFY(d.Show());
        const QRect area = d.dialog.screen()->availableGeometry();
        QVERIFY(qAbs(d.dialog.frameGeometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(d.dialog.frameGeometry().center().y() - area.center().y()) <= 1);
        // Shown again after the user moved it: centred again.
        d.dialog.hide();
        d.dialog.move(area.topLeft());
        d.dialog.show();
        QVERIFY(qAbs(d.dialog.frameGeometry().center().x() - area.center().x()) <= 1);
    }

    void a_long_label_is_cut_and_whole_in_its_tooltip() {
        QWidget window;
        Apply_Window_Look(&window);
        QLabel* label = Make_Label(&window, "L_Long", 16, 16);
        const std::string name(255, 'W');
        Set_Label(label, name, 120);
        QVERIFY(label->text().endsWith("..."));
        QVERIFY(label->width() <= 120);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 120);
        QCOMPARE(label->toolTip(), Q(name));
        Set_Label(label, "Short", 120);
        QCOMPARE(label->text(), QString("Short"));
        QVERIFY(label->toolTip().isEmpty());
    }

    void an_edit_shows_the_start_of_a_long_value() {
        QWidget window;
        Apply_Window_Look(&window);
        auto* edit = new QLineEdit(&window);
        edit->setGeometry(16, 16, 60, 21);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Set_Edit_Text(edit, "1234567890123456789012345678901234567890");
        QCOMPARE(edit->cursorPosition(), 0);
        QVERIFY(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < 10);
    }
};

QTEST_MAIN(WindowLookTest)
#include "WindowLook_test.moc"
