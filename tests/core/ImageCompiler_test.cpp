/*
 * Compiles small configurations and compares the resulting images with literal offsets and values,
 * then writes images and looks at what is left in the bin folder. The conversion tests send XML
 * text through Par_Gen_Xml and Bank1_Of and read single values back with Field and Expect_Fields.
 * Because the offsets are written out here, a change to the bank1 layout has to be made in these
 * tables as well. The write tests compare file contents and the sorted folder listing, so a
 * leftover temporary or a half-done replacement shows up. Tests share nothing but constant tables,
 * so they can run in any order.
 */
#include "images/ImageCompiler.h"

#include "common/Errors.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::TempDir;
using test::Write_Text;
using Bytes = std::vector<uint8_t>;

// Reads the file in binary mode, so no line-end translation alters the bytes. A file that cannot
// be opened gives an empty vector, not an error, and then shows up as a mismatch in the caller's
// comparison.
Bytes Read_Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Configuration is a named local so that it lives until the compile has returned; only the
// bank1 bytes leave the function. Passing nullopt is the case without a ParGen text, which differs
// from a text with an empty root.
Bytes Bank1_Of(const std::optional<std::string>& pargen) {
    Configuration conf(pargen);
    return Compile_Images(conf.Files).Bank1;
}

// The comment after the closing root tag is part of the input on purpose: the compile has to
// accept content behind the root element.
std::string Par_Gen_Xml(const std::string& children) {
    return "<?xml version=\"1.0\"?><Par_Gen>" + children + "</Par_Gen><!--SW_VERSION = 1.000-->";
}

// Reads a little-endian number: bytes 0x80 0x25 at the offset give 0x2580, which is 9600. The
// width must be 1 to 4, since a fifth byte would shift a 32-bit value by 32. An offset past the
// end throws from at() instead of reading foreign memory.
uint32_t Field(const Bytes& image, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t{image.at(offset + i)} << (8 * i);
    return value;
}

// Adds the bytes in front of the checksum field at 0x7FC, which is left out of its own sum. The
// index is not range-checked, so the caller must have confirmed the image size first. The largest
// possible sum, 2044 times 255 or 521220, fits easily in 32 bits.
uint32_t Sum_Before_Checksum(const Bytes& image) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 0x7FC; ++i)
        sum += image[i];
    return sum;
}

// One number expected in an image: Width bytes from Offset on, lowest byte first.
struct Expected_Field {
    size_t Offset;
    size_t Width;
    uint32_t Value;
};

// Uses EXPECT rather than ASSERT, so one run reports all wrong fields of an image, with their
// offsets in hex as in the tables.
void Expect_Fields(const Bytes& image, const std::vector<Expected_Field>& fields) {
    for (const Expected_Field& f : fields) {
        EXPECT_EQ(Field(image, f.Offset, f.Width), f.Value)
            << "field at 0x" << std::hex << f.Offset;
    }
}

// The seven device addresses of the bank2 tables, stored whatever the files.
const std::vector<Expected_Field> Table_Addresses = {
    {0x0E0, 4, 0x80000}, {0x0E4, 4, 0x84000}, {0x0E8, 4, 0x88000}, {0x0EC, 4, 0x8A000},
    {0x0F0, 4, 0x8C000}, {0x0F4, 4, 0x8D000}, {0x5FC, 4, 0x8E000},
};

