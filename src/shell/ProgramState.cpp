#include "ProgramState.h"

namespace lumarsel {

void ProgramState::Set_Files() {
    Files = Configuration_Files_In(Conf_Path);
}

} // namespace lumarsel
