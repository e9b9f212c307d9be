#pragma once

#include <string>

namespace lumarsel {

// Qt's own texts (the standard buttons of message boxes, the file dialogs)
// in the language named as the language files name it ("German"): Qt's
// translation for it from the translations folder beside the executable, or
// else from Qt's own. English, or a language Qt has no translation for, gives
// Qt's built-in English.
void Load_Qt_Translation(const std::string& language_name);

} // namespace lumarsel