// Checks the block in two ways: the listed fields must have their values, and whatever is not
// listed must be 0. A new non-zero field in the layout therefore fails here until it is added to
// the list.
TEST(ImageCompiler, Without_Files_The_Block_Holds_Fixed_And_Initial_Values_Only) {
    const Bytes image = Bank1_Of(std::nullopt);
    ASSERT_EQ(image.size(), 2048u);
    // The first 18 bytes written out raw pin the byte order independently of Field: 125000 is
    // 0x0001E848 and is stored as 48 E8 01 00, twice.
    const Bytes start = {0x48, 0xE8, 0x01, 0x00, 0x48, 0xE8, 0x01, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x08, 0x00};
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 18), start);
    EXPECT_EQ(Bytes(image.begin() + 0x7FC, image.end()), (Bytes{0x53, 0x16, 0x00, 0x00}));

    // Every byte named by the layout, everything else 0.
    std::vector<Expected_Field> named = {
        {0x000, 4, 125000},     {0x004, 4, 125000},     {0x00C, 4, 9600},  {0x010, 2, 8},
        {0x028, 1, 192},        {0x029, 1, 168},        {0x02A, 1, 2},     {0x02B, 1, 205},
        {0x02C, 4, 0x00FFFFFF}, {0x030, 4, 0xFFFFFFFF}, {0x034, 2, 10000}, {0x036, 2, 10001},
        {0x038, 2, 10001},      {0x194, 4, 38400},      {0x1AF, 1, 1},     {0x1B4, 4, 0x08080808},
        {0x1B8, 4, 0x08080808}, {0x1CC, 2, 3671},       {0x1D4, 2, 50000}, {0x1D6, 2, 50001},
        {0x1D8, 2, 50002},      {0x1DE, 2, 512},        {0x768, 4, 6000},  {0x76C, 4, 100},
        {0x7FC, 4, 5715},
    };
    // The table addresses are non-zero too, so they must join the list before the remainder is
    // compared with zeros.
    named.insert(named.end(), Table_Addresses.begin(), Table_Addresses.end());
    Expect_Fields(image, named);
    // Blanks the named fields in a copy. What remains must be all 0, which finds stray bytes that
    // a check of known offsets would miss.
    Bytes rest = image;
    for (const Expected_Field& f : named) {
        std::fill_n(rest.begin() + static_cast<std::ptrdiff_t>(f.Offset), f.Width, 0);
    }
    EXPECT_EQ(rest, Bytes(2048, 0))
        << "node ID, start-up fields, record counts and DALI flags are 0";
}

// Expected holds just the fields a case is about. The other fields of the image are not compared,
// apart from the table addresses and the checksum that the test checks for all cases.
struct Compile_Case {
    const char* Name;
    std::string Children; // of the Par_Gen root
    std::vector<Expected_Field> Expected;
};

