#pragma once

#include "editors/UMapping_Table_Editor.h"

namespace lumarsel {

// Editor of the SDO client table: the requests the converter sends to other CANopen devices.
class TFSet_SDO_Client_Access : public TFMapping_Table_Editor {
    Q_OBJECT
public:
    TFSet_SDO_Client_Access(const AppContext& context, QWidget* parent)
        : TFMapping_Table_Editor(SDO_Client_Table, context, parent) {}
};

} // namespace lumarsel
