/*
 * Reads and writes the general parameters as XML text, supplies defaults for absent keys and
 * checks a record's ranges. One table, indexed by ParGenKey, drives reading, writing, defaults and
 * flag lookup, so its row order must match the enum. Values stay text from file to record and
 * become integers only inside the checks and conversions. Writing does not validate, so a caller
 * runs Controllo_Dati first, as ParGenEditor does on OK.
 */
#include "ParGen.h"

#include "common/ConfigurationLock.h"
#include "common/IntegerText.h"
#include "common/Xml.h"

#include <iterator>

namespace lumarsel {
namespace {

// Rows are matched to keys by position alone. A row too many does not compile, but a row too few
// would leave a null Name at the end of the table.
struct Key_Info {
    const char* Name;
    const char* Editor_Default;
    bool Flag;
};

// Indexed by ParGenKey, in the order the keys are written.
constexpr std::array<Key_Info, ParGen_Key_Count> Keys = {{
    {"MTCPs_IP1", "192", false},
    {"MTCPs_IP2", "168", false},
    {"MTCPs_IP3", "0", false},
    {"MTCPs_IP4", "10", false},
    {"MTCPs_SUB1", "255", false},
    {"MTCPs_SUB2", "255", false},
    {"MTCPs_SUB3", "255", false},
    {"MTCPs_SUB4", "0", false},
    {"MTCPs_EN_GAT", "0", true},
    {"MTCPs_GAT1", "192", false},
    {"MTCPs_GAT2", "168", false},
    {"MTCPs_GAT3", "0", false},
    {"MTCPs_GAT4", "1", false},
    {"CANopen_IDDev", "1", false},
    {"CANopen_BAUDRATE", "5", false},
    {"CANopen_Set_Operational", "0", true},
    {"CANopen_Network_Start", "0", true},
    {"CANopen_Delay", "0", false},
    {"CANopen_SDO_TimeOut", "10000", false},
    {"DALI_CONSOLE_PORT", "10001", false},
    {"DALI_DISABLE_SCAN", "0", true},
    {"DALI_ENABLE_DALI_2", "0", true},
}};

// The cast is unchecked, so the key must be one of the enum's values.
const Key_Info& Info(ParGenKey key) {
    return Keys[static_cast<size_t>(key)];
}

// One range check of the editor: the value must lie in Min..Max (and differ
// from Except, when given); a check with Only_When runs only while that flag
// is set.
struct Range_Check {
    ParGenKey Key;
    int32_t Min;
    int32_t Max;
    int Message;
    std::optional<ParGenKey> Only_When = std::nullopt;
    std::optional<int32_t> Except = std::nullopt;
};

using K = ParGenKey;
// The order decides which message the user sees when several values are wrong. CANopen_BAUDRATE
// and the flags have no row here.
const Range_Check Checks[] = {
    {K::MTCPs_IP1, 0, 255, 469},
    {K::MTCPs_IP2, 0, 255, 470},
    {K::MTCPs_IP3, 0, 255, 471},
    {K::MTCPs_IP4, 0, 255, 472},
    {K::MTCPs_SUB1, 0, 255, 473},
    {K::MTCPs_SUB2, 0, 255, 474},
    {K::MTCPs_SUB3, 0, 255, 475},
    {K::MTCPs_SUB4, 0, 255, 476},
    {K::MTCPs_GAT1, 0, 255, 477, K::MTCPs_EN_GAT},
    {K::MTCPs_GAT2, 0, 255, 478, K::MTCPs_EN_GAT},
    {K::MTCPs_GAT3, 0, 255, 479, K::MTCPs_EN_GAT},
    {K::MTCPs_GAT4, 0, 255, 480, K::MTCPs_EN_GAT},
    {K::CANopen_IDDev, 1, 127, 1846},
    {K::CANopen_Delay, 0, 255, 1847, K::CANopen_Network_Start},
    {K::CANopen_SDO_TimeOut, 0, 100000, 1848},
    {K::DALI_CONSOLE_PORT, 0, 65535, 466, std::nullopt, 10000},
};

// A delay of "300" passes while CANopen_Network_Start is "0" and fails with message 1847 once it
// is "1".
bool Passes(const Range_Check& check, const Par_Gen& record) {
    if (check.Only_When && record[*check.Only_When] != "1") return true;
    const int32_t value = Int_Or_Minus_One(record[check.Key]);
    // No Min is below 0, so a value of -1 fails every row. Comparing with an empty Except gives
    // "different", so rows without one are unaffected; port 10000 fails, 10001 passes.
    return value >= check.Min && value <= check.Max && value != check.Except;
}

} // namespace

const std::array<const char*, 9> Baud_Rate_Labels = {"10K",  "20K",  "50K",  "100K", "125K",
                                                     "250K", "500K", "800K", "1000K"};

int32_t Integer_Or(const ParGen_File& file, ParGenKey key, int32_t fall_back) {
    const auto& text = file[key];
    return text ? Parse_Int32(*text).value_or(fall_back) : fall_back;
}

uint32_t Baud_Rate_Bits(int32_t index) {
    constexpr uint32_t Bits[] = {10000,  20000,  50000,  100000, 125000,
                                 250000, 500000, 800000, 1000000};
    // Both lists share one index, so a rate added to only one of them stops the build.
    static_assert(std::size(Bits) == std::tuple_size_v<decltype(Baud_Rate_Labels)>);
    constexpr auto count = static_cast<int32_t>(std::size(Bits));
    // Index 5 gives 250000, while 9 and -1 both give 1000000.
    return index >= 0 && index < count ? Bits[index] : Bits[count - 1];
}

const char* Key_Name(ParGenKey key) {
    return Info(key).Name;
}

bool Is_Flag_Key(ParGenKey key) {
    return Info(key).Flag;
}

ParGen_File Read_ParGen(const std::filesystem::path& path) {
    ParGen_File file;
    pugi::xml_document doc;
    file.Exists = Load_Xml(path, doc);
    // Returning here leaves every value nullopt, which With_Editor_Defaults turns into a full set
    // of defaults.
    if (!file.Exists) return file;
    const pugi::xml_node root = Root_Of(doc);
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        file.Values[i] = Child_Text(root, Keys[i].Name);
    }
    return file;
}