// An empty root is not the same as no file: the bit rate becomes 1000000 instead of 125000, and
// byte 0x02B becomes 10 instead of 205. Numbers too large for their field keep the low bits: port
// 70000 - 65536 = 4464, octet 300 - 256 = 44, and 5000000 s * 1000 - 2^32 = 705032704 ms. Flags
// count only as the number 1, so "true" leaves them off. Start-up flags add up at 0x0A0:
// Operational gives 1, network start 2, both 3.
const Compile_Case Compile_Cases[] = {
    {"empty root: the fall-backs",
     "",
     {{0x028, 4, 0x0A00A8C0},
      {0x02C, 4, 0x00FFFFFF},
      {0x030, 4, 0xFFFFFFFF},
      {0x000, 4, 1000000},
      {0x09C, 4, 1},
      {0x0A0, 4, 0},
      {0x0A4, 4, 10000},
      {0x0A8, 4, 10000},
      {0x038, 2, 10001},
      {0x764, 4, 0},
      {0x7FC, 4, 5469}}},
    {"bit rate index 0", "<CANopen_BAUDRATE>0</CANopen_BAUDRATE>", {{0x000, 4, 10000}}},
    {"bit rate index 1", "<CANopen_BAUDRATE>1</CANopen_BAUDRATE>", {{0x000, 4, 20000}}},
    {"bit rate index 2", "<CANopen_BAUDRATE>2</CANopen_BAUDRATE>", {{0x000, 4, 50000}}},
    {"bit rate index 3", "<CANopen_BAUDRATE>3</CANopen_BAUDRATE>", {{0x000, 4, 100000}}},
    {"bit rate index 4", "<CANopen_BAUDRATE>4</CANopen_BAUDRATE>", {{0x000, 4, 125000}}},
    {"bit rate index 5", "<CANopen_BAUDRATE>5</CANopen_BAUDRATE>", {{0x000, 4, 250000}}},
    {"bit rate index 6", "<CANopen_BAUDRATE>6</CANopen_BAUDRATE>", {{0x000, 4, 500000}}},
    {"bit rate index 7", "<CANopen_BAUDRATE>7</CANopen_BAUDRATE>", {{0x000, 4, 800000}}},
    {"bit rate index 8", "<CANopen_BAUDRATE>8</CANopen_BAUDRATE>", {{0x000, 4, 1000000}}},
    {"bit rate index 9", "<CANopen_BAUDRATE>9</CANopen_BAUDRATE>", {{0x000, 4, 1000000}}},
    {"bit rate index -1", "<CANopen_BAUDRATE>-1</CANopen_BAUDRATE>", {{0x000, 4, 1000000}}},
    {"bit rate no number", "<CANopen_BAUDRATE>abc</CANopen_BAUDRATE>", {{0x000, 4, 1000000}}},
    {"bit rate in hex", "<CANopen_BAUDRATE>$5</CANopen_BAUDRATE>", {{0x000, 4, 250000}}},
    {"gateway in use",
     "<MTCPs_EN_GAT>1</MTCPs_EN_GAT><MTCPs_GAT1>10</MTCPs_GAT1><MTCPs_GAT2>0</MTCPs_GAT2>"
     "<MTCPs_GAT3>0</MTCPs_GAT3><MTCPs_GAT4>254</MTCPs_GAT4>",
     {{0x030, 1, 10}, {0x031, 1, 0}, {0x032, 1, 0}, {0x033, 1, 254}}},
    {"gateway in use, octets absent or not numbers",
     "<MTCPs_GAT1>x</MTCPs_GAT1><MTCPs_EN_GAT>1</MTCPs_EN_GAT>",
     {{0x030, 1, 192}, {0x031, 1, 168}, {0x032, 1, 0}, {0x033, 1, 1}}},
    {"gateway flag 0",
     "<MTCPs_EN_GAT>0</MTCPs_EN_GAT><MTCPs_GAT1>10</MTCPs_GAT1><MTCPs_GAT4>254</MTCPs_GAT4>",
     {{0x030, 4, 0xFFFFFFFF}}},
    {"gateway flag true",
     "<MTCPs_EN_GAT>true</MTCPs_EN_GAT><MTCPs_GAT1>10</MTCPs_GAT1>",
     {{0x030, 4, 0xFFFFFFFF}}},
    {"gateway flag absent", "<MTCPs_GAT1>10</MTCPs_GAT1>", {{0x030, 4, 0xFFFFFFFF}}},
    {"delay 255 s", "<CANopen_Delay>255</CANopen_Delay>", {{0x0A4, 4, 255000}}},
    {"delay beyond 32 bits in ms",
     "<CANopen_Delay>5000000</CANopen_Delay>",
     {{0x0A4, 4, 705032704}}},
    {"delay not a number", "<CANopen_Delay>1 s</CANopen_Delay>", {{0x0A4, 4, 10000}}},
    {"both DALI flags",
     "<DALI_DISABLE_SCAN>1</DALI_DISABLE_SCAN><DALI_ENABLE_DALI_2>1</DALI_ENABLE_DALI_2>",
     {{0x764, 4, 0x30000}}},
    {"DALI-2 only",
     "<DALI_DISABLE_SCAN>true</DALI_DISABLE_SCAN><DALI_ENABLE_DALI_2>1</DALI_ENABLE_DALI_2>",
     {{0x764, 4, 0x20000}}},
    {"set Operational", "<CANopen_Set_Operational>1</CANopen_Set_Operational>", {{0x0A0, 4, 1}}},
    {"network start",
     "<CANopen_Network_Start>1</CANopen_Network_Start><CANopen_Set_Operational>0"
     "</CANopen_Set_Operational>",
     {{0x0A0, 4, 2}}},
    {"both start-up flags",
     "<CANopen_Network_Start>1</CANopen_Network_Start><CANopen_Set_Operational>1"
     "</CANopen_Set_Operational>",
     {{0x0A0, 4, 3}}},
    {"console port cut to 16 bits",
     "<DALI_CONSOLE_PORT>70000</DALI_CONSOLE_PORT>",
     {{0x038, 2, 4464}, {0x03A, 2, 0}}},
    {"octets cut to 8 bits",
     "<MTCPs_IP1>300</MTCPs_IP1><MTCPs_IP2>-1</MTCPs_IP2><MTCPs_SUB4>$1F0</MTCPs_SUB4>",
     {{0x028, 1, 44}, {0x029, 1, 255}, {0x02A, 1, 0}, {0x02B, 1, 10}, {0x02F, 1, 0xF0}}},
    {"node ID and SDO time-out as read",
     "<CANopen_IDDev>$7F</CANopen_IDDev><CANopen_SDO_TimeOut>123456</CANopen_SDO_TimeOut>",
     {{0x09C, 4, 127}, {0x0A8, 4, 123456}}},
    {"negative time-out in 32 bits",
     "<CANopen_SDO_TimeOut>-2</CANopen_SDO_TimeOut>",
     {{0x0A8, 4, 0xFFFFFFFE}}},
    {"a key holding an element falls back",
     "<MTCPs_IP1><v>1</v></MTCPs_IP1><CANopen_IDDev><!-- 5 -->5</CANopen_IDDev>",
     {{0x028, 1, 192}, {0x09C, 4, 1}}},
    {"a full record",
     "<MTCPs_IP1>10</MTCPs_IP1><MTCPs_IP2>1</MTCPs_IP2><MTCPs_IP3>2</MTCPs_IP3>"
     "<MTCPs_IP4>3</MTCPs_IP4><MTCPs_SUB1>255</MTCPs_SUB1><MTCPs_SUB2>255</MTCPs_SUB2>"
     "<MTCPs_SUB3>0</MTCPs_SUB3><MTCPs_SUB4>0</MTCPs_SUB4><MTCPs_EN_GAT>1</MTCPs_EN_GAT>"
     "<MTCPs_GAT1>10</MTCPs_GAT1><MTCPs_GAT2>1</MTCPs_GAT2><MTCPs_GAT3>2</MTCPs_GAT3>"
     "<MTCPs_GAT4>1</MTCPs_GAT4><CANopen_IDDev>42</CANopen_IDDev>"
     "<CANopen_BAUDRATE>6</CANopen_BAUDRATE><CANopen_Set_Operational>1"
     "</CANopen_Set_Operational><CANopen_Network_Start>0</CANopen_Network_Start>"
     "<CANopen_Delay>3</CANopen_Delay><CANopen_SDO_TimeOut>500</CANopen_SDO_TimeOut>"
     "<DALI_CONSOLE_PORT>10002</DALI_CONSOLE_PORT><DALI_DISABLE_SCAN>1</DALI_DISABLE_SCAN>"
     "<DALI_ENABLE_DALI_2>0</DALI_ENABLE_DALI_2>",
     {{0x000, 4, 500000},
      {0x028, 4, 0x0302010A},
      {0x02C, 4, 0x0000FFFF},
      {0x030, 4, 0x0102010A},
      {0x038, 2, 10002},
      {0x09C, 4, 42},
      {0x0A0, 4, 1},
      {0x0A4, 4, 3000},
      {0x0A8, 4, 500},
      {0x764, 4, 0x10000}}},
};

