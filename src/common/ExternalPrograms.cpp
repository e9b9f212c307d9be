#include "ExternalPrograms.h"

namespace lumarsel {

fs::path Executable_Name(const std::string& name) {
#ifdef _WIN32
    return fs::u8path(name + ".exe");
#else
    return fs::u8path(name);
#endif
}

} // namespace lumarsel
