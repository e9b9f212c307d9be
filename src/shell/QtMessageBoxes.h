#pragma once

#include "common/MessageBoxes.h"
#include "localisation/MessageCatalogue.h"

namespace lumarsel {

// Real modal message boxes, parented to the active window, their titles
// from the catalogue (English until one is given).
class QtMessageBoxes : public MessageBoxes {
public:
    void Use_Catalogue(const MessageCatalogue* catalogue) { catalogue_ = catalogue; }
    void Error(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Information(const std::string& text) override;
    bool Question(const std::string& text) override;
    size_t Choose(const std::string& text, const std::vector<std::string>& buttons) override;

private:
    std::string Title(int index) const;
    const MessageCatalogue* catalogue_ = nullptr;
};

// Catalogue numbers of the message box titles.
namespace Box_Msg {
constexpr int Error_Title = 42;
constexpr int Warning_Title = 43;
constexpr int Information_Title = 44;
constexpr int Question_Title = 45;
} // namespace Box_Msg

} // namespace lumarsel
