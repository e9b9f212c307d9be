#include "QtLanguageBroadcast.h"

#include "shell/QtLook.h"
#include "shell/QtTranslation.h"

#include <QWidget>

namespace lumarsel {

void LanguageBroadcast::Apply(const std::string& language_name) const {
    Load_Qt_Translation(language_name);
    for (LanguageWindow* window : windows_) {
        window->Set_Lang();
        // New captions, new accelerators, also in a window that is open.
        if (auto* widget = dynamic_cast<QWidget*>(window)) Assign_Accelerators(widget);
    }
}

} // namespace lumarsel
