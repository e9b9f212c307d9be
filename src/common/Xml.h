#pragma once

#include "Errors.h"

#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>

namespace lumarsel {

// The longest XML file the program reads. Its files are small tables (a full
// SDO server table is about 150 kB); the document of a longer file could take
// many times its size in memory.
constexpr size_t Max_Xml_File_Size = 4 * 1024 * 1024;

// Loads an XML file into `doc`. Returns false when there is no such file
// (every reader then takes its defaults). Throws lumarsel::Error naming the
// file when it exists but cannot be read (with the system's reason), is
// longer than Max_Xml_File_Size, does not fit in memory, or is not
// well-formed XML (with the parser's message).
bool Load_Xml(const std::filesystem::path& path, pugi::xml_document& doc);

// The error of a load that ran out of memory.
Error Not_Enough_Memory(const std::filesystem::path& path);

// The document's first top-level element, whatever its name: readers never
// check the root's name.
pugi::xml_node Root_Of(const pugi::xml_document& doc);

// The text of an element that holds nothing but text (empty for an empty
// element); nullopt when it is missing or holds an element or a comment.
std::optional<std::string> Plain_Text(pugi::xml_node element);

// `parent`'s first child element called `name` (exact case), its plain text.
std::optional<std::string> Child_Text(pugi::xml_node parent, const char* name);

// The whole document as Save_Xml writes it (UTF-8, indented), for a caller
// that writes several files together.
std::string Xml_Text(const pugi::xml_document& doc, bool with_declaration);

// Serialises the whole document (UTF-8, indented) and replaces the file in
// one piece; throws lumarsel::Error with the system's reason on failure.
void Save_Xml(const pugi::xml_document& doc, const std::filesystem::path& path,
              bool with_declaration);

// Adds the comment that follows the root of every configuration table file.
void Append_Version_Comment(pugi::xml_document& doc);

} // namespace lumarsel
