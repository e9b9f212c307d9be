#pragma once

#include "live/LiveSession.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <filesystem>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace lumarsel {

class QtArray_Grid;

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

// The Live window, a window of its own beside the others, that fits the
// screen at every text size: joins a CAN bus through a socketcand server at
// the address the user gives and shows the open configuration's node at work -
// its NMT state with the NMT commands, every object of the SDO server table
// read and written by SDO, the PDOs going by decoded by the PDO table, and
// the data-array map with the values seen. The bus runs on the link's own
// thread; the window only takes its events on a timer.
class TFLive : public QDialog, public LanguageWindow {
public:
    TFLive(const AppContext& context, QWidget* parent);
    ~TFLive() override;
    void Set_Lang() override;

    // Reads the open configuration's tables and node ID and shows the
    // window, leaving the others usable; a table that cannot be read is
    // reported and nothing is shown. Already open on the same
    // configuration, it only comes to the front.
    void Show_Configuration();
    // Builds the window's view of these tables without showing it; an
    // adapter whose address names no bit rate is opened at `bit_rate`.
    void Load(const Configuration_Maps& maps, uint8_t node, uint32_t bit_rate = 0);

    void Connect();
    void Disconnect();
    // Takes the link's events and shows what they changed.
    void Take_Events();
    void Read_Selected();
    void Read_All();
    void Write_Selected();
    void Select_Position(size_t position);
    const Live_Session* Session() const { return session_.get(); }

    QWidget* P_Title;
    QLabel* L_Bus;
    QLineEdit* E_Bus;
    QPushButton* Btn_Connect;
    QPushButton* Btn_Disconnect;
    QLabel* L_Connection;
    QLabel* L_Node;
    QLabel* L_State;
    std::array<QPushButton*, 5>
        Btn_NMT; // start, stop, pre-operational, reset node, reset communication
    QTabWidget* Tabs;
    QTableWidget* Grid_Objects;
    QPushButton* Btn_Read;
    QPushButton* Btn_Read_All;
    QLineEdit* E_Value;
    QPushButton* Btn_Write;
    QCheckBox* CB_Poll;
    QSpinBox* SE_Poll;
    QTableWidget* Grid_PDOs;
    QtArray_Grid* Grid_Array;
    QLabel* L_Position;
    QLabel* L_Array_Hint;
    QWidget* P_Button;
    QPushButton* Btn_Close;
    QTimer* Timer_Events;
    QTimer* Timer_Poll;

protected:
    void done(int result) override;

private:
    QWidget* Make_Objects_Page();
    QWidget* Make_PDOs_Page();
    QWidget* Make_Array_Page();
    void Send_NMT(size_t command);
    void Fill_Objects();
    void Refresh();
    void Refresh_Connection();
    void Refresh_Objects();
    void Refresh_PDOs();
    void Poll();
    std::vector<size_t> Selected_Objects() const;
    void Fit_To_Screen();

    AppContext context_;
    TitleArea title_{};
    std::unique_ptr<Live_Session> session_;
    std::unique_ptr<Live_Link> link_;
    std::string address_text_; // of the link, as typed
    uint32_t bit_rate_ = 0;    // the configuration's
    Data_Array_Map map_;
    std::optional<size_t> position_;
    // The configuration whose tables are shown, which the main window may
    // have left for another one meanwhile.
    std::filesystem::path shown_folder_;
    std::string shown_name_;
};

} // namespace lumarsel
