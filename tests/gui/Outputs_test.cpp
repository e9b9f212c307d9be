// The files other programs read, read back by a real reader: the data-array
// map's PNG by Qt's image reader, an image dump's JSON by Qt's JSON reader.
#include "analysis/DataArrayMap.h"
#include "analysis/ImageDump.h"
#include "analysis/MapPicture.h"
#include "images/ImageCompiler.h"
#include "support/Configuration.h"
#include "support/FullConfiguration.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace lumarsel;

namespace {

// Receive PDO 0x201 writes positions 0 and 1; a second one writes 1 too.
Data_Array_Map Map_With_A_Conflict() {
    Configuration_Maps maps;
    // Builds one twelve-cell row: the id, the count of addresses, eight address cells, then "0"
    // and "in". For 0x202 that gives "0x202", "1", "1", seven empty cells, "0", "in".
    const auto pdo = [](const char* cob_id, std::vector<std::string> addresses) {
        std::vector<std::string> row = {cob_id, std::to_string(addresses.size())};
        // The count above has to be taken before this padding; afterwards it would read 8 for both
        // PDOs.
        addresses.resize(8);
        row.insert(row.end(), addresses.begin(), addresses.end());
        row.insert(row.end(), {"0", "in"});
        return row;
    };
    maps.Tables[2][0] = {pdo("0x201", {"0", "1"}), pdo("0x202", {"1"})};
    return Build_Data_Array_Map(maps);
}

QColor Colour(Rgb rgb) {
    return QColor(rgb.Red, rgb.Green, rgb.Blue);
}

} // namespace

// Qt Test runs each private slot as a test of its own. Both build their input from nothing, so
// neither depends on the other having run.
class OutputsTest : public QObject {
    Q_OBJECT
private slots:
    void theMapPictureDecodesToItsCells() {
        const Data_Array_Map map = Map_With_A_Conflict();
        constexpr int cell = 10;
        const std::string png = Map_PNG(map, cell);
        QImage image;
        QVERIFY(image.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                   static_cast<int>(png.size()), "PNG"));
        QCOMPARE(image.size(), QSize(Map_Columns * cell, Map_Rows * cell));
        // Cells run row by row. The half-cell offset samples the middle, away from the frame at
        // the edge: with cells of 10 pixels, position 1 is read at (15, 5).
        const auto centre = [&](size_t position) {
            return image.pixelColor(static_cast<int>(position % Map_Columns) * cell + cell / 2,
                                    static_cast<int>(position / Map_Columns) * cell + cell / 2);
        };
        QCOMPARE(centre(0), Colour(Look_Of(map, 0).Lower));
        // The comparison above would also pass if Look_Of itself picked a wrong colour, so the
        // cell is held against the source table as well.
        QCOMPARE(centre(0), QColor(Map_Sources[4].Red, Map_Sources[4].Green, Map_Sources[4].Blue));
        // Neither PDO names position 1439.
        QCOMPARE(centre(1439), Colour(Unused_Cell));
        // Position 1 is written twice: framed in red; position 0 in white.
        QCOMPARE(image.pixelColor(cell, 0), Colour(Conflict_Frame));
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
    }

    void anImageDumpIsJson() {
        test::Configuration conf{"<Par_Gen/>"};
        test::Write_Full_Configuration(conf.Files, {2, 1, 1, 1, 1, 1});
        Build_Images(conf.Files);
        for (const auto& image : {conf.Files.Bank1, conf.Files.Bank2}) {
            const std::string json = Dump_JSON(Read_Image_Dump(image));
            QJsonParseError error{};
            const QJsonDocument doc =
                QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            QVERIFY(doc.isObject());
            QVERIFY(doc.object().value("sections").isArray());
            // An empty array would be valid JSON too, so each bank has to yield at least one
            // section.
            QVERIFY(!doc.object().value("sections").toArray().isEmpty());
        }
    }
};

QTEST_MAIN(OutputsTest)
#include "Outputs_test.moc"
