#pragma once

#include "analysis/DataArrayMap.h"
#include "shell/AppContext.h"
#include "shell/LanguageWindow.h"
#include "shell/QtLook.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QListWidget;

namespace lumarsel {

class QtArray_Grid;

// The data-array map: the 1440 positions as a grid of cells coloured by the
// table and direction of the rows that use them, conflicts framed in red,
// the rows behind a clicked cell, and the list of warnings; and the mapping
// sheet of the saved files.
class TFData_Array_Map : public QDialog, public LanguageWindow {
public:
    TFData_Array_Map(const AppContext& context, QWidget* parent);
    void Set_Lang() override;

    // Shows the map of the saved map files modally; a file that cannot be
    // read is reported in an error box and nothing is shown.
    void Show_Saved();
    // Shows the map of these rows modally (an editor's rows before OK).
    void Show_Maps(const Configuration_Maps& maps);
    // What a click on a cell does: lists the rows behind the position.
    void Select_Position(size_t position);
    // The cell's centre in the grid's coordinates, for clicks.
    QPoint Cell_Centre(size_t position) const;
    // Asks for a file name and writes the mapping sheet of the saved files
    // there: CSV for a name ending in .csv, Markdown otherwise. It is made
    // from the files the images are made from, even when the map shows an
    // editor's unsaved rows.
    void Save_Mapping_Sheet();

    QWidget* P_Title;
    QtArray_Grid* Grid_Array;
    QLabel* L_Rows;
    QListWidget* LB_Rows;
    QLabel* L_Warnings;
    QListWidget* LB_Warnings;
    QCheckBox* CB_Show_Information;
    QListWidget* LB_Information;
    QWidget* P_Button;
    QPushButton* Btn_Close;
    QPushButton* Btn_Save_Sheet;

private:
    QListWidget* Make_Warning_List(QWidget* parent, const char* name);
    void Lay_Out_Warnings();
    void Fill_Warnings();
    void Show_Pick_Hint();

    AppContext context_;
    TitleArea title_{};
    Configuration_Maps maps_;
    Data_Array_Map map_;
    std::optional<size_t> selected_;
    // The warnings each list shows, as indexes into map_.Warnings.
    std::vector<size_t> warnings_;
    std::vector<size_t> informations_;
};

} // namespace lumarsel
