/*
 * Wraps pugixml for the program's configuration files. Loading reads the whole file into memory
 * and parses it into the caller's document, the lookup helpers pull plain text out of its nodes,
 * and saving serialises to a string before the file is written. A file that cannot be parsed ends
 * in an Error that names it.
 */
#include "Xml.h"

#include "FileIo.h"

#include <new>
#include <sstream>

namespace lumarsel {

Error Not_Enough_Memory(const std::filesystem::path& path) {
    return Error(Path_Text(path.filename()) + " cannot be read: not enough memory");
}

bool Load_Xml(const std::filesystem::path& path, pugi::xml_document& doc) {
    pugi::xml_parse_result result;
    try {
        const std::optional<std::string> bytes = Read_File_If_Present(path, Max_Xml_File_Size);
        // `doc` is untouched on this path, so a document used before keeps its old content.
        if (!bytes) return false;
        // Comments stay in the tree so that Plain_Text can refuse an element holding one.
        // Whitespace alone becomes a node only as an element's sole child: indentation between
        // elements leaves none.
        result = doc.load_buffer(bytes->data(), bytes->size(),
                                 pugi::parse_default | pugi::parse_comments |
                                     pugi::parse_ws_pcdata_single);
    } catch (const std::bad_alloc&) {
        throw Not_Enough_Memory(path);
    }
    // pugixml reports its own failed allocation by status, not by an exception, so both ways must
    // end in the same error.
    if (result.status == pugi::status_out_of_memory) throw Not_Enough_Memory(path);
    if (!result) {
        throw Error(Path_Text(path.filename()) + " is not a valid XML file: " +
                    result.description() + " at offset " + std::to_string(result.offset));
    }
    return true;
}

pugi::xml_node Root_Of(const pugi::xml_document& doc) {
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_element) return node;
    }
    return {};
}

std::optional<std::string> Plain_Text(pugi::xml_node element) {
    if (!element) return std::nullopt;
    std::string text;
    // Text may come in several nodes: a<![CDATA[b]]>c gives "abc".
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) {
            return std::nullopt;
        }
        text += child.value();
    }
    return text;
}

std::optional<std::string> Child_Text(pugi::xml_node parent, const char* name) {
    // A null `parent` or an absent child gives a null node, which Plain_Text turns into nullopt.
    return Plain_Text(parent.child(name));
}

std::string Xml_Text(const pugi::xml_document& doc, bool with_declaration) {
    std::ostringstream out;
    unsigned flags = pugi::format_indent;
    if (!with_declaration) flags |= pugi::format_no_declaration;
    doc.save(out, "  ", flags, pugi::encoding_utf8);
    return out.str();
}

void Save_Xml(const pugi::xml_document& doc, const std::filesystem::path& path,
              bool with_declaration) {
    Write_File_Whole(path, Xml_Text(doc, with_declaration));
}

void Append_Version_Comment(pugi::xml_document& doc) {
    doc.append_child(pugi::node_comment).set_value("SW_VERSION = 1.000");
}

} // namespace lumarsel
