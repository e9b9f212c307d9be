#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// The indexed table of every caption, hint and message the program shows.
// Entries are UTF-8; leading and trailing blanks are significant.
class MessageCatalogue {
public:
    static constexpr int Size = 2500;
    // Language files may replace only the entries below this index.
    static constexpr int Language_File_Limit = 2200;

    // The entry's current text; an empty text for an index outside the table
    // or before the catalogue is first filled.
    const std::string& operator[](int index) const;
    bool Empty() const { return entries_.empty(); }

    // Empties the catalogue and fills it with the built-in English entries.
    void Fill_Default_Language();

    // Applies a language file. Returns false, leaving every entry as it was,
    // when the file cannot be read or is too large to be a language file.
    bool Read_Lng_File(const std::filesystem::path& path);

    // Applies language-file lines (already UTF-8) to entries below `limit`
    // (never beyond the table, whatever the limit).
    void Apply_Lng_Text(std::string_view text, int limit);

private:
    std::vector<std::string> entries_;
    // True while the entries are exactly the built-in English, so that
    // reading the English.lng installed from it can change nothing.
    bool built_in_only_ = false;
};

// Decodes a language file's bytes into UTF-8: UTF-8 or UTF-16 (LE/BE) by their
// byte-order mark, Windows-1252 without one.
std::string Decode_Lng_Bytes(std::string_view bytes);

// Builds the catalogue for `language_name`: the built-in English, then the
// language's file from `language_dir` if it exists; otherwise the name becomes
// "English" and English.lng, if present, is applied. A language file that
// exists but cannot be read is treated as missing; its path is returned, so
// that the user is told (empty when every file present was read).
std::filesystem::path Load_Language(MessageCatalogue& catalogue,
                                    const std::filesystem::path& language_dir,
                                    std::string& language_name);

// The built-in English table in language-file syntax (compiled in).
std::string_view Built_In_English();

// A catalogue holding the built-in English, made once.
const MessageCatalogue& Built_In_Catalogue();

// Replaces %1, %2, ... in a catalogue text with the given texts.
std::string Fill_In(const std::string& text, const std::vector<std::string>& values);

} // namespace lumarsel
