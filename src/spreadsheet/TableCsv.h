#pragma once

#include "canopen_maps/MapTables.h"
#include "configuration/ConfigurationFiles.h"
#include "configuration/DaliAccess.h"
#include "localisation/MessageCatalogue.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace lumarsel {

// The map tables and the DALI list as CSV files, one per table page, for
// planning them in a spreadsheet. A page's file is named after the table's
// file and the page's list element ("SDO_Server_CANopen.SDO_Read.csv"), the
// DALI list's "DALI_Access.csv". The header line holds the editor's column
// headers (the row-number column left out); each further line is one used
// row. Files are written UTF-8 with a byte-order mark, comma-separated, a
// field a spreadsheet would take for a formula marked as text (see Csv.h),
// and read with commas, semicolons or tabs.

namespace Csv_Msg {
constexpr int Export_Caption = 1580;
constexpr int Export_Hint = 1581;
constexpr int Import_Caption = 1582;
constexpr int Import_Hint = 1583;
constexpr int At_Column = 1584; // %1 file, %2 line, %3 column, %4 header, %5 message
constexpr int At_Line = 1585;   // %1 file, %2 line, %3 message
constexpr int Unclosed_Quote = 1586;
constexpr int Text_After_Quote = 1587;
constexpr int Wrong_Header = 1588; // %1 the expected header line
constexpr int Wrong_Field_Count = 1589;
constexpr int Too_Many_Rows = 1590;
constexpr int First_Column_Empty = 1591;
constexpr int Enable_Y_Or_N = 1592;
constexpr int Device_Out_Of_Order = 1593;
constexpr int No_Csv_File = 1594;
constexpr int No_Header = 1595;
constexpr int Choose_Folder = 1596;
constexpr int DALI_Export_Hint = 1597;
constexpr int DALI_Import_Hint = 1598;
constexpr int In_File = 1599;         // %1 file, %2 message
constexpr int Not_Storable = 1620;    // %1 the character, as U+0000
constexpr int Not_Utf8 = 1621;        // %1 the byte, as 0xFF
constexpr int Line_Too_Long = 1622;   // %1 the most bytes
constexpr int Too_Many_Fields = 1623; // %1 the most fields
} // namespace Csv_Msg

std::string Page_Csv_Name(const TableDesc& table, int page);
constexpr const char* DALI_Csv_Name = "DALI_Access.csv";

// The CSV text of one page's used rows.
std::string Page_Csv(const TableDesc& table, int page, const TableRows& used_rows,
                     const MessageCatalogue& catalogue);

using DALI_Enables = std::array<bool, DALI_Device_Count>;

// The CSV text of the DALI list: the row label and "Y" or "N" per device.
std::string DALI_Csv(const DALI_Enables& enabled, const MessageCatalogue& catalogue);

// Reads the page files of `table` present in `folder` and checks them with
// the editor's rules: nullopt for a page without a file. The header line
// must be the built-in English one or that of `catalogue`. Text the
// configuration files cannot hold (a control character, bytes that are not
// UTF-8) is refused, and so is an overlong line; reading stops at the first
// row beyond the page's rows. Throws lumarsel::Error naming the file, the
// line, the column and the reason (for a rule, the editor's own message) at
// the first failure.
std::array<std::optional<TableRows>, 2> Read_Table_Csv(const TableDesc& table,
                                                       const std::filesystem::path& folder,
                                                       const MessageCatalogue& catalogue);

// Reads DALI_Access.csv from `folder` (nullopt without one): 64 lines in
// device order, each with its device's label and "Y" or "N" (blanks and
// letter case aside). Throws lumarsel::Error as Read_Table_Csv does.
std::optional<DALI_Enables> Read_DALI_Csv(const std::filesystem::path& folder,
                                          const MessageCatalogue& catalogue);

// Writes the CSV files of the three map tables (the rows the editors would
// show and save) and of the DALI list into `folder`, made when missing. A
// table the files would hold only in part is refused, writing nothing: a list
// with more rows than a page holds (Over_Full_Text, as the compiler says) or
// with used rows below an unused one (naming that row). Throws
// lumarsel::Error.
void Export_Configuration_Csv(const ConfigurationFiles& files, const std::filesystem::path& folder,
                              const MessageCatalogue& catalogue);

// Reads the CSV files present in `folder` and, when every row passes the
// editors' rules (those between rows too), rewrites the configuration files they change, all
// together. A table page or the DALI list without a CSV file keeps what its
// file holds; a DALI file's optional device settings are kept. Throws
// lumarsel::Error and writes nothing when a file fails, or when the folder
// holds none of the files.
void Import_Configuration_Csv(const ConfigurationFiles& files, const std::filesystem::path& folder,
                              const MessageCatalogue& catalogue);

} // namespace lumarsel
