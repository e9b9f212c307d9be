/*
 * Reads the requested parts of a configuration under one shared lock, keeping for each its value
 * or the text of its failure. Read_Configuration does not throw a part's Error: Part::Get throws
 * it later, when a reader asks for that part. After the first failure the remaining parts receive
 * the same text and their files are not read.
 */
#include "Configuration.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "configuration/TableFiles.h"

#include <stdexcept>

namespace lumarsel {

template <typename T> const T& Configuration::Part<T>::Get() const {
    if (failure_) throw Error(*failure_);
    // A reader asks only for the parts it had read.
    if (!value_) throw std::logic_error("a part of the configuration was not read");
    return *value_;
}

// Only Error is kept as a failure; any other exception passes through and ends Read_Configuration.
template <typename T> template <typename Read> bool Configuration::Part<T>::Read_With(Read read) {
    try {
        value_ = read();
        return true;
    } catch (const Error& error) {
        failure_ = error.what();
        return false;
    }
}

// The header's inline accessors call Get from other source files, which would not link without
// these instantiations.
template class Configuration::Part<ParGen_File>;
template class Configuration::Part<DALI_Access>;
template class Configuration::Part<Table_Data>;

const Configuration_Parts All_Configuration_Parts = {
    Configuration_Part::ParGen, Configuration_Part::DALI_Access, Configuration_Part::SDO_Server,
    Configuration_Part::SDO_Client, Configuration_Part::PDO};

Configuration::Configuration(ConfigurationFiles files) : files_(std::move(files)) {}

Configuration Read_Configuration(const ConfigurationFiles& files,
                                 const Configuration_Parts& parts) {
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    Configuration configuration(files);
    // Points into the part that failed first, which stays in place inside `configuration` while
    // the loop runs.
    const std::string* failure = nullptr;
    const auto read = [&failure](auto& part, auto reader) {
        if (failure) {
            part.Fail(*failure);
        } else if (!part.Read_With(reader)) {
            failure = &part.Failure();
        }
    };
    for (const Configuration_Part part : parts) {
        switch (part) {
        case Configuration_Part::ParGen:
            read(configuration.parameters_, [&] { return Read_ParGen(files.ParGen); });
            break;
        case Configuration_Part::DALI_Access:
            read(configuration.dali_, [&] { return Read_DALI_Access(files.DALI_Access); });
            break;
        case Configuration_Part::SDO_Server:
        case Configuration_Part::SDO_Client:
        case Configuration_Part::PDO: {
            // Counts from SDO_Server, so SDO_Client gives 3 - 2 = 1 and PDO 4 - 2 = 2. The three
            // enumerators must stay adjacent and in the order of Configuration_Tables.
            const size_t t =
                static_cast<size_t>(part) - static_cast<size_t>(Configuration_Part::SDO_Server);
            const Configuration_Table& table = Configuration_Tables[t];
            read(configuration.tables_[t],
                 [&] { return Read_Table_Data(table.Table, files.*table.File); });
            break;
        }
        }
    }
    return configuration;
}

} // namespace lumarsel
