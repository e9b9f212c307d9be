/*
 * Moves the general parameters between ParGen.xml and two kinds of record, driven by the Keys
 * table. Reading gives a ParGen_File, where an absent key stays nullopt and each text is parsed
 * once to an integer. The editor fills the gaps with With_Editor_Defaults and writes a complete
 * Par_Gen, while the device images use the compiled fall-backs. The two sets of defaults must stay
 * apart: an absent bit rate is 5 (250K) for the editor and 8 (1000K) for the images.
 */
#include "GeneralParameters.h"

#include "common/ConfigurationLock.h"
#include "common/IntegerText.h"
#include "common/Xml.h"

#include <iterator>

namespace lumarsel {
namespace {

struct Key_Info {
    const char* Name;
    const char* Editor_Default;
    bool Flag;
    int32_t Compiled_Fall_Back;
};

// Indexed by ParGenKey, in the order the keys are written. The compiled
// fall-backs differ from the editor's defaults where the device's own
// differ (the last IP octet, the bit rate, the network-start delay).
constexpr std::array<Key_Info, ParGen_Key_Count> Keys = {{
    {"MTCPs_IP1", "192", false, 192},
    {"MTCPs_IP2", "168", false, 168},
    {"MTCPs_IP3", "0", false, 0},
    {"MTCPs_IP4", "10", false, 10},
    {"MTCPs_SUB1", "255", false, 255},
    {"MTCPs_SUB2", "255", false, 255},
    {"MTCPs_SUB3", "255", false, 255},
    {"MTCPs_SUB4", "0", false, 0},
    {"MTCPs_EN_GAT", "0", true, 0},
    {"MTCPs_GAT1", "192", false, 192},
    {"MTCPs_GAT2", "168", false, 168},
    {"MTCPs_GAT3", "0", false, 0},
    {"MTCPs_GAT4", "1", false, 1},
    {"CANopen_IDDev", "1", false, 1},
    {"CANopen_BAUDRATE", "5", false, Compiled_Baud_Rate_Fall_Back},
    {"CANopen_Set_Operational", "0", true, 0},
    {"CANopen_Network_Start", "0", true, 0},
    {"CANopen_Delay", "0", false, 10},
    {"CANopen_SDO_TimeOut", "10000", false, 10000},
    {"DALI_CONSOLE_PORT", "10001", false, 10001},
    {"DALI_DISABLE_SCAN", "0", true, 0},
    {"DALI_ENABLE_DALI_2", "0", true, 0},
}};

const Key_Info& Info(ParGenKey key) {
    // The index is not checked, so Keys needs one row per enumerator, in the enum's order.
    return Keys[static_cast<size_t>(key)];
}

} // namespace

// Must keep the same order as Bits in Baud_Rate_Bits; the assertion there compares only the
// lengths.
const std::array<const char*, 9> Baud_Rate_Labels = {"10K",  "20K",  "50K",  "100K", "125K",
                                                     "250K", "500K", "800K", "1000K"};

const char* Key_Name(ParGenKey key) {
    return Info(key).Name;
}

bool Is_Flag_Key(ParGenKey key) {
    return Info(key).Flag;
}

int32_t Compiled_Fall_Back(ParGenKey key) {
    return Info(key).Compiled_Fall_Back;
}

ParGen_File
ParGen_File::Of(bool exists,
                const std::array<std::optional<std::string>, ParGen_Key_Count>& values) {
    ParGen_File file;
    file.Exists = exists;
    file.Values = values;
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        // The integer stays nullopt both for an absent key and for a text that is no integer;
        // Values tells the two apart.
        if (values[i]) file.Integers[i] = Parse_Int32(*values[i]);
    }
    return file;
}

uint32_t Baud_Rate_Bits(int32_t index) {
    constexpr uint32_t Bits[] = {10000,  20000,  50000,  100000, 125000,
                                 250000, 500000, 800000, 1000000};
    static_assert(std::size(Bits) == std::tuple_size_v<decltype(Baud_Rate_Labels)>);
    constexpr auto count = static_cast<int32_t>(std::size(Bits));
    // Index 5 gives 250000, while -1 and 9 both give the last entry, 1000000.
    return index >= 0 && index < count ? Bits[index] : Bits[count - 1];
}

ParGen_File Read_ParGen(const std::filesystem::path& path) {
    pugi::xml_document doc;
    std::array<std::optional<std::string>, ParGen_Key_Count> values;
    const bool exists = Load_Xml(path, doc);
    if (exists) {
        const pugi::xml_node root = Root_Of(doc);
        for (size_t i = 0; i < ParGen_Key_Count; ++i)
            values[i] = Child_Text(root, Keys[i].Name);
    }
    return ParGen_File::Of(exists, values);
}

void Write_ParGen(const std::filesystem::path& path, const Par_Gen& record) {
    const Configuration_Lock lock(path.parent_path(), Lock_Kind::Exclusive);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Par_Gen");
    // The root handle stays valid, so the keys added after this still go inside the root element.
    Append_Version_Comment(doc);
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        // Every key is written, even one whose text is empty, so the written file has no absent
        // keys.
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
        // Any text that is present replaces the default, even an empty one or one that is no
        // integer.
        if (file.Values[i]) record.Values[i] = *file.Values[i];
    }
    return record;
}

int Baud_Rate_Index(const std::string& text) {
    const std::optional<int32_t> index = Parse_Int32(text);
    // This fall-back is not the one the images use: a stored 12 selects entry 5 (250K) here, while
    // Baud_Rate_Bits gives 1000000 for it.
    if (!index || *index < 0 || *index >= static_cast<int32_t>(Baud_Rate_Labels.size()))
        return Default_Baud_Rate_Index;
    return *index;
}

} // namespace lumarsel