void Write_ParGen(const std::filesystem::path& path, const Par_Gen& record) {
    // Held until the function returns, so the save at the end still runs under the exclusive lock.
    const Configuration_Lock lock(path.parent_path(), Lock_Kind::Exclusive);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Par_Gen");
    Append_Version_Comment(doc);
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        root.append_child(Keys[i].Name).text().set(record.Values[i].c_str());
    }
    Save_Xml(doc, path, true);
}

Par_Gen Editor_Defaults() {
    Par_Gen record;
    for (size_t i = 0; i < ParGen_Key_Count; ++i)
        record.Values[i] = Keys[i].Editor_Default;
    return record;
}

Par_Gen With_Editor_Defaults(const ParGen_File& file) {
    Par_Gen record = Editor_Defaults();
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        // A present text is kept even when it is out of range; Controllo_Dati reports it later.
        if (file.Values[i]) record.Values[i] = *file.Values[i];
    }
    return record;
}

int Controllo_Dati(const Par_Gen& record) {
    for (const Range_Check& check : Checks) {
        if (!Passes(check, record)) return check.Message;
    }
    // 0 means success, so no row may use 0 as its message number.
    return 0;
}

// The fallback differs from that of Baud_Rate_Bits: "9" selects entry 5 here, the 250K label,
// while index 9 there means 1000000 bit/s.
int Baud_Rate_Index(const std::string& text) {
    const std::optional<int32_t> index = Parse_Int32(text);
    if (!index || *index < 0 || *index >= static_cast<int32_t>(Baud_Rate_Labels.size()))
        return Default_Baud_Rate_Index;
    return *index;
}

} // namespace lumarsel
