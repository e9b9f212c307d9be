#pragma once

#include "configuration/GeneralParameters.h"

namespace lumarsel {

// The communication editor's sixteen checks in order over a record; returns
// 0 when all pass, or the catalogue number of the first failing check's
// message.
int Controllo_Dati(const Par_Gen& record);

} // namespace lumarsel
