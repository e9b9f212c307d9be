#pragma once

#include <string_view>

namespace lumarsel {

// True when `name` can only ever name an entry directly inside one folder on
// every platform the program runs on: not empty, not "." or "..", and free of
// separators, drive prefixes, control characters and the characters that
// Windows folder names cannot hold (< > : " / \ | ? *). Names that become
// paths (configurations, languages) are checked with it so that none can
// reach outside its folder.
bool Is_Plain_Name(std::string_view name);

} // namespace lumarsel
