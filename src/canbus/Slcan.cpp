// Ours: no library speaks SLCAN for C++ without Qt SerialPort, which the
// Windows build has not.
#include "Slcan.h"

#include <algorithm>

namespace lumarsel::canbus::slcan {
namespace {

const char Hex_Digits[] = "0123456789ABCDEF";

int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of `digits` hex digits at `text`; nullopt when one is no digit.
std::optional<uint32_t> Hex(std::string_view text, size_t digits) {
    if (text.size() < digits) return std::nullopt;
    uint32_t value = 0;
    for (size_t n = 0; n < digits; ++n) {
        const int digit = Hex_Value(text[n]);
        if (digit < 0) return std::nullopt;
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

void Put_Hex(std::string& out, uint32_t value, size_t digits) {
    for (size_t n = digits; n-- > 0;)
        out += Hex_Digits[(value >> (4 * n)) & 0xF];
}

} // namespace

std::optional<char> Bit_Rate_Code(uint32_t bit_rate) {
    const auto found = std::find(std::begin(Bit_Rates), std::end(Bit_Rates), bit_rate);
    if (found == std::end(Bit_Rates)) return std::nullopt;
    return char('0' + (found - std::begin(Bit_Rates)));
}

std::string Frame_Line(const Can_Frame& frame, std::optional<uint16_t> stamp) {
    std::string line;
    line += frame.Remote ? (frame.Extended ? 'R' : 'r') : (frame.Extended ? 'T' : 't');
    Put_Hex(line, frame.Id, frame.Extended ? 8 : 3);
    line += char('0' + std::min<uint8_t>(frame.Length, 8));
    if (!frame.Remote)
        for (size_t b = 0; b < frame.Length && b < 8; ++b)
            Put_Hex(line, frame.Data[b], 2);
    if (stamp) Put_Hex(line, *stamp, 4);
    return line + Ok;
}

std::optional<Stamped_Frame> Parse_Frame(std::string_view line, bool stamped) {
    if (line.empty()) return std::nullopt;
    Stamped_Frame got;
    Can_Frame& frame = got.Frame;
    const char kind = line[0];
    if (kind != 't' && kind != 'T' && kind != 'r' && kind != 'R') return std::nullopt;
    frame.Extended = kind == 'T' || kind == 'R';
    frame.Remote = kind == 'r' || kind == 'R';
    const size_t id_digits = frame.Extended ? 8 : 3;
    const std::optional<uint32_t> id = Hex(line.substr(1), id_digits);
    if (!id || *id > (frame.Extended ? 0x1FFFFFFFu : 0x7FFu)) return std::nullopt;
    frame.Id = *id;
    if (line.size() < 2 + id_digits) return std::nullopt;
    const char length = line[1 + id_digits];
    if (length < '0' || length > '8') return std::nullopt;
    frame.Length = uint8_t(length - '0');
    size_t at = 2 + id_digits;
    if (!frame.Remote) {
        for (size_t b = 0; b < frame.Length; ++b, at += 2) {
            const std::optional<uint32_t> byte = Hex(line.substr(at), 2);
            if (!byte) return std::nullopt;
            frame.Data[b] = uint8_t(*byte);
        }
    }
    if (line.size() == at) return got;
    if (!stamped || line.size() != at + 4) return std::nullopt;
    const std::optional<uint32_t> stamp = Hex(line.substr(at), 4);
    if (!stamp) return std::nullopt;
    got.Stamp = uint16_t(*stamp);
    return got;
}

void Line_Reader::Feed(std::string_view bytes, std::vector<Line>& lines) {
    const auto end_line = [&] {
        lines.push_back({overlong_ ? Line::Overlong : Line::Plain, overlong_ ? "" : partial_});
        partial_.clear();
        overlong_ = false;
    };
    for (const char c : bytes) {
        if (c == '\n') continue;
        if (c == Ok) {
            end_line();
        } else if (c == Refused) {
            // No answer holds a BEL: what came before it is a line of its own.
            if (overlong_ || !partial_.empty()) end_line();
            lines.push_back({Line::Refused, {}});
        } else if (overlong_) {
            continue;
        } else if (partial_.size() == Max_Line) {
            overlong_ = true;
            partial_.clear();
        } else {
            partial_ += c;
        }
    }
}

Answer Parse_Answer(const Line_Reader::Line& line) {
    Answer answer;
    answer.Text = line.Text;
    if (line.What == Line_Reader::Line::Refused) {
        answer.What = Answer::Kind::Refused;
        return answer;
    }
    if (line.What == Line_Reader::Line::Overlong) return answer;
    const std::string_view text = line.Text;
    if (text.empty()) {
        answer.What = Answer::Kind::Ok;
    } else if (text == "z" || text == "Z") {
        answer.What = Answer::Kind::Sent;
    } else if (text[0] == 'F' && text.size() == 3 && Hex(text.substr(1), 2)) {
        answer.What = Answer::Kind::Status;
        answer.Flags = uint8_t(*Hex(text.substr(1), 2));
    } else if (const std::optional<Stamped_Frame> frame = Parse_Frame(text, true)) {
        answer.What = Answer::Kind::Frame;
        answer.Frame = *frame;
    }
    return answer;
}

Command Parse_Command(std::string_view line) {
    Command command;
    using Kind = Command::Kind;
    if (line.empty()) return command;
    const std::string_view rest = line.substr(1);
    switch (line[0]) {
    case 'O':
        command.What = rest.empty() ? Kind::Open : Kind::Unknown;
        break;
    case 'L':
        command.What = rest.empty() ? Kind::Listen : Kind::Unknown;
        break;
    case 'C':
        command.What = rest.empty() ? Kind::Close : Kind::Unknown;
        break;
    case 'F':
        command.What = rest.empty() ? Kind::Status : Kind::Unknown;
        break;
    case 'V':
        command.What = rest.empty() ? Kind::Version : Kind::Unknown;
        break;
    case 'N':
        command.What = rest.empty() ? Kind::Serial : Kind::Unknown;
        break;
    case 'S':
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '8') {
            command.What = Kind::Bit_Rate;
            command.Code = rest[0];
        }
        break;
    case 'Z':
        if (rest == "0" || rest == "1") {
            command.What = Kind::Time_Stamps;
            command.On = rest == "1";
        }
        break;
    default:
        if (const std::optional<Stamped_Frame> frame = Parse_Frame(line, false)) {
            command.What = Kind::Transmit;
            command.Frame = frame->Frame;
        }
    }
    return command;
}

std::chrono::microseconds Stamp_Counter::Next(uint16_t stamp) {
    if (stamp >= 60000) period_ = 65536;
    if (started_) total_ms_ += (int64_t(stamp) - last_ + period_) % period_;
    started_ = true;
    last_ = stamp;
    return std::chrono::milliseconds(total_ms_);
}

} // namespace lumarsel::canbus::slcan
