#pragma once

#include "canopen_maps/MapEditor.h"
#include "canopen_maps/MapTables.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <array>

class QTabWidget;
class QTableView;

namespace lumarsel {

class QtGridModel;
class TFData_Array_Map;

// The mapping-table editor: a modal dialog with two pages, one grid each,
// that loads its table file at every showing, checks the whole table on OK
// and rewrites the file. One class serves the three map tables; the table
// description gives its size, captions, columns and file.
class TFMapping_Table_Editor : public QDialog, public LanguageWindow {
    Q_OBJECT
public:
    // The editor loads and saves the table's file of the open configuration
    // (Configuration_Tables).
    TFMapping_Table_Editor(const TableDesc& table, const AppContext& context, QWidget* parent);
    ~TFMapping_Table_Editor() override;
    void Set_Lang() override;

    const MapEditor& Editor() const { return editor_; }
    // Leaving without OK (Cancel, Escape, the close box) asks first when
    // something was changed.
    void reject() override;

    QWidget* P_Title;
    QTabWidget* PageControl1;
    QTableView* sga;
    QTableView* sgb;
    QWidget* P_Button;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    QPushButton* Btn_DelRow;
    QPushButton* Btn_InsRow;
    QPushButton* Btn_CopyRow;
    QPushButton* Btn_PasteRow;
    QPushButton* Btn_Data_Array_Map;
    TFData_Array_Map* FData_Array_Map;
    QPushButton* Btn_Export_Csv;
    QPushButton* Btn_Import_Csv;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* Make_Grid(int page, const char* name);
    void Attach_Model(int page);
    QPushButton* Make_Row_Button(const char* name, int left, void (MapEditor::*click)());
    void Btn_OKClick();
    void Show_Data_Array_Map();
    void Btn_Export_CsvClick();
    void Btn_Import_CsvClick();
    void DblClickCell(int page, int section);
    bool KeyPress(int page);
    void Copy_Selection(int page);
    void Paste_Clipboard();
    void Show_Step(const std::optional<MapEditor::Cell_Place>& place);
    void Show_Current_Cell(int page);
    void Refresh_Views();

    AppContext context_;
    fs::path ConfigurationFiles::*file_;
    MapEditor editor_;
    TitleArea title_{};
    std::array<QTableView*, 2> grids_{};
    std::array<QtGridModel*, 2> models_{};
};

} // namespace lumarsel
