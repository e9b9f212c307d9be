/*
 * Converts DALI_Access.xml to a record of 64 devices and back. Reading looks up each child of the
 * root in a table of names that is built once; writing makes the text in memory with the same name
 * function, so both directions agree on the names. A missing option is nullopt in the record and
 * gets no element when written. Writing ignores the record's Exists and holds the exclusive lock
 * on the file's folder.
 */
#include "DaliAccess.h"

#include "common/ConfigurationLock.h"
#include "common/FileIo.h"
#include "common/Xml.h"

#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

constexpr const char* Element_Prefix = "DALI_ID_DEVICE_";
// Indexed by the DALI_Option value: reordering the enum without this list would give the options
// each other's element names.
constexpr const char* Option_Suffixes[DALI_Option_Count] = {"_DIMMING_MODE", "_MIN_MAN_VALUE",
                                                            "_RECALL_LEVEL"};

// What an element name of the file stands for.
struct Element_Key {
    int Device;
    std::optional<DALI_Option> Option;
};

// Every name the readers look for, so that one pass over the root's children
// finds them all (a file holds up to 256 of them).
const std::unordered_map<std::string_view, Element_Key>& Element_Keys() {
    static const std::vector<std::pair<std::string, Element_Key>> names = [] {
        std::vector<std::pair<std::string, Element_Key>> all;
        for (int device = 0; device < DALI_Device_Count; ++device) {
            all.emplace_back(DALI_Element_Name(device), Element_Key{device, std::nullopt});
            for (size_t option = 0; option < DALI_Option_Count; ++option) {
                const auto which = static_cast<DALI_Option>(option);
                all.emplace_back(DALI_Element_Name(device, which), Element_Key{device, which});
            }
        }
        return all;
    }();
    // The keys are views into the strings of `names`, so that vector must be complete before this
    // line and must not change afterwards.
    static const std::unordered_map<std::string_view, Element_Key> keys(names.begin(), names.end());
    return keys;
}

} // namespace

std::string DALI_Element_Name(int device, std::optional<DALI_Option> option) {
    std::string name = Element_Prefix + std::to_string(device);
    if (option) name += Option_Suffixes[static_cast<size_t>(*option)];
    return name;
}

DALI_Access Read_DALI_Access(const std::filesystem::path& path) {
    DALI_Access record;
    pugi::xml_document doc;
    if (!Load_Xml(path, doc)) return record;
    record.Exists = true;
    const auto& keys = Element_Keys();
    // Only the first occurrence of a name counts.
    std::array<std::array<bool, DALI_Option_Count + 1>, DALI_Device_Count> seen{};
    for (pugi::xml_node child : Root_Of(doc).children()) {
        if (child.type() != pugi::node_element) continue;
        const auto key = keys.find(child.name());
        if (key == keys.end()) continue;
        const Element_Key& which = key->second;
        // Slot 0 is the enable element and slots 1 to 3 are the options: Recall_Level has the
        // value 2, gets slot 3 and is stored in Options[2].
        const size_t slot = which.Option ? static_cast<size_t>(*which.Option) + 1 : 0;
        bool& was_seen = seen[static_cast<size_t>(which.Device)][slot];
        if (was_seen) continue;
        // Marked before the text is read, so even a first element without text blocks a later
        // duplicate.
        was_seen = true;
        DALI_Device& device = record.Devices[static_cast<size_t>(which.Device)];
        // For an enable element, nullopt compares unequal to "1" and leaves the device disabled.
        const std::optional<std::string> text = Plain_Text(child);
        if (which.Option)
            device.Options[slot - 1] = text;
        else
            device.Enabled = text == "1";
    }
    return record;
}

std::string DALI_Access_Text(const DALI_Access& record) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("DALI_Access");
    for (int n = 0; n < DALI_Device_Count; ++n) {
        const bool enabled = record.Devices[static_cast<size_t>(n)].Enabled;
        root.append_child(DALI_Element_Name(n).c_str()).text().set(enabled ? "1" : "0");
    }
    for (int n = 0; n < DALI_Device_Count; ++n) {
        const DALI_Device& device = record.Devices[static_cast<size_t>(n)];
        for (size_t option = 0; option < DALI_Option_Count; ++option) {
            // An option with an empty text still gets its element; only nullopt is skipped.
            if (!device.Options[option]) continue;
            const auto name = DALI_Element_Name(n, static_cast<DALI_Option>(option));
            root.append_child(name.c_str()).text().set(device.Options[option]->c_str());
        }
    }
    Append_Version_Comment(doc);
    return Xml_Text(doc, false);
}

void Write_DALI_Access(const std::filesystem::path& path, const DALI_Access& record) {
    // Held until the function returns, so the text is built and the file replaced under the same
    // lock.
    const Configuration_Lock lock(path.parent_path(), Lock_Kind::Exclusive);
    Write_File_Whole(path, DALI_Access_Text(record));
}

} // namespace lumarsel
