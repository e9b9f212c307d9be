#pragma once

namespace lumarsel {

// A window whose captions and hints come from the catalogue.
class LanguageWindow {
public:
    virtual ~LanguageWindow() = default;
    // Copies the window's catalogue entries into its captions and hints.
    virtual void Set_Lang() = 0;
};

} // namespace lumarsel
