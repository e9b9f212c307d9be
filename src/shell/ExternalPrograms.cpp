#include "ExternalPrograms.h"

namespace lumarsel {

fs::path Updater_Path(const fs::path& exe_dir) {
#ifdef _WIN32
    return exe_dir / "Ethernet_Update.exe";
#else
    return exe_dir / "Ethernet_Update";
#endif
}

} // namespace lumarsel
