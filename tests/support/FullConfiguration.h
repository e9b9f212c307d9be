#pragma once

// A configuration with every table filled, written through the program's own
// writers: the map sections with a given number of rows each, and all 64 DALI
// devices with their options. Row values follow one formula per column, so
// that a test can tell which row landed in which record.
#include "canopen_maps/MapTables.h"
#include "configuration/ConfigurationFiles.h"
#include "configuration/DaliAccess.h"

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace lumarsel::test {

// Rows of the six sections, in the order of the bank2 tables.
using Section_Rows = std::array<size_t, 6>;
// The most rows a page of each table holds, as the editors show them.
constexpr Section_Rows Editor_Rows = {500, 500, 256, 256, 30, 30};

// The values of row `i` (0-based) of every section.
struct Row_Values {
    explicit Row_Values(size_t i) : i(i) {}
    size_t i;
    uint32_t Index() const { return 0x2000 + static_cast<uint32_t>(i); }
    // Sub-index 255 is reserved by CiA 301: no EDS file could describe it.
    uint32_t Sub_Index() const { return static_cast<uint32_t>(i % 255); }
    uint32_t Device_ID() const { return 1 + static_cast<uint32_t>(i % 127); }
    uint32_t Poll_Time() const { return 1000 + static_cast<uint32_t>(i); }
    uint32_t COB_ID() const { return 0x180 + static_cast<uint32_t>(i); }
    uint32_t Time_Out() const { return 100 + static_cast<uint32_t>(i); }
    uint32_t Send_Time() const { return 200 + static_cast<uint32_t>(i); }
    bool On_Change() const { return i % 2 == 1; }
    // Array position of data byte k (1..8).
    uint32_t Address(size_t k) const { return static_cast<uint32_t>((i * 8 + k) % 1440); }

    std::string Text(uint32_t value) const { return std::to_string(value); }
    std::string Mnemonic() const { return "Mapped object number " + Text(Index()); }
    std::vector<std::string> Addresses(size_t count) const {
        std::vector<std::string> texts;
        for (size_t k = 1; k <= count; ++k)
            texts.push_back(Text(Address(k)));
        return texts;
    }
};

inline std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `value` in hexadecimal after `prefix`, as a user may type it.
inline std::string Hex(const char* prefix, uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", value);
    return prefix + std::string(digits);
}

inline std::vector<std::string> SDO_Server_Row(size_t i) {
    const Row_Values v(i);
    return Cat(Cat({Hex("0x", v.Index()), v.Text(v.Sub_Index()), "4"}, v.Addresses(4)),
               {v.Mnemonic()});
}

inline std::vector<std::string> SDO_Client_Row(size_t i, bool write) {
    const Row_Values v(i);
    std::vector<std::string> row = {v.Text(v.Device_ID()), v.Text(v.Index()), v.Text(v.Sub_Index()),
                                    "4", v.Text(v.Poll_Time())};
    if (write) row.push_back(v.On_Change() ? "Y" : "N");
    return Cat(Cat(row, v.Addresses(4)), {v.Mnemonic()});
}

inline std::vector<std::string> PDO_Row(size_t i, bool transmit) {
    const Row_Values v(i);
    std::vector<std::string> row = Cat({Hex("$", v.COB_ID()), "8"}, v.Addresses(8));
    if (transmit) {
        row.push_back(v.Text(v.Send_Time()));
        row.push_back(v.On_Change() ? "Y" : "");
    } else {
        row.push_back(v.Text(v.Time_Out()));
    }
    row.push_back(v.Mnemonic());
    return row;
}

inline TableRows Rows(size_t count, const std::function<std::vector<std::string>(size_t)>& row) {
    TableRows rows;
    for (size_t i = 0; i < count; ++i)
        rows.push_back(row(i));
    return rows;
}

// Device n is enabled when n is even; every device has all three options,
// cycling through the texts that set a bit and some that do not.
inline DALI_Access Full_DALI_Access() {
    const char* const dimming[] = {"Start Break", "Normal"};
    const char* const min_max[] = {"1", "0", "1"};
    const char* const recall[] = {"Recall Min-Max Level for Switch",
                                  "Recall Old Value Level for Switch", "None"};
    DALI_Access record;
    for (size_t n = 0; n < record.Devices.size(); ++n) {
        DALI_Device& device = record.Devices[n];
        device.Enabled = n % 2 == 0;
        device.Options = {dimming[n % 2], min_max[n % 3], recall[n % 3]};
    }
    return record;
}

inline void Write_Full_Configuration(const ConfigurationFiles& files, const Section_Rows& rows) {
    Write_Table_File(SDO_Server_Table, files.SDO_Server_CANopen,
                     {Rows(rows[0], SDO_Server_Row), Rows(rows[1], SDO_Server_Row)});
    Write_Table_File(SDO_Client_Table, files.SDO_Client_CANopen,
                     {Rows(rows[2], [](size_t i) { return SDO_Client_Row(i, false); }),
                      Rows(rows[3], [](size_t i) { return SDO_Client_Row(i, true); })});
    Write_Table_File(PDO_Table, files.PDO_CANopen,
                     {Rows(rows[4], [](size_t i) { return PDO_Row(i, false); }),
                      Rows(rows[5], [](size_t i) { return PDO_Row(i, true); })});
    Write_DALI_Access(files.DALI_Access, Full_DALI_Access());
}

} // namespace lumarsel::test
