#pragma once

// CAN frames as tests write and show them: "605 23 17 10 00 e8 03 00 00".

#include "canbus/CanFrame.h"

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace lumarsel::canbus {

inline std::string Frame_Text(const Can_Frame& frame) {
    char text[8];
    std::snprintf(text, sizeof text, frame.Extended ? "%08X" : "%03X", unsigned(frame.Id));
    std::string out = text;
    // The second bound keeps a Length larger than Data from reading past the array.
    for (size_t i = 0; i < frame.Length && i < frame.Data.size(); ++i) {
        std::snprintf(text, sizeof text, " %02x", unsigned(frame.Data[i]));
        out += text;
    }
    return out;
}

// gtest shows frames by this.
inline void PrintTo(const Can_Frame& frame, std::ostream* out) {
    *out << Frame_Text(frame);
}

} // namespace lumarsel::canbus

namespace lumarsel::test {

using canbus::Can_Frame;

// Length counts up as bytes are stored, so the list must fit in Data. Each value keeps its low
// eight bits: -1 is stored as ff. Extended stays as Can_Frame initialises it.
inline Can_Frame Can(uint32_t id, std::initializer_list<int> bytes) {
    Can_Frame frame;
    frame.Id = id;
    for (int byte : bytes)
        frame.Data[frame.Length++] = static_cast<uint8_t>(byte);
    return frame;
}

// A remote frame asking for `length` bytes.
inline Can_Frame Remote(uint32_t id, uint8_t length) {
    Can_Frame frame;
    frame.Id = id;
    frame.Length = length;
    frame.Remote = true;
    return frame;
}

// Gives one text per frame in the same order, so comparing two lists also checks sequence and
// count.
inline std::vector<std::string> Texts(const std::vector<Can_Frame>& frames) {
    std::vector<std::string> texts;
    for (const Can_Frame& frame : frames)
        texts.push_back(canbus::Frame_Text(frame));
    return texts;
}

} // namespace lumarsel::test
