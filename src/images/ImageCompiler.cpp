/*
 * Compiles a configuration's saved files into the two device images and writes them with their
 * sums and the history line. Bank2 is built before the parameter block, because its counts of used
 * records go into the block. The block is filled by walking the Bank1_Fields table, and its
 * checksum comes last. Build_Images runs the whole sequence under one exclusive lock, and the
 * functions it calls take the lock again while it is held.
 */
#include "ImageCompiler.h"

#include "Bank2.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "general_parameters/ParGen.h"
#include "images/History.h"
#include "images/ImagePair.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

using Parameter_Block = std::array<uint8_t, Parameter_Block_Size>;

// Stores the low `width` bytes of `value`, least significant first.
void Store(Parameter_Block& block, size_t offset, size_t width, uint32_t value) {
    // Shifting gives the same order on any host: 125000 (0x1E848) in four bytes is 48 E8 01 00. A
    // width of 2 drops the upper half of the value.
    for (size_t i = 0; i < width; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Load(const Parameter_Block& block, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t{block[offset + i]} << (8 * i);
    return value;
}

bool Is_Set(const ParGen_File& file, ParGenKey key) {
    return file[key] == "1";
}

uint32_t Integer_Of(const ParGen_File& file, const Key_Fall_Back& key) {
    return static_cast<uint32_t>(Integer_Or(file, key.Key, key.Fall_Back));
}

// Stores what ParGen.xml gives a field; the fields it does not fill keep
// their initial values.
void Fill_From(const ParGen_File& file, const Bank1_Field& field, Parameter_Block& block) {
    // A field whose switch is off keeps its initial value even if its own keys are filled: without
    // MTCPs_EN_GAT at "1" the gateway stays 0xFFFFFFFF.
    if (field.Only_When && !Is_Set(file, *field.Only_When)) return;
    switch (field.Rule) {
    case Fill::Integer:
        // Scale converts the file's unit to the device's: a delay of 10 s times 1000 is stored as
        // 10000 ms.
        Store(block, field.Offset, field.Width, Integer_Of(file, field.Keys[0]) * field.Scale);
        break;
    case Fill::Octets:
        for (size_t i = 0; i < field.Keys.size(); ++i)
            Store(block, field.Offset + i, 1, Integer_Of(file, field.Keys[i]));
        break;
    case Fill::Bit_Rate:
        Store(block, field.Offset, field.Width,
              Baud_Rate_Bits(Integer_Or(file, field.Keys[0].Key, field.Keys[0].Fall_Back)));
        break;
    case Fill::Flag: {
        // Flags share a word, so only this field's bit may change. With bits 0 and 1 both set, the
        // word at 0x0A0 ends as 3; storing the bit alone would clear the other flag.
        const uint32_t word = Load(block, field.Offset, field.Width);
        Store(block, field.Offset, field.Width,
              Is_Set(file, field.Keys[0].Key) ? word | field.Bit : word & ~field.Bit);
        break;
    }
    // Nothing to take from ParGen.xml: the initial value, the counts and Store_Checksum provide
    // these.
    case Fill::Fixed:
    case Fill::Record_Count:
    case Fill::Checksum:
        break;
    }
}

// Adds up every byte before the checksum field. Fewer than 2048 bytes of at most 255 each cannot
// overflow 32 bits.
void Store_Checksum(Parameter_Block& block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < Checksum_Offset; ++i)
        sum += block[i];
    Store(block, Checksum_Offset, 4, sum);
}

Parameter_Block Compile_Bank1(const ParGen_File& file, const Used_Counts& counts) {
    Parameter_Block block{};
    // The initial values need a pass of their own. In a single loop, the second flag of a word
    // would store its initial 0 over the bit the first had just set.
    for (const Bank1_Field& field : Bank1_Fields())
        Store(block, field.Offset, field.Width, field.Initial);
    for (const Bank1_Field& field : Bank1_Fields()) {
        // Without a ParGen.xml the initial values stand, not the keys' fall-backs; the counts
        // below are stored either way.
        if (file.Exists) Fill_From(file, field, block);
        if (field.Rule == Fill::Record_Count)
            Store(block, field.Offset, field.Width, counts[field.Table]);
    }
    // Has to follow every other store, since it sums their bytes.
    Store_Checksum(block);
    return block;
}

} // namespace

Images Compile_Images(const ConfigurationFiles& files) {
    // A consistent set of the five files.
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    // ParGen.xml is read first, so that its error comes before the tables'.
    const ParGen_File pargen = Read_ParGen(files.ParGen);
    Bank2_Image bank2 = Compile_Bank2(files);
    const Parameter_Block block = Compile_Bank1(pargen, bank2.Counts);
    Images images;
    images.Bank1.assign(block.begin(), block.end());
    images.Bank2 = std::move(bank2.Bytes);
    return images;
}

namespace {

// The images, their sums and, when given, the history with the compile's
// line: all of them or none.
void Write_Compiled(const ConfigurationFiles& files, const Images& images,
                    const std::optional<std::string>& history) {
    // With an empty folder the sums' path would be a bare file name, relative to the working
    // directory.
    if (files.Bin_Dir.empty()) throw Error("No configuration is open.");
    const Configuration_Lock lock(files.Folder, Lock_Kind::Exclusive);
    const std::string bank1(images.Bank1.begin(), images.Bank1.end());
    const std::string bank2(images.Bank2.begin(), images.Bank2.end());
    // The sums go last: a compile interrupted before them leaves sums that
    // do not match, so the mixed pair is never sent.
    const std::string sums = Image_Sums_Text(bank1, bank2);
    std::vector<File_Bytes> writes = {
        {files.Bank1, bank1}, {files.Bank2, bank2}, {files.Bin_Dir / Image_Sums_Name, sums}};
    if (history) writes.push_back({History_File(files.Folder), *history});
    Write_Files_Whole(writes);
}

std::string Crc_Of(const std::vector<uint8_t>& image) {
    return History_Crc({reinterpret_cast<const char*>(image.data()), image.size()});
}

} // namespace

std::vector<uint8_t> Compile_Parameter_Block(const ParGen_File& file, const Used_Counts& counts) {
    const Parameter_Block block = Compile_Bank1(file, counts);
    return {block.begin(), block.end()};
}

void Write_Images(const ConfigurationFiles& files, const Images& images) {
    Write_Compiled(files, images, std::nullopt);
}

void Build_Images(const ConfigurationFiles& files) {
    // Nothing may change the files between the compile and the write.
    const Configuration_Lock lock(files.Folder, Lock_Kind::Exclusive);
    const fs::path history = History_File(files.Folder);
    // The history is replaced whole later, so this text must still be current then; the exclusive
    // lock above keeps other appends out until the write.
    const std::optional<std::string> before = Read_File_If_Present(history, History_File_Limit);
    const Images images = Compile_Images(files);
    History_Entry entry;
    entry.Time = History_Time_Now();
    entry.Action = History_Compile;
    entry.Bank1 = Crc_Of(images.Bank1);
    entry.Bank2 = Crc_Of(images.Bank2);
    // Set before anything is written, which holds because the line reaches the disk only together
    // with the images. Firmware and Device stay empty and are written as "-".
    entry.Result = History_Done;
    Write_Compiled(files, images, History_With(before, entry));
}

} // namespace lumarsel
