// The configuration as the Live window reads it: objects of the SDO server
// table by index and sub-index, PDO frames decoded by the PDO table.

#include "live/LiveTables.h"

#include <gtest/gtest.h>

using namespace lumarsel;

namespace {

using Row = std::vector<std::string>;

// Index, SubIndex, NByte, Address_B1..B4, Mnemonic.
Row Sdo(const char* index, const char* sub, const char* size, std::vector<std::string> positions,
        const char* mnemonic) {
    // Cells are text, as in a loaded table, so a test can also pass an index or size that does not
    // parse.
    Row row = {index, sub, size};
    // Fills up with empty cells, or cuts, to four positions. The mnemonic then lands in the eighth
    // cell whatever the size of the object.
    positions.resize(4);
    row.insert(row.end(), positions.begin(), positions.end());
    row.push_back(mnemonic);
    return row;
}

// Table 0 holds the SDO rows, page 0 those for reading and page 1 those for writing. The other
// tables stay empty.
Configuration_Maps Sdo_Pages(std::vector<Row> read, std::vector<Row> write) {
    Configuration_Maps maps;
    maps.Tables[0][0] = std::move(read);
    maps.Tables[0][1] = std::move(write);
    return maps;
}

} // namespace

// Four rows give three objects, since rows with the same index and sub-index are joined across the
// two pages. The joined object keeps the mnemonic of its read row, "Level lamp 1", and not "Set
// lamp 1".
TEST(LiveObjects, ReadAndWriteRowsMakeOneObjectWithTheirOwnPositions) {
    const auto objects = Live_Objects(Sdo_Pages(
        {Sdo("0x2000", "1", "2", {"10", "11"}, "Level lamp 1"), Sdo("8192", "2", "1", {"20"}, "")},
        {Sdo("0x2000", "1", "2", {"30", "31"}, "Set lamp 1"),
         Sdo("0x2001", "0", "4", {"40", "41", "42", "43"}, "Scene")}));
    // ASSERT, because the lines below index into the vector and would read past its end if objects
    // were missing.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].Index, 0x2000);
    EXPECT_EQ(objects[0].Sub_Index, 1);
    EXPECT_EQ(objects[0].Size, 2);
    EXPECT_EQ(objects[0].Mnemonic, "Level lamp 1");
    EXPECT_EQ(objects[0].Read_Positions, (std::vector<int64_t>{10, 11}));
    EXPECT_EQ(objects[0].Write_Positions, (std::vector<int64_t>{30, 31}));
    // Decimal 8192 is 0x2000: the same index, another sub-index.
    EXPECT_EQ(objects[1].Index, 0x2000);
    EXPECT_EQ(objects[1].Sub_Index, 2);
    EXPECT_TRUE(objects[1].Readable());
    EXPECT_FALSE(objects[1].Writable());
    EXPECT_FALSE(objects[2].Readable());
    EXPECT_EQ(objects[2].Write_Positions, (std::vector<int64_t>{40, 41, 42, 43}));
    EXPECT_EQ(objects[2].Mnemonic, "Scene");
}

// Five rows leave one object. The first row wins over its repetition, so the positions stay 10 and
// 11, and the rows with sub-index "x" and size 3 give none.
TEST(LiveObjects, RowsTheDescriptionRefusesAreLeftOut) {
    const auto objects = Live_Objects(Sdo_Pages(
        {Sdo("0x2000", "1", "2", {"10", "11"}, "first"),
         Sdo("0x2000", "1", "2", {"12", "13"}, "again"),
         Sdo("0x2002", "x", "1", {"5"}, "no sub-index"), Sdo("0x2003", "0", "3", {"5"}, "size 3")},
        {Sdo("0x2000", "1", "4", {"1", "2", "3", "4"}, "other size")}));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].Read_Positions, (std::vector<int64_t>{10, 11}));
    // The write row has size 4 against the read row's 2. It is dropped rather than merged, and the
    // object stays read-only.
    EXPECT_FALSE(objects[0].Writable());
}

