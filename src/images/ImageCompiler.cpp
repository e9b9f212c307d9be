#include "ImageCompiler.h"

#include "Bank2.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "general_parameters/ParGen.h"
#include "images/ImagePair.h"

#include <array>
#include <iterator>
#include <string_view>
#include <utility>

namespace lumarsel {
namespace {

using Parameter_Block = std::array<uint8_t, Parameter_Block_Size>;

constexpr size_t Checksum_Offset = 0x7FC;

// Stores the low `width` bytes of `value`, least significant first.
void Store(Parameter_Block& block, size_t offset, size_t width, uint32_t value) {
    for (size_t i = 0; i < width; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Store_U32(Parameter_Block& block, size_t offset, uint32_t value) {
    Store(block, offset, 4, value);
}

struct Field_Value {
    size_t Offset;
    size_t Width;
    uint32_t Value;
};

// The values the block holds before any configuration file is read: the
// device's fixed settings and the initial values of the configurable fields.
// clang-format off
constexpr Field_Value Reset_Values[] = {
    {0x000, 4, 125000}, // CANopen bit rate
    {0x004, 4, 125000},
    {0x00C, 4, 9600},
    {0x010, 2, 8},
    {0x028, 1, 192}, {0x029, 1, 168}, {0x02A, 1, 2},   {0x02B, 1, 205}, // IP address
    {0x02C, 1, 255}, {0x02D, 1, 255}, {0x02E, 1, 255}, {0x02F, 1, 0},   // subnet mask
    {0x030, 4, 0xFFFFFFFF}, // no default gateway
    {0x034, 2, 10000},
    {0x036, 2, 10001},
    {0x038, 2, 10001}, // DALI Console port
    {0x194, 4, 38400},
    {0x1AF, 1, 1},
    {0x1B4, 4, 0x08080808}, {0x1B8, 4, 0x08080808}, // 8 in each of eight bytes
    {0x1CC, 2, 3671},
    {0x1D4, 2, 50000},
    {0x1D6, 2, 50001},
    {0x1D8, 2, 50002},
    {0x1DE, 2, 512},
    {0x768, 4, 6000},
    {0x76C, 4, 100},
};
// clang-format on

// Where the updater puts the tables of bank2.bin in device memory: bank2.bin
// goes to 0x80000, so each address is 0x80000 plus the table's offset there.
constexpr Field_Value Table_Addresses[] = {
    {0x0E0, 4, 0x80000}, // SDO server read table
    {0x0E4, 4, 0x84000}, // SDO server write table
    {0x0E8, 4, 0x88000}, // SDO client read table
    {0x0EC, 4, 0x8A000}, // SDO client write table
    {0x0F0, 4, 0x8C000}, // receive PDO table
    {0x0F4, 4, 0x8D000}, // transmit PDO table
    {0x5FC, 4, 0x8E000}, // DALI device table
};

template <typename Fields> void Store_All(Parameter_Block& block, const Fields& fields) {
    for (const Field_Value& field : fields)
        Store(block, field.Offset, field.Width, field.Value);
}

// An integer key of ParGen.xml: its value times Scale goes into the field;
// an absent key or a text that is no integer gives Fall_Back instead.
struct Integer_Field {
    ParGenKey Key;
    size_t Offset;
    size_t Width;
    int32_t Fall_Back;
    uint32_t Scale = 1;
};

using K = ParGenKey;
const Integer_Field Integer_Fields[] = {
    {K::MTCPs_IP1, 0x028, 1, 192},
    {K::MTCPs_IP2, 0x029, 1, 168},
    {K::MTCPs_IP3, 0x02A, 1, 0},
    {K::MTCPs_IP4, 0x02B, 1, 10},
    {K::MTCPs_SUB1, 0x02C, 1, 255},
    {K::MTCPs_SUB2, 0x02D, 1, 255},
    {K::MTCPs_SUB3, 0x02E, 1, 255},
    {K::MTCPs_SUB4, 0x02F, 1, 0},
    {K::MTCPs_GAT1, 0x030, 1, 192},
    {K::MTCPs_GAT2, 0x031, 1, 168},
    {K::MTCPs_GAT3, 0x032, 1, 0},
    {K::MTCPs_GAT4, 0x033, 1, 1},
    {K::CANopen_IDDev, 0x09C, 4, 1},
    {K::CANopen_Delay, 0x0A4, 4, 10, 1000}, // seconds in the file, ms on the device
    {K::CANopen_SDO_TimeOut, 0x0A8, 4, 10000},
    {K::DALI_CONSOLE_PORT, 0x038, 2, 10001},
};

// A field made of flags of ParGen.xml, each setting one bit; other bits are 0.
struct Flag_Field {
    size_t Offset;
    struct {
        ParGenKey Key;
        uint32_t Bit;
    } Flags[2];
};

const Flag_Field Flag_Fields[] = {
    {0x0A0, {{K::CANopen_Set_Operational, 1u << 0}, {K::CANopen_Network_Start, 1u << 1}}},
    {0x764, {{K::DALI_DISABLE_SCAN, 1u << 16}, {K::DALI_ENABLE_DALI_2, 1u << 17}}},
};

constexpr size_t Baud_Rate_Offset = 0x000;

constexpr size_t Gateway_Offset = 0x030;

bool Is_Set(const ParGen_File& file, ParGenKey key) {
    return file[key] == "1";
}

void Read_General_Parameters(const fs::path& path, Parameter_Block& block) {
    // The table addresses are stored whether or not the file exists.
    Store_All(block, Table_Addresses);
    const ParGen_File file = Read_ParGen(path);
    if (!file.Exists) return;
    for (const Integer_Field& field : Integer_Fields) {
        const int32_t value = Integer_Or(file, field.Key, field.Fall_Back);
        Store(block, field.Offset, field.Width, static_cast<uint32_t>(value) * field.Scale);
    }
    if (!Is_Set(file, K::MTCPs_EN_GAT)) Store_U32(block, Gateway_Offset, 0xFFFFFFFF);
    Store_U32(block, Baud_Rate_Offset,
              Baud_Rate_Bits(Integer_Or(file, K::CANopen_BAUDRATE, Compiled_Baud_Rate_Fall_Back)));
    for (const Flag_Field& field : Flag_Fields) {
        uint32_t word = 0;
        for (const auto& flag : field.Flags) {
            if (Is_Set(file, flag.Key)) word |= flag.Bit;
        }
        Store_U32(block, field.Offset, word);
    }
}

void Store_Checksum(Parameter_Block& block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < Checksum_Offset; ++i)
        sum += block[i];
    Store_U32(block, Checksum_Offset, sum);
}

} // namespace

Images Compile_Images(const ConfigurationFiles& files) {
    // A consistent set of the five files.
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    Parameter_Block block{};
    Store_All(block, Reset_Values);
    Read_General_Parameters(files.ParGen, block);
    Bank2_Image bank2 = Compile_Bank2(files);
    for (const Record_Count& count : bank2.Counts)
        Store_U32(block, count.Field, count.Count);
    Store_Checksum(block);
    Images images;
    images.Bank1.assign(block.begin(), block.end());
    images.Bank2 = std::move(bank2.Bytes);
    return images;
}

void Write_Images(const ConfigurationFiles& files, const Images& images) {
    if (files.Bin_Dir.empty()) throw Error("No configuration is open.");
    const Configuration_Lock lock(files.Folder, Lock_Kind::Exclusive);
    const std::string bank1(images.Bank1.begin(), images.Bank1.end());
    const std::string bank2(images.Bank2.begin(), images.Bank2.end());
    // The sums go last: a compile interrupted before them leaves sums that
    // do not match, so the mixed pair is never sent.
    const std::string sums = Image_Sums_Text(bank1, bank2);
    Write_Files_Whole(
        {{files.Bank1, bank1}, {files.Bank2, bank2}, {files.Bin_Dir / Image_Sums_Name, sums}});
}

void Build_Images(const ConfigurationFiles& files) {
    // Nothing may change the files between the compile and the write.
    const Configuration_Lock lock(files.Folder, Lock_Kind::Exclusive);
    Write_Images(files, Compile_Images(files));
}

} // namespace lumarsel
