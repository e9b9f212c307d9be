#pragma once

// The source files of the EDS writer for tests and benchmarks, and the
// comparison of two EDS files apart from the moment they were written.
#include "canopen_maps/MapTables.h"
#include "configuration/ConfigurationFiles.h"

#include <string>

namespace lumarsel::test {

// Both PDO lists full (30 PDOs of 8 bytes each) and both SDO server pages
// full (500 + 500 rows, eight sub-indexes 1..8 per object, so that every
// object also gets its "Largest Sub-Index supported" entry).
inline void Write_Maximal_EDS_Sources(const ConfigurationFiles& files) {
    TablePages pdos;
    for (size_t list = 0; list < pdos.size(); ++list) {
        for (int n = 0; n < PDO_Table.Data_Rows; ++n) {
            const int cob_id = (list == 0 ? 0x200 : 0x180) + n;
            std::vector<std::string> row = {std::to_string(cob_id), "8"};
            for (int byte = 0; byte < 8; ++byte)
                row.push_back(std::to_string(8 * n + byte));
            row.insert(row.end(), {"100", "PDO " + std::to_string(n + 1)});
            if (list == 1) row.insert(row.end() - 1, "Y");
            pdos[list].push_back(row);
        }
    }
    Write_Table_File(PDO_Table, files.PDO_CANopen, pdos);
    TablePages sdos;
    for (size_t page = 0; page < sdos.size(); ++page) {
        for (int n = 0; n < SDO_Server_Table.Data_Rows; ++n) {
            const int index = (page == 0 ? 0x2000 : 0x4000) + n / 8;
            sdos[page].push_back({std::to_string(index), std::to_string(n % 8 + 1),
                                  std::to_string(n % 3 == 2 ? 4 : n % 3 + 1), std::to_string(n),
                                  "1", "2", "3", "Variable " + std::to_string(n)});
        }
    }
    Write_Table_File(SDO_Server_Table, files.SDO_Server_CANopen, sdos);
}

// The EDS text with the creation and modification date and time blanked.
inline std::string Without_Time_Stamp(const std::string& eds) {
    std::string out;
    size_t start = 0;
    while (start < eds.size()) {
        size_t end = eds.find('\n', start);
        end = end == std::string::npos ? eds.size() : end + 1;
        std::string line = eds.substr(start, end - start);
        for (const char* key :
             {"CreationTime=", "CreationDate=", "ModificationTime=", "ModificationDate="}) {
            if (line.rfind(key, 0) == 0) line = key + std::string("\r\n");
        }
        out += line;
        start = end;
    }
    return out;
}

} // namespace lumarsel::test
