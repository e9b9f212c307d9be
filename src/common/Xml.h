#pragma once

#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>

namespace lumarsel {

// Loads an XML file into `doc`. Returns false when the file does not exist
// (every reader then takes its defaults); throws lumarsel::Error with the
// parser's message when it exists but is not well-formed XML.
bool Load_Xml(const std::filesystem::path& path, pugi::xml_document& doc);

// The document's first top-level element, whatever its name: readers never
// check the root's name.
pugi::xml_node Root_Of(const pugi::xml_document& doc);

// The text of an element that holds nothing but text (empty for an empty
// element); nullopt when it is missing or holds an element or a comment.
std::optional<std::string> Plain_Text(pugi::xml_node element);

// `parent`'s first child element called `name` (exact case), its plain text.
std::optional<std::string> Child_Text(pugi::xml_node parent, const char* name);

// Serialises the whole document (UTF-8, indented) and replaces the file in
// one piece; throws lumarsel::Error with the system's reason on failure.
void Save_Xml(const pugi::xml_document& doc, const std::filesystem::path& path,
              bool with_declaration);

// Adds the comment that follows the root of every configuration table file.
void Append_Version_Comment(pugi::xml_document& doc);

} // namespace lumarsel
