#pragma once

// The objects of the SDO server tables, in the data array: an entry of the
// read table reads from its row's positions, one of the write table writes
// to its row's, each with its own size; an entry on both pages does both.
// A row whose index is a communication object's is left out: that object
// stands.

#include "NodeContext.h"
#include "NodeDictionary.h"
#include "NodeImages.h"

#include <vector>

namespace lumarsel::node {

class Application_Objects : public Entry_Holder {
public:
    Application_Objects(Node_Context& node, Node_Dictionary& dictionary,
                        const std::vector<Server_Entry>& entries);

    uint32_t Value(uint32_t tag) const override;
    void Set(uint32_t tag, uint32_t value) override;

private:
    Node_Context& node_;
    const std::vector<Server_Entry>& entries_; // by tag
};

} // namespace lumarsel::node
