#pragma once

#include "live/LiveSession.h"
#include "live/ULiveParts.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <filesystem>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace lumarsel {

class QtArray_Grid;
class Live_Network_Pane;
class Live_Objects_Pane;
class Live_Plot_Pane;
class Live_Trace_Pane;

// The Live window, a window of its own beside the others, that fits the
// screen at every text size: a CANopen monitor of the open configuration's
// bus. It joins the bus through an adapter the computer shows or at an
// address typed, at the configuration's bit rate or one chosen, and shows
// in panes the user sizes: every object of the EDS, read and written by
// SDO; the PDOs going by, decoded by the PDO table, and the data-array map
// with the values seen; every frame in a trace, filtered, paused, saved and
// opened; objects and positions plotted over time; every node heard, with
// a scan and NMT commands. The bus runs on the link's own thread; the
// window takes its events on a timer.
class TFLive : public QDialog, public LanguageWindow {
public:
    TFLive(const AppContext& context, QWidget* parent);
    ~TFLive() override;
    void Set_Lang() override;

    // Reads the open configuration's tables, node ID, bit rate and EDS and
    // shows the window, leaving the others usable; a table that cannot be
    // read is reported and nothing is shown. Already open on the same
    // configuration, it only comes to the front.
    void Show_Configuration();
    // The same without showing the window: false when a file did not read
    // (the message box said why).
    bool Load_Configuration(const ConfigurationFiles& files);
    // Builds the window's view of these tables without showing it; an
    // adapter whose address names no bit rate is opened at `bit_rate`. The
    // objects are those of `objects`, else the communication objects alone.
    void Load(const Configuration_Maps& maps, uint8_t node, uint32_t bit_rate = 0,
              const monitor::Dictionary* objects = nullptr);

    void Connect();
    void Disconnect();
    // Takes the link's events and shows what they changed.
    void Take_Events();
    // One turn of the bus with these events, as the link's come (a trace
    // played, a benchmark).
    void Apply_Events(const std::vector<Live_Event>& events);
    // Lists the adapters this computer shows now in the bus field's list.
    void Find_Interfaces();
    void Select_Position(size_t position);
    const Live_Session* Session() const { return session_.get(); }
    monitor::Monitor* Monitor() { return monitor_.get(); }

    // Where the serial ports are looked for (List_Serial_Ports): tests
    // give a folder of their own.
    std::string Serial_Root;

    QWidget* P_Title;
    QLabel* L_Bus;
    QComboBox* CB_Bus;
    QLineEdit* E_Bus; // the bus field's text
    QPushButton* Btn_Find;
    QLabel* L_Bit_Rate;
    QComboBox* CB_Bit_Rate;
    QPushButton* Btn_Connect;
    QPushButton* Btn_Disconnect;
    QLabel* L_Connection;
    QLabel* L_Node;
    QLabel* L_State;
    QSplitter* Split_Main;   // the upper panes over the lower
    QSplitter* Split_Top;    // objects beside the network
    QSplitter* Split_Bottom; // the trace beside the plot
    QTabWidget* Tabs;        // objects, PDOs, data array
    QTabWidget* Tabs_Network;
    QTabWidget* Tabs_Trace;
    QTabWidget* Tabs_Plot;
    Live_Objects_Pane* Pane_Objects;
    Live_Network_Pane* Pane_Network;
    Live_Trace_Pane* Pane_Trace;
    Live_Plot_Pane* Pane_Plot;
    QTableWidget* Grid_PDOs;
    QtArray_Grid* Grid_Array;
    QLabel* L_Position;
    QLabel* L_Array_Hint;
    QWidget* P_Button;
    QPushButton* Btn_Close;
    QTimer* Timer_Events;
    QTimer* Timer_Deadline; // the monitor's next moment (a heartbeat due)

protected:
    void done(int result) override;

private:
    QWidget* Make_Connect_Area(QWidget* content);
    QWidget* Make_PDOs_Page();
    QWidget* Make_Array_Page();
    void Fill_Bit_Rates();
    std::string Address_Text() const;
    void Turn(const std::vector<Live_Event>& events);
    void Refresh();
    void Refresh_Connection();
    void Refresh_PDOs();
    void Keep_Layout();
    void Restore_Layout();
    void Fit_To_Screen();

    AppContext context_;
    TitleArea title_{};
    Live_Bus bus_;
    std::unique_ptr<Live_Session> session_;
    std::unique_ptr<monitor::Monitor> monitor_;
    std::unique_ptr<Live_Link> link_;
    std::string address_text_; // of the link, as typed
    uint32_t bit_rate_ = 0;    // the configuration's
    std::string eds_problem_;  // why the EDS gave no objects
    Data_Array_Map map_;
    std::optional<size_t> position_;
    // The configuration whose tables are shown, which the main window may
    // have left for another one meanwhile.
    std::filesystem::path shown_folder_;
    std::string shown_name_;
};

} // namespace lumarsel