TEST(ImageCompiler, General_Parameters_Are_Converted_With_Their_Fall_Backs) {
    for (const Compile_Case& c : Compile_Cases) {
        // Puts the case name into the failure messages, since all cases run through the same
        // lines.
        SCOPED_TRACE(c.Name);
        const Bytes image = Bank1_Of(Par_Gen_Xml(c.Children));
        // Must come before the checksum line, because Sum_Before_Checksum indexes without a range
        // check. A wrong size ends the whole test, not just this case.
        ASSERT_EQ(image.size(), 2048u);
        Expect_Fields(image, c.Expected);
        Expect_Fields(image, Table_Addresses);
        // The sum is taken from the image itself, so new cases need no precomputed checksum. The
        // empty-root case also pins it as the literal 5469.
        EXPECT_EQ(Field(image, 0x7FC, 4), Sum_Before_Checksum(image));
    }
}

// The text also lacks the XML declaration and the trailing comment. The 10 at 0x02B shows that the
// file was really used, as a compile without a file stores 205 there.
TEST(ImageCompiler, Root_Name_Is_Not_Checked) {
    const Bytes image = Bank1_Of("<Other><CANopen_IDDev>9</CANopen_IDDev></Other>");
    EXPECT_EQ(Field(image, 0x09C, 4), 9u);
    EXPECT_EQ(Field(image, 0x02B, 1), 10u) << "a file without the key takes the fall-back";
}

TEST(ImageCompiler, Checksum_Follows_Every_Byte_By_One) {
    // The octet 10 equals its fall-back, so this image is the same as that of an empty root. The
    // time-out comparison below relies on it: with another octet here, the two images would differ
    // in more than the time-out.
    const uint32_t base = Field(Bank1_Of(Par_Gen_Xml("<MTCPs_IP4>10</MTCPs_IP4>")), 0x7FC, 4);
    EXPECT_EQ(Field(Bank1_Of(Par_Gen_Xml("<MTCPs_IP4>11</MTCPs_IP4>")), 0x7FC, 4), base + 1);
    EXPECT_EQ(Field(Bank1_Of(Par_Gen_Xml("<MTCPs_IP4>9</MTCPs_IP4>")), 0x7FC, 4), base - 1);
    // 0x0A8 is the lowest byte of the time-out; 10000 is 0x2710.
    const uint32_t timeout =
        Field(Bank1_Of(Par_Gen_Xml("<CANopen_SDO_TimeOut>10256</CANopen_SDO_TimeOut>")), 0x7FC, 4);
    // The value grows by 256, yet the sum grows by 1: bytes 10 27 become 10 28. This tells a sum
    // of bytes from a sum of 16-bit or 32-bit words.
    EXPECT_EQ(timeout, base + 1) << "0x2810: one more in the second byte";
}

