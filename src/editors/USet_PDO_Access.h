#pragma once

#include "editors/UMapping_Table_Editor.h"

namespace lumarsel {

// Editor of the PDO table: the process data objects the converter receives and transmits.
class TFSet_PDO_Access : public TFMapping_Table_Editor {
    Q_OBJECT
public:
    TFSet_PDO_Access(const AppContext& context, QWidget* parent)
        : TFMapping_Table_Editor(PDO_Table, context, parent) {}
};

} // namespace lumarsel
