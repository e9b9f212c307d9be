#pragma once

#include "live/ULiveParts.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace lumarsel {

// The trace's frames that pass a filter as rows of a table: a view over
// the monitor's ring that formats only the rows a table shows, and follows
// the ring as it gains frames and forgets the oldest.
class Trace_Model : public QAbstractTableModel {
public:
    static constexpr int Column_Count =
        8; // time, direction, identifier, length, data, node, service, meaning

    explicit Trace_Model(QObject* parent);
    // The trace of `monitor` from its first frame (nullptr: none).
    void Set_Monitor(monitor::Monitor* monitor);
    void Set_Filter(const monitor::Trace_Filter& filter);
    void Set_Headers(const QStringList& headers);
    // The rows the ring gained and lost since the last call.
    void Update();
    // Every row again (the trace cleared or opened).
    void Reset();
    const monitor::Trace_View& View() const { return view_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString Cell(uint64_t number, int column) const;

    monitor::Monitor* monitor_ = nullptr;
    monitor::Trace_View view_;
    int rows_ = 0; // as the table was told
    QStringList headers_;
    // The last frame put in words: a row's cells are asked one by one.
    mutable uint64_t decoded_ = UINT64_MAX;
    mutable monitor::Frame_Decoding decoding_;
};

// Every frame on the bus with its time, direction and meaning, filtered by
// node, service and identifier; paused, cleared, saved and opened as a
// candump log, a Vector ASC or a PCAN TRC file.
class Live_Trace_Pane : public QWidget {
public:
    Live_Trace_Pane(Live_Bus& bus, QWidget* parent);
    void Set_Lang();
    // The monitor changed: every row from its trace.
    void Reload();
    // The frames that came since.
    void Update();

    QLabel* L_Nodes;
    QLineEdit* E_Nodes;
    QLabel* L_Services;
    QLineEdit* E_Services;
    QLabel* L_Ids;
    QLineEdit* E_Ids;
    QCheckBox* CB_Pause;
    QPushButton* Btn_Clear;
    QPushButton* Btn_Save;
    QPushButton* Btn_Open;
    QTableView* View_Trace;
    QLabel* L_Counts;
    Trace_Model* Model;

private:
    void Apply_Filter();
    void Save();
    void Open();
    void Show_Counts();

    Live_Bus& bus_;
    std::string problem_; // a filter that does not read
    std::string opened_;  // what opening a file said, until the bus's frames come
};

} // namespace lumarsel
