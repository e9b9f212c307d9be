/*
 * Keeps the errors under way as a set of code and subject, and sends a frame only when one is new
 * or the last one ends.
 */
#include "Emergency.h"

namespace lumarsel::node {

using namespace canopen;

Emergency::Emergency(Node_Context& node, Node_Dictionary& dictionary) : node_(node) {
    dictionary.Bind(0x1001, 0, *this, 0);
}

uint8_t Emergency::Error_Register() const {
    // Every error the node knows is a communication error.
    return errors_.empty() ? 0 : Error_Register_Generic | Error_Register_Communication;
}

void Emergency::Raise(uint16_t code, uint8_t which) {
    // The error is inserted before the frame is built, so the register sent already counts it.
    if (!errors_.insert({code, which}).second) return;
    if (node_.Talks()) node_.Send(EMCY_Frame(node_.Node_Id, {code, Error_Register(), {which}}));
}

void Emergency::Clear(uint16_t code, uint8_t which) {
    if (errors_.erase({code, which}) == 0 || !errors_.empty()) return;
    if (node_.Talks())
        node_.Send(EMCY_Frame(node_.Node_Id, {EMCY_Code::Error_Reset, Error_Register(), {}}));
}

} // namespace lumarsel::node
