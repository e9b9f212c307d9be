/*
 * Moves rows between the editors' grids and CSV files in a folder. Exports build the full text
 * from the grid before writing; imports take parsed and checked rows from TableCsv and touch a
 * grid only afterwards. A fault in a file therefore throws while the grids still hold their old
 * rows.
 */
#include "EditorCsv.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "spreadsheet/TableCsv.h"

#include <string>
#include <vector>

namespace lumarsel {

namespace {

namespace fs = std::filesystem;

Error No_Csv_File(const fs::path& folder, const MessageCatalogue& catalogue) {
    return Error(Fill_In(catalogue[Csv_Msg::No_Csv_File], {Path_Text(folder)}));
}

} // namespace

void Export_Editor_Csv(const MapEditor& editor, const fs::path& folder,
                       const MessageCatalogue& catalogue) {
    const TableDesc& table = editor.Table();
    std::vector<std::string> texts;
    for (int page = 0; page < 2; ++page)
        texts.push_back(Page_Csv(table, page, Used_Rows(Grid_Rows(editor.Page(page))), catalogue));
    Write_Files_Whole({{folder / fs::u8path(Page_Csv_Name(table, 0)), texts[0]},
                       {folder / fs::u8path(Page_Csv_Name(table, 1)), texts[1]}});
}

void Import_Editor_Csv(MapEditor& editor, const fs::path& folder,
                       const MessageCatalogue& catalogue) {
    // Both files are read and checked before the loop below changes a grid, so a fault in the
    // second page's file leaves the first page alone too.
    const auto pages = Read_Table_Csv(editor.Table(), folder, catalogue);
    if (!pages[0] && !pages[1]) throw No_Csv_File(folder, catalogue);
    for (int page = 0; page < 2; ++page) {
        const auto& rows = pages[static_cast<size_t>(page)];
        // A file with only its header line is not skipped: it gives an empty list, so the page is
        // still reset.
        if (!rows) continue;
        Grid& grid = editor.Page(page);
        grid.Reset_Data();
        Show_Rows(grid, *rows);
    }
}

void Export_DALI_Editor_Csv(const DaliEditor& editor, const fs::path& folder,
                            const MessageCatalogue& catalogue) {
    DALI_Enables enabled{};
    for (size_t n = 0; n < enabled.size(); ++n)
        enabled[n] = editor.Ticked(static_cast<int>(n));
    Write_File_Whole(folder / DALI_Csv_Name, DALI_Csv(enabled, catalogue));
}

void Import_DALI_Editor_Csv(DaliEditor& editor, const fs::path& folder,
                            const MessageCatalogue& catalogue) {
    const auto enabled = Read_DALI_Csv(folder, catalogue);
    if (!enabled) throw No_Csv_File(folder, catalogue);
    Grid& grid = editor.Device_Grid();
    // Devices count from 0 and their grid rows from 1, so the first device's mark goes to row 1.
    for (size_t n = 0; n < enabled->size(); ++n)
        grid.Cell(DaliEditor::Enable_Col, static_cast<int>(n) + 1) = (*enabled)[n] ? "Y" : "N";
}

} // namespace lumarsel