TEST(PDODecoder, FramesAreDecodedByTheirRowUpToItsDimension) {
    Configuration_Maps maps;
    // COB-ID, Dimension, Address_B1..B8, TimeOut / Send_Time [, On_Change], Mnemonic.
    maps.Tables[2][0] = {{"0x201", "2", "100", "101", "", "", "", "", "", "", "0", "Set levels"}};
    // Both rows use 0x181; the first one must decode the frame, giving three bytes rather than
    // one. Page 1 holds the frames that the converter sends, page 0 those it receives.
    maps.Tables[2][1] = {{"0x181", "3", "7", "8", "9", "", "", "", "", "", "100", "1", "Levels"},
                         {"0x181", "1", "50", "", "", "", "", "", "", "", "0", "", "same COB-ID"}};
    const PDO_Decoder decoder(maps);
    const uint8_t data[8] = {0xA1, 0xA2, 0xA3, 0xA4};

    // The frame has eight bytes but the row's dimension is 3, so just three are decoded. The third
    // pairs position 9 with 0xA3.
    const auto transmit = decoder.Decode(0x181, data, 8);
    ASSERT_TRUE(transmit);
    EXPECT_TRUE(transmit->From_Converter);
    EXPECT_EQ(transmit->Mnemonic, "Levels");
    ASSERT_EQ(transmit->Bytes.size(), 3u);
    EXPECT_EQ(transmit->Bytes[2].Position, 9);
    EXPECT_EQ(transmit->Bytes[2].Value, 0xA3);

    // The shorter of frame and row sets the count: one byte received against dimension 2 gives one
    // decoded byte, and position 101 gets no made-up value.
    const auto receive = decoder.Decode(0x201, data, 1); // a frame shorter than the row
    ASSERT_TRUE(receive);
    EXPECT_FALSE(receive->From_Converter);
    ASSERT_EQ(receive->Bytes.size(), 1u);
    EXPECT_EQ(receive->Bytes[0].Position, 100);

    // A COB-ID without a row gives no result, not an empty frame.
    EXPECT_FALSE(decoder.Decode(0x182, data, 8));
}

// What a master may send the converter: the receive page's rows whose
// COB-ID and dimension read.
TEST(PDODecoder, TheReceivePDOsForAMasterToSend) {
    Configuration_Maps maps;
    maps.Tables[2][0] = {{"0x201", "2", "100", "101", "", "", "", "", "", "", "0", "Set levels"},
                         {"x", "1", "5", "", "", "", "", "", "", "", "0", "no COB-ID"},
                         {"0x301", "9", "5", "", "", "", "", "", "", "", "0", "too long"},
                         {"0x401", "1", "7", "", "", "", "", "", "", "", "0", ""}};
    maps.Tables[2][1] = {{"0x181", "3", "7", "8", "9", "", "", "", "", "", "100", "1", "Levels"}};
    const std::vector<Live_Receive_PDO> pdos = Receive_PDOs(maps);
    ASSERT_EQ(pdos.size(), 2u);
    EXPECT_EQ(pdos[0].COB_ID, 0x201u);
    EXPECT_EQ(pdos[0].Dimension, 2);
    EXPECT_EQ(pdos[0].Mnemonic, "Set levels");
    EXPECT_EQ(pdos[1].Row, 3u);
    EXPECT_EQ(pdos[1].COB_ID, 0x401u);
}

TEST(LiveArray, ValuesLandLittleEndianAtTheirPositions) {
    Live_Array array;
    // The low byte goes to the first listed position: 0x0302 puts 0x02 at 10 and 0x03 at 11. The
    // bad position 1500 does not stop the valid ones from being stored.
    array.Set_Value({10, 11, 1500}, 0x0302, 1.5); // a position outside the array is ignored
    EXPECT_EQ(array.Value(10), 0x02);
    EXPECT_EQ(array.Value(11), 0x03);
    EXPECT_EQ(array.Seen_At(11), 1.5);
    // Position 12 was not in the list, so it must show neither a value nor a time.
    EXPECT_FALSE(array.Value(12));
    EXPECT_FALSE(array.Seen_At(12));
}
