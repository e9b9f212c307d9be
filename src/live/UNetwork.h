#pragma once

#include "live/ULiveParts.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace lumarsel {

// Every node heard on the bus: its state, how long ago it was heard, its
// heartbeat period and last emergency, lost at once when its heartbeat is
// late; the scan that asks every node who it is, and NMT commands to the
// chosen node or to all.
class Live_Network_Pane : public QWidget {
public:
    Live_Network_Pane(Live_Bus& bus, QWidget* parent);
    void Set_Lang();
    // Shows the network as the monitor sees it now.
    void Refresh();
    // The node of the chosen row.
    std::optional<uint8_t> Selected_Node() const;

    QTableWidget* Grid_Network;
    QPushButton* Btn_Scan;
    QLabel* L_Scan;
    // Start, stop, pre-operational, reset node, reset communication.
    QComboBox* CB_NMT;
    QPushButton* Btn_NMT;
    QCheckBox* CB_All;

private:
    void Start_Scan();
    void Send_NMT();

    Live_Bus& bus_;
};

} // namespace lumarsel
