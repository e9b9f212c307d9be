/*
 * Exports a configuration's tables as CSV files into a folder; here On_One's second path is that
 * folder, not a single output file. The shared catalogue supplies the texts the export needs.
 */
#include "Commands.h"

#include "cli/Configurations.h"
#include "cli/Invocation.h"
#include "spreadsheet/TableCsv.h"

namespace lumarsel::cli {
namespace {

int Export_Csv(const ConfigurationFiles& files, const std::filesystem::path& folder) {
    Export_Configuration_Csv(files, folder, Catalogue());
    return Exit_Ok;
}

} // namespace

Command Export_Csv_Command() {
    return {"export-csv",
            "CONFIG CSV_DIR",
            {},
            true,
            "write the map tables (one CSV file per page) and the DALI list as CSV files into "
            "CSV_DIR",
            On_One<Export_Csv>};
}

} // namespace lumarsel::cli
