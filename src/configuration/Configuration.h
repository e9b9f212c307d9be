#pragma once

#include "configuration/ConfigurationFiles.h"
#include "configuration/DaliAccess.h"
#include "configuration/GeneralParameters.h"
#include "configuration/TableData.h"
#include "configuration/TableDescriptions.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// A configuration's saved files read once: the general parameters, the DALI
// list and the three map tables with their cells typed. Every reader of the
// saved files (the image compiler, the EDS and DCF writers, the map, dump,
// diff and sheet, the CSV export, the plant) takes this, so that the files
// are parsed once however many of them look.

// The files a reader needs, in the order it takes them.
enum class Configuration_Part { ParGen, DALI_Access, SDO_Server, SDO_Client, PDO };
using Configuration_Parts = std::vector<Configuration_Part>;
// Every file, in the order the image compiler takes them.
extern const Configuration_Parts All_Configuration_Parts;

class Configuration {
public:
    // Each part's accessor gives it as read, or throws lumarsel::Error with
    // the failure its reading met (a file that cannot be read, is not
    // well-formed, or holds more rows in a list than a page holds): so a
    // reader meets the failures in the order it reads the parts, as it
    // would reading each file when it comes to it.
    const ParGen_File& Parameters() const { return parameters_.Get(); }
    const DALI_Access& DALI() const { return dali_.Get(); }
    // A table by its place in Configuration_Tables.
    const Table_Data& Table(size_t table) const { return tables_[table].Get(); }
    const ConfigurationFiles& Files() const { return files_; }
    // Moves a table out, for a reader that keeps it; throws as Table does.
    Table_Data Take_Table(size_t table) { return tables_[table].Take(); }

    // For a configuration that is not on disk (an editor's rows, a test):
    // parts set whole.
    explicit Configuration(ConfigurationFiles files = {});
    void Set_Parameters(ParGen_File parameters) { parameters_.Set(std::move(parameters)); }
    void Set_DALI(DALI_Access dali) { dali_.Set(std::move(dali)); }
    void Set_Table(size_t table, Table_Data data) { tables_[table].Set(std::move(data)); }

private:
    friend Configuration Read_Configuration(const ConfigurationFiles&, const Configuration_Parts&);

    template <typename T> class Part {
    public:
        const T& Get() const;
        T Take() {
            Get();
            T value = std::move(*value_);
            value_.reset();
            return value;
        }
        void Set(T value) {
            value_ = std::move(value);
            failure_.reset();
        }
        // Reads the part; false, with the failure kept, when that fails.
        template <typename Read> bool Read_With(Read read);
        void Fail(std::string failure) { failure_ = std::move(failure); }
        const std::string& Failure() const { return *failure_; }

    private:
        std::optional<T> value_;
        std::optional<std::string> failure_;
    };

    ConfigurationFiles files_;
    Part<ParGen_File> parameters_;
    Part<DALI_Access> dali_;
    std::array<Part<Table_Data>, Configuration_Table_Count> tables_;
};

// Reads the parts of the configuration in `files` (a missing file is a part
// of defaults: no ParGen.xml, an empty DALI list, empty tables), under the
// configuration's shared lock, so that they are of one state of its files.
// They are read in the order given, the reader's own: the reading stops at
// the first failure, as the reader would, and every part it did not come to
// gives that failure.
Configuration Read_Configuration(const ConfigurationFiles& files,
                                 const Configuration_Parts& parts = All_Configuration_Parts);

} // namespace lumarsel
