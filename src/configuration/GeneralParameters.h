#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumarsel {

// The general parameters of ParGen.xml: the device's Ethernet settings, its
// CANopen node settings and its DALI options.

// The 22 keys of ParGen.xml, in the order they are written.
enum class ParGenKey {
    MTCPs_IP1,
    MTCPs_IP2,
    MTCPs_IP3,
    MTCPs_IP4,
    MTCPs_SUB1,
    MTCPs_SUB2,
    MTCPs_SUB3,
    MTCPs_SUB4,
    MTCPs_EN_GAT,
    MTCPs_GAT1,
    MTCPs_GAT2,
    MTCPs_GAT3,
    MTCPs_GAT4,
    CANopen_IDDev,
    CANopen_BAUDRATE,
    CANopen_Set_Operational,
    CANopen_Network_Start,
    CANopen_Delay,
    CANopen_SDO_TimeOut,
    DALI_CONSOLE_PORT,
    DALI_DISABLE_SCAN,
    DALI_ENABLE_DALI_2,
};
constexpr size_t ParGen_Key_Count = 22;

// Element name of a key ("MTCPs_IP1", ...).
const char* Key_Name(ParGenKey key);
// True for the five keys that hold a flag ("1" or "0").
bool Is_Flag_Key(ParGenKey key);
// The integer the device images take for a key that is absent or whose text
// is no integer (the image compiler's fall-back; 0 for the flags).
int32_t Compiled_Fall_Back(ParGenKey key);

// The general parameters as text, one value per key, indexed by ParGenKey:
// what the editor shows and writes.
struct Par_Gen {
    std::array<std::string, ParGen_Key_Count> Values;
    std::string& operator[](ParGenKey key) { return Values[static_cast<size_t>(key)]; }
    const std::string& operator[](ParGenKey key) const { return Values[static_cast<size_t>(key)]; }
};

// What the file holds: each key's text, or nullopt when it is absent, and
// the integer each text reads as by the integer-text rule (read once).
struct ParGen_File {
    bool Exists = false;
    std::array<std::optional<std::string>, ParGen_Key_Count> Values;
    std::array<std::optional<int32_t>, ParGen_Key_Count> Integers;

    // A file's values as these texts say.
    static ParGen_File Of(bool exists,
                          const std::array<std::optional<std::string>, ParGen_Key_Count>& values);

    const std::optional<std::string>& operator[](ParGenKey key) const {
        return Values[static_cast<size_t>(key)];
    }
    // A flag counts as set only when its text is exactly "1".
    bool Flag(ParGenKey key) const { return (*this)[key] == "1"; }
    // The key's integer; nullopt when absent or no integer.
    std::optional<int32_t> Integer(ParGenKey key) const {
        return Integers[static_cast<size_t>(key)];
    }
    // The key's integer as the device images take it (Compiled_Fall_Back).
    int32_t Compiled(ParGenKey key) const { return Integer(key).value_or(Compiled_Fall_Back(key)); }
};

// Reads ParGen.xml; a missing file gives Exists false and every key absent.
// Throws lumarsel::Error naming the file when it exists but cannot be read
// (with the system's reason) or is not well-formed XML (with the parser's
// message): such a file is never taken for a missing one.
ParGen_File Read_ParGen(const std::filesystem::path& path);

// Writes the record as ParGen.xml, replacing the file whole; throws
// lumarsel::Error with the system's reason when it cannot be written.
void Write_ParGen(const std::filesystem::path& path, const Par_Gen& record);

// The communication editor's defaults (the values it shows for absent keys).
Par_Gen Editor_Defaults();
// The file's values with the editor's default for every absent key.
Par_Gen With_Editor_Defaults(const ParGen_File& file);

// The bit-rate list: the labels the editor shows, index = CANopen_BAUDRATE.
extern const std::array<const char*, 9> Baud_Rate_Labels;
constexpr int Default_Baud_Rate_Index = 5;
// The bit-rate list entry a stored CANopen_BAUDRATE selects: a text that does
// not parse, or an index outside the list, selects the default.
int Baud_Rate_Index(const std::string& text);
// The CANopen_BAUDRATE index the images take for an absent or unreadable key.
constexpr int32_t Compiled_Baud_Rate_Fall_Back = 8;
// The bit rate in bit/s that an index gives the device: the list's rates, and
// 1000 kbit/s for every other index, negative ones included.
uint32_t Baud_Rate_Bits(int32_t index);

} // namespace lumarsel
