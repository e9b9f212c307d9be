#pragma once

// A configuration whose SDO server table has both pages full (500 rows each),
// for the map editor benchmarks.
#include "canopen_maps/MapTables.h"
#include "shell/AppContext.h"
#include "support/TempDir.h"

#include <stdexcept>

namespace lumarsel::bench {

// A benchmark must never wait on a box: any message ends it with its text.
class SilentBoxes : public MessageBoxes {
public:
    void Error(const std::string& text) override { throw std::runtime_error(text); }
    void Warning(const std::string& text) override { throw std::runtime_error(text); }
    void Information(const std::string& text) override { throw std::runtime_error(text); }
    bool Question(const std::string& text) override { throw std::runtime_error(text); }
    size_t Choose(const std::string& text, const std::vector<std::string>&) override {
        throw std::runtime_error(text);
    }
};

struct Full_SDO_Server_Table {
    Full_SDO_Server_Table() {
        state.Conf_Path = dir.path();
        state.Set_Files();
        catalogue.Fill_Default_Language();
        TablePages pages;
        for (auto& rows : pages) {
            for (int n = 0; n < SDO_Server_Table.Data_Rows; ++n) {
                // Sub-indexes 0 to 254: objects an EDS file can describe.
                rows.push_back({"0x" + std::to_string(2000 + n), std::to_string(n % 255), "4",
                                std::to_string(n), std::to_string(n + 1), std::to_string(n + 2),
                                std::to_string(n + 3), "Object " + std::to_string(n)});
            }
        }
        Write_Table_File(SDO_Server_Table, Path(), pages);
    }

    const std::filesystem::path& Path() const { return state.Files.SDO_Server_CANopen; }

    test::TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    SilentBoxes boxes;
    AppContext context{state, catalogue, boxes};
};

} // namespace lumarsel::bench
