#pragma once

#include "live/LiveTables.h"
#include "live/ULiveParts.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace lumarsel {

// The objects of the dictionary as rows, those a find text leaves: their
// numbers, name, type and access, and their values as decimal, hexadecimal
// and text, formatted for the rows a table shows.
class Objects_Model : public QAbstractTableModel {
public:
    static constexpr int Column_Count = 9; // index, sub-index, name, type, access, 3 values, age
    explicit Objects_Model(QObject* parent, const AppContext& context);
    void Set_Monitor(monitor::Monitor* monitor);
    void Set_Headers(const QStringList& headers);
    // The rows whose name, mnemonic or index holds `text`, in any case.
    void Set_Find(const std::string& text);
    // The table's rows again, kept or found (a row typed by hand).
    void Refresh_Rows();
    // The values changed.
    void Refresh_Values();
    size_t Object_Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    int Row_Of(size_t object_row) const;
    // The name a row shows: the table's mnemonic, else the dictionary's name.
    std::string Name(size_t object_row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool Found(size_t object_row) const;
    QString Cell(size_t object_row, int column) const;

    AppContext context_;
    monitor::Monitor* monitor_ = nullptr;
    std::string find_;
    std::vector<size_t> rows_; // in the object table
    QStringList headers_;
};

// Every object of the configuration's EDS, read and written by SDO by name
// or by an index typed by hand, polled, and plotted; and frames sent as
// they are: a receive PDO of the converter, or any frame.
class Live_Objects_Pane : public QWidget {
public:
    Live_Objects_Pane(Live_Bus& bus, QWidget* parent);
    void Set_Lang();
    // The monitor changed: its objects, and the configuration's receive PDOs.
    void Reload(const std::vector<Live_Receive_PDO>& receive_pdos);
    // Shows the values that came and what may be done now.
    void Refresh();
    std::vector<size_t> Selected() const; // object rows
    // Asked to plot an object: node, index, sub-index and its name.
    std::function<void(uint8_t, uint16_t, uint8_t, const std::string&)> Plot_Object;

    QLabel* L_Find;
    QLineEdit* E_Find;
    QLabel* L_Object;
    QLineEdit* E_Object;
    QComboBox* CB_Type;
    QTableView* View_Objects;
    Objects_Model* Model;
    QPushButton* Btn_Read;
    QPushButton* Btn_Read_All;
    QLineEdit* E_Value;
    QPushButton* Btn_Write;
    QCheckBox* CB_Poll;
    QSpinBox* SE_Poll;
    QPushButton* Btn_Plot;
    QLabel* L_Frame;
    QComboBox* CB_PDO;
    QLineEdit* E_Frame;
    QPushButton* Btn_Send;
    QTimer* Timer_Poll;

    void Read_Selected();
    void Read_All();
    void Write_Selected();

private:
    void Go_To_Object();
    void Poll();
    void Put_PDO(int item);
    void Send_Frame();
    bool Can_Ask() const;

    Live_Bus& bus_;
    std::vector<Live_Receive_PDO> receive_pdos_;
};

} // namespace lumarsel
