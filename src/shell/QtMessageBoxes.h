#pragma once

#include "common/MessageBoxes.h"

namespace lumarsel {

// Real modal message boxes, parented to the active window.
class QtMessageBoxes : public MessageBoxes {
public:
    void Error(const std::string& text) override;
    void Warning(const std::string& text) override;
    bool Question(const std::string& text) override;
};

} // namespace lumarsel
