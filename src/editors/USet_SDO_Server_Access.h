#pragma once

#include "editors/UMapping_Table_Editor.h"

namespace lumarsel {

// Editor of the SDO server table: the objects the converter offers to CANopen clients.
class TFSet_SDO_Server_Access : public TFMapping_Table_Editor {
    Q_OBJECT
public:
    TFSet_SDO_Server_Access(const AppContext& context, QWidget* parent)
        : TFMapping_Table_Editor(SDO_Server_Table, context, parent) {}
};

} // namespace lumarsel
