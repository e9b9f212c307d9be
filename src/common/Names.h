#pragma once

#include <string>
#include <string_view>

namespace lumarsel {

// True when `name` can only ever name an entry directly inside one folder on
// every platform the program runs on: valid UTF-8, not empty, not "." or
// "..", and free of separators, drive prefixes, control characters and the
// characters that Windows folder names cannot hold (< > : " / \ | ? *).
// Names that become paths (configurations, languages) are checked with it so
// that none can reach outside its folder.
bool Is_Plain_Name(std::string_view name);

// A plain name that also names the same visible folder on Linux and on
// Windows, so that a configuration can move between them: it does not begin
// with a dot (hidden on Linux), does not end with a dot or a blank (which
// Windows drops), and is not a Windows device name (CON, PRN, AUX, NUL,
// COM0..COM9, LPT0..LPT9 and their superscript forms, CONIN$, CONOUT$), in
// any letter case, with or without an extension.
bool Is_Portable_Name(std::string_view name);

// `text` from outside (a device's name) made safe to print on a terminal or
// in a log: printable UTF-8 stays as it is, while control characters (C0,
// DEL and C1, which start terminal escape sequences), the characters that
// break lines or reorder text (U+2028, U+2029, the bidirectional marks,
// embeddings, overrides and isolates) and bytes that are not UTF-8 become
// visible escapes: \n, \r, \t, \x1b, \u009b, \u202e, and a backslash \\.
std::string Visible_Text(std::string_view text);

} // namespace lumarsel
