#pragma once

// What the Live window's panes share: the bus they show, their texts and
// the few controls they all build alike.

#include "live/LiveLink.h"
#include "monitor/Monitor.h"
#include "shell/AppContext.h"

#include <QLabel>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QPushButton;
class QTableView;
class QTableWidget;
class QVBoxLayout;

namespace lumarsel {

// Catalogue numbers of the Live window's texts.
namespace Live_Msg {
constexpr int Open_Button = 1630, Open_Hint = 1631, Caption = 1632, Title = 1633;
constexpr int Bus = 1634, Connect = 1635, Connect_Hint = 1636, Disconnect = 1637,
              Disconnect_Hint = 1638;
constexpr int Not_Connected = 1639, Connected = 1640, Lost = 1641, Bad_Address = 1642;
constexpr int Node = 1643, State = 1644, State_Unknown = 1645;
constexpr int NMT_Start = 1646; // then Stop, Pre-operational, Reset node, Reset communication
constexpr int NMT_Hint = 1651;
constexpr int Objects = 1652;
constexpr int Object_Columns = 1653; // Index, Sub-index, Mnemonic, Size, Access, Value, Age
constexpr int Read = 1660, Read_Hint = 1661, Read_All = 1662, Read_All_Hint = 1663;
constexpr int Write = 1664, Write_Hint = 1665, Poll = 1666, Poll_Hint = 1667;
constexpr int PDOs = 1668;
constexpr int COB_ID = 1669, Direction = 1670, From_Converter = 1671, To_Converter = 1672,
              Bytes = 1673, Frames = 1674;
constexpr int Data_Array = 1675, Position_Value = 1676, Position_Unknown = 1677;
constexpr int Not_A_Value = 1678, Close = 1679, Close_Hint = 1680, Failed = 1681, Reading = 1682,
              Choose_Object = 1683, Array_Hint = 1684;
} // namespace Live_Msg

// The texts beyond Live_Msg's. A "|"
// parts one entry: a caption and its hint, or a table's column headers.
namespace Live_Text {
constexpr int Find = 1800;            // caption|hint
constexpr int Bit_Rate = 1801;        // label|hint
constexpr int Configured_Rate = 1802; // %1 kbit/s of the configuration
constexpr int Listening_Only = 1803;  // %1 address
constexpr int Adapter_State = 1804;   // %1 connection, %2 the adapter's state
constexpr int Pane_Titles = 1805;     // trace|plot|network
constexpr int Trace_Columns = 1806;
constexpr int Filter_Labels = 1807; // nodes|services|identifiers
constexpr int Filter_Hint = 1808;
constexpr int Bad_Filter = 1809;      // %1 text, %2 the hint
constexpr int Pause = 1810;           // caption|hint
constexpr int Clear = 1811;           // caption|hint
constexpr int Save_Trace = 1812;      // caption|hint|file dialog filter|%1 of no format
constexpr int Open_Trace = 1813;      // caption|hint
constexpr int No_EDS = 1814;          // %1 why
constexpr int Trace_Counts = 1815;    // %1 shown, %2 kept, %3 seen while paused
constexpr int Trace_Opened = 1816;    // %1 file, %2 frames, %3 lines passed over, %4 the first
constexpr int NMT = 1817;             // caption|hint
constexpr int Plot_Labels = 1818;     // position|bytes|signed
constexpr int Plot_Position = 1819;   // caption|hint
constexpr int Plot_Object = 1820;     // caption|hint
constexpr int Remove_Series = 1821;   // caption|hint
constexpr int Reset_Zoom = 1822;      // caption|hint
constexpr int Save_Plot = 1823;       // caption|hint|file dialog filter
constexpr int Not_A_Plot_Name = 1824; // %1 file
constexpr int Not_Written = 1825;     // %1 value, %2 object, %3 why
constexpr int Plot_Empty = 1826;      // the empty plot's words|the plot's hint
constexpr int Hold_Plot = 1827;       // caption|hint
constexpr int Network_Columns = 1828;
constexpr int Lost = 1829;       // %1 the state last heard
constexpr int Scan = 1830;       // caption|hint
constexpr int Scan_State = 1831; // %1 asked, %2 of, %3 found
constexpr int All_Nodes = 1832;  // caption|hint
constexpr int Choose_Node = 1833;
constexpr int Object_Columns = 1834;
constexpr int Find_Object = 1835;     // label|hint
constexpr int Typed_Object = 1836;    // label|hint
constexpr int Send_Frame = 1837;      // label|caption|hint|the receive PDOs' hint
constexpr int No_Remote = 1838;       // %1 address
constexpr int Not_A_Frame = 1839;     // %1 text
constexpr int Not_An_Object = 1849;   // %1 text
constexpr int Position_Series = 1898; // %1 one position|%1-%2 several
} // namespace Live_Text

// The `part`th part of a catalogue entry parted by "|"; empty beyond its parts.
std::string Part(const MessageCatalogue& catalogue, int index, int part);
QStringList Parts(const MessageCatalogue& catalogue, int index);

// The bus the panes show and act on, which the window owns.
struct Live_Bus {
    explicit Live_Bus(const AppContext& context) : Context(context) {}
    AppContext Context;
    monitor::Monitor* Monitor = nullptr; // once a configuration is loaded
    Live_Link* Link = nullptr;           // while connected
    bool Connected = false;              // the link's connection is made
    uint8_t Node = 0;                    // the configuration's
    std::string Kind;                    // of the transport, while connected: "socketcand"
    // After a pane changed what others show (a trace opened, a scan begun).
    std::function<void()> Changed;
    // Before a trace is opened, which replaces the bus's: the window leaves the bus.
    std::function<void()> Leave;

    // Hands frames to the link, which reports them back as sent.
    void Send(const std::vector<monitor::Can_Frame>& frames) const;
    bool Scanning() const;
};

// A button at least `width` wide that grows with its caption, so that no
// language's caption is cut.
QPushButton* Layout_Button(QWidget* parent, const char* name, int width = 110);
void Set_Button_Text(QAbstractButton* button, const std::string& caption, const std::string& hint);
// Caption and hint from a "caption|hint" entry.
void Set_Button_Parts(QAbstractButton* button, const MessageCatalogue& catalogue, int index);

// A table of rows, read only, in the grids' font; Tab leaves it.
void Style_View(QTableView* view, const char* name);

// Sets a cell's text where it changed, its tip too where `with_tip` (for a
// text longer than its column).
void Set_Cell(QTableWidget* table, int row, int column, const std::string& text,
              bool with_tip = false);

// A pane's column, with narrow margins: at a large text size every pixel
// of height counts.
QVBoxLayout* Page_Column(QWidget* page);

// "0x2000", "0x185".
std::string Hex(uint32_t value, int digits);
// "1.5": seconds with one decimal, never below 0.
std::string Seconds_Text(double seconds);

// A label whose long text breaks into lines at the width it is given rather
// than widening the window. It asks for the height of its lines at its
// present width, not for a height for every width: a scroll area would then
// size the whole window's content by its preferred size, and scroll where
// everything fits at the least.
class Wrapping_Label : public QLabel {
public:
    explicit Wrapping_Label(QWidget* parent);
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int Laid_Out_Width = 60;
};

} // namespace lumarsel
