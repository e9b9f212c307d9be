/*
 * Reads CSV files from a folder into a configuration's own files, the reverse of export-csv. The
 * folder is the source here, so the path On_One passes is read and the configuration is what
 * changes.
 */
#include "Commands.h"

#include "cli/Configurations.h"
#include "cli/Invocation.h"
#include "spreadsheet/TableCsv.h"

namespace lumarsel::cli {
namespace {

int Import_Csv(const ConfigurationFiles& files, const std::filesystem::path& folder) {
    Import_Configuration_Csv(files, folder, Catalogue());
    return Exit_Ok;
}

} // namespace

Command Import_Csv_Command() {
    return {"import-csv",
            "CONFIG CSV_DIR",
            {},
            true,
            "read the CSV files in CSV_DIR, check them as the editors do on OK and save them into "
            "the configuration's files",
            On_One<Import_Csv>};
}

} // namespace lumarsel::cli