TEST(ImageCompiler, Malformed_ParGen_Stops_With_The_Parser_Message) {
    // MTCPs_IP1 is still open when Par_Gen closes. The message has to name the file as well as the
    // parser's reason, so that a user knows where to look.
    Configuration conf("<Par_Gen><MTCPs_IP1>1</Par_Gen>");
    try {
        Compile_Images(conf.Files);
        FAIL() << "no error";
    } catch (const Error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("ParGen.xml"), std::string::npos) << text;
        EXPECT_NE(text.find("mismatch"), std::string::npos) << text;
    }
}

// Lists one level only: a subfolder appears by its name, without its contents.
std::vector<std::string> Names_In(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives entries in no specified order, so comparing with a fixed list
    // needs the sort.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ImageCompiler, Write_Images_Replaces_Both_Images_And_Leaves_No_Temporary) {
    Configuration conf;
    // Old files of other lengths are put in place first, so the test covers replacing and not just
    // creating; remains of the old text would make the comparison fail.
    Write_Text(conf.Files.Bank1, "old");
    Write_Text(conf.Files.Bank2, "old bank2");
    const Images images = Compile_Images(conf.Files);
    ASSERT_EQ(images.Bank2.size(), 57510u);
    Write_Images(conf.Files, images);
    EXPECT_EQ(Read_Bytes(conf.Files.Bank1), images.Bank1);
    EXPECT_EQ(Read_Bytes(conf.Files.Bank2), images.Bank2);
    // Comparing the full listing proves two things at once: images.crc was written beside the
    // images, and no temporary file stayed behind.
    EXPECT_EQ(Names_In(conf.Files.Bin_Dir),
              (std::vector<std::string>{"bank1.bin", "bank2.bin", "images.crc"}));
}

TEST(ImageCompiler, Missing_Bin_Folder_Is_An_Error_With_The_Reason) {
    Configuration conf;
    // This call removes a folder only when it is empty, so nothing may be written to the bin
    // folder before it.
    fs::remove(conf.Files.Bin_Dir);
    try {
        Write_Images(conf.Files, Compile_Images(conf.Files));
        FAIL() << "no error";
    } catch (const Error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("bank1.bin"), std::string::npos) << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    }
    // The write must not create the missing folder on its own.
    EXPECT_FALSE(fs::exists(conf.Files.Bin_Dir));
}

TEST(ImageCompiler, A_Failing_Image_Leaves_Every_Old_File_In_Place) {
    Configuration conf;
    Write_Text(conf.Files.Bank1, "old bank1");
    fs::create_directory(conf.Files.Bank2); // bank2.bin cannot be replaced
    // A file inside makes the folder non-empty, so it cannot be replaced by a rename or removed as
    // an empty folder.
    Write_Text(conf.Files.Bank2 / "inside", "x");
    // Compiled outside the try block, so an error from the compile is not taken for the expected
    // write error.
    const Images images = Compile_Images(conf.Files);
    try {
        Write_Images(conf.Files, images);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("bank2.bin"), std::string::npos) << error.what();
    }
    EXPECT_EQ(Read_Bytes(conf.Files.Bank1), (Bytes{'o', 'l', 'd', ' ', 'b', 'a', 'n', 'k', '1'}));
    // No images.crc and no temporary may remain: sums of the new images beside the old bank1 would
    // describe a pair that does not exist.
    EXPECT_EQ(Names_In(conf.Files.Bin_Dir), (std::vector<std::string>{"bank1.bin", "bank2.bin"}));
}

TEST(ImageCompiler, Read_Only_Bin_Folder_Keeps_The_Old_Bank1) {
#ifdef _WIN32
    GTEST_SKIP() << "folder permissions do not stop writes on Windows";
#else
    // Without this skip the write would succeed for the superuser and the expected error would not
    // come.
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop the superuser";
    Configuration conf;
    Write_Text(conf.Files.Bank1, "old");
    fs::permissions(conf.Files.Bin_Dir, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_THROW(Write_Images(conf.Files, Compile_Images(conf.Files)), Error);
    // Write permission comes back before the checks, as the files in the folder could not be
    // deleted without it. EXPECT_THROW does not leave the test on failure, so this line is reached
    // even when no error was thrown.
    fs::permissions(conf.Files.Bin_Dir, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Read_Bytes(conf.Files.Bank1), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Names_In(conf.Files.Bin_Dir), std::vector<std::string>{"bank1.bin"});
#endif
}

TEST(ImageCompiler, Write_Images_Without_A_Configuration_Writes_Nothing) {
    // An empty folder path stands for no configuration being open.
    const ConfigurationFiles none = Configuration_Files_In({});
    EXPECT_THROW(Write_Images(none, Compile_Images(none)), Error);
}

} // namespace
} // namespace lumarsel
