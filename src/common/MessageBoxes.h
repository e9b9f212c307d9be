#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumarsel {

// The modal message boxes through which every failure the user can mend is
// reported. Windows and core routines speak only to this interface; the
// program shows real boxes, tests record what was shown and script answers.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Error icon, one OK button.
    virtual void Error(const std::string& text) = 0;
    // Warning icon, one OK button.
    virtual void Warning(const std::string& text) = 0;
    // Information icon, one OK button.
    virtual void Information(const std::string& text) = 0;
    // Question icon, Yes and No, No the default (every question asks
    // before something is lost or replaced); true for Yes.
    virtual bool Question(const std::string& text) = 0;
    // Question icon, one button per caption in `buttons`; the last one is
    // the way out that Escape and the close box take too. The index of the
    // button chosen.
    virtual size_t Choose(const std::string& text, const std::vector<std::string>& buttons) = 0;
};

} // namespace lumarsel
