/*
 * Shows a fixed-size window with the program's identity and opens the maker's home page when the
 * logo or the link text is clicked. The constructor builds the widgets once and leaves the value
 * labels without text; showEvent runs FormShow, which fills them from the program state on each
 * show. Clicks on the two labels arrive through eventFilter, which passes them to Label4Click.
 */
#include "UAbout.h"

#include "shell/WebSite.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace lumarsel {
namespace {

constexpr int Logo_Size = 81;
const char* const Document_Code = "MN40718";
const char* const Web_Label = "Kestro web site";

QLabel* Make_Text(QWidget* parent, const char* name, int left, int top, const char* text) {
    QLabel* label = Make_Label(parent, name, left, top);
    Set_Label(label, text);
    return label;
}

} // namespace

TFAbout::TFAbout(const AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      context_(context) {
    setObjectName("TFAbout");
    setWindowTitle("About...");
    Apply_Window_Look(this);

    Image2 = Make_Label(this, "Image2", 32, 24);
    Image2->setPixmap(Draw_Logo());
    Image2->resize(Logo_Size, Logo_Size);
    Label1 = Make_Text(this, "Label1", 128, 24, "Software Lumarsel ");
    Label1->setFont(Window_Font(13, true)); // 10 points at 96 dpi
    // The larger bold font needs more room, so the label is sized again after the font is set.
    Label1->adjustSize();
    Label2 = Make_Label(this, "Label2", 128, 39);
    Label6 = Make_Text(this, "Label6", 128, 62, "Software Code : ");
    Label9 = Make_Label(this, "Label9", 240, 62);
    Label3 = Make_Text(this, "Label3", 128, 77, "Version :");
    Label10 = Make_Label(this, "Label10", 240, 77);
    Label8 = Make_Text(this, "Label8", 128, 93, "Document Code :");
    Label12 = Make_Label(this, "Label12", 240, 93);

    Label4 = Make_Text(this, "Label4", 316, 131, Web_Label);
    // The palette is a copy, so the blue takes effect only once it is set back on the label; the
    // font below works the same way.
    QPalette link = Label4->palette();
    link.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(link);
    QFont underlined = Label4->font();
    underlined.setUnderline(true);
    Label4->setFont(underlined);
    Label4->adjustSize();
    // A plain QLabel has no clicked signal, so this window filters the events of both labels.
    for (QLabel* clickable : {Image2, Label4}) {
        clickable->setCursor(Qt::PointingHandCursor);
        clickable->installEventFilter(this);
    }

    Btn_OK = Make_Button(this, "Btn_OK", 32, 115, 81, 22);
    Btn_OK->setText("OK");
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
}

// A rounded blue tile with a white "L" and a lamp glowing above a line that
// stands for the bus: a light controlled over a network.
QPixmap TFAbout::Draw_Logo() {
    QPixmap logo(Logo_Size, Logo_Size);
    // A new pixmap starts with undefined content; clearing it keeps the corners outside the
    // rounded tile transparent.
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, Logo_Size);
    tile.setColorAt(0, QColor(38, 98, 160));
    tile.setColorAt(1, QColor(18, 52, 96));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, Logo_Size - 2, Logo_Size - 2), 14, 14);

    p.setBrush(QColor(255, 214, 64));
    p.drawEllipse(QPointF(56, 26), 11, 11);
    p.setPen(QPen(QColor(255, 214, 64, 150), 2));
    // Eight rays, 45 degrees apart, run from 15 to 19 pixels off the lamp's centre, clear of its
    // radius of 11. Save and restore keep each turn from adding to the one before.
    for (int ray = 0; ray < 8; ++ray) {
        p.save();
        p.translate(56, 26);
        p.rotate(45.0 * ray);
        p.drawLine(QPointF(15, 0), QPointF(19, 0));
        p.restore();
    }

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The two bars of the "L" share their bottom edge: 16 + 44 and 49 + 11 both give 60.
    p.drawRect(16, 16, 11, 44);
    p.drawRect(16, 49, 30, 11);

    p.setPen(QPen(QColor(200, 220, 240), 2));
    p.drawLine(QPointF(12, 69), QPointF(69, 69));
    for (int x : {22, 40, 58})
        p.drawLine(QPointF(x, 69), QPointF(x, 64));
    return logo;
}

void TFAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFAbout::FormShow() {
    Set_Label(Label2, context_.State.SW_Description);
    Set_Label(Label9, context_.State.SW_Code);
    Set_Label(Label10, Program_Version);
    Set_Label(Label12, Document_Code);
    setFixedSize(425, 148);
}

bool TFAbout::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the release of any mouse button, and returning true keeps the label itself from
    // handling the event.
    if (event->type() == QEvent::MouseButtonRelease && (watched == Image2 || watched == Label4)) {
        Label4Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFAbout::Label4Click() {
    context_.Open_Url(Home_Page_Url(context_.State.Web_Site, context_.State.SW_Code));
}

} // namespace lumarsel
