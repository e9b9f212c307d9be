#pragma once

#include "shell/LanguageWindow.h"

#include <string>
#include <vector>

namespace lumarsel {

// The windows whose texts come from the catalogue, in the order they were
// made: a change of language reaches each of them, open or hidden, in that
// order, so the main window's own texts come first.
class LanguageBroadcast {
public:
    explicit LanguageBroadcast(LanguageWindow* first) : windows_{first} {}

    void Add(LanguageWindow* window) { windows_.push_back(window); }
    // Loads Qt's own texts for `language_name` and sets every window's
    // captions and hints from the catalogue, which is already loaded.
    void Apply(const std::string& language_name) const;

private:
    std::vector<LanguageWindow*> windows_;
};

} // namespace lumarsel
