/*
 * Runs one SDO transfer at a time as a state machine over frames the caller carries. A start
 * stores the object's address and gives the first request; each accepted answer then moves step_
 * on and gives the next one, until Finish returns to Idle and leaves a result. Upload and download
 * share data_ and toggle_, so a start throws while a transfer runs. A silent server is noticed
 * only through calls of Tick.
 */
#include "SdoClient.h"

#include <stdexcept>
#include <utility>

namespace lumarsel::canopen {

SDO_Client::SDO_Client(SDO_Channel channel, std::chrono::microseconds timeout)
    : channel_(channel), timeout_(timeout) {}

std::optional<Time> SDO_Client::Deadline() const {
    if (!Busy()) return std::nullopt;
    return deadline_;
}

// Every request that awaits an answer goes through here, so the deadline is renewed at each step
// and does not bound the whole transfer. Fail encodes its abort directly, as nothing is awaited
// after it.
Can_Frame SDO_Client::Send(const SDO_Message& message, Time now) {
    deadline_ = now + timeout_;
    return Encode_Request(channel_.Request_Id, message);
}

Can_Frame SDO_Client::Upload(uint16_t index, uint8_t sub_index, Time now) {
    if (Busy()) throw std::logic_error("an SDO transfer is under way");
    index_ = index;
    sub_index_ = sub_index;
    data_.clear();
    size_.reset();
    result_.reset();
    step_ = Step::Initiate_Upload;
    return Send(SDO_Initiate(SDO_Kind::Initiate_Upload, index, sub_index), now);
}

Can_Frame SDO_Client::Download(uint16_t index, uint8_t sub_index, std::vector<uint8_t> data,
                               Time now) {
    if (Busy()) throw std::logic_error("an SDO transfer is under way");
    index_ = index;
    sub_index_ = sub_index;
    data_ = std::move(data);
    sent_ = 0;
    toggle_ = true; // the first segment goes with the toggle bit clear
    result_.reset();
    step_ = Step::Initiate_Download;
    const SDO_Kind kind = SDO_Kind::Initiate_Download;
    // One to four bytes fit in the initiation itself. An empty download goes the segmented way
    // with size 0 and ends with one segment of no bytes. Receive repeats this test to know which
    // form was sent.
    if (!data_.empty() && data_.size() <= Expedited_Max)
        return Send(SDO_Expedited(kind, index, sub_index, data_.data(), data_.size()), now);
    return Send(SDO_Segmented(kind, index, sub_index, static_cast<uint32_t>(data_.size())), now);
}

// Ten bytes go as 7 (sent_ 0, not last) and then 3 (sent_ 7, last); exactly seven go as one last
// segment. toggle_ is flipped before the segment is built and then kept, since Receive compares
// the answer's bit with it.
Can_Frame SDO_Client::Next_Segment(Time now) {
    toggle_ = !toggle_;
    const size_t length = std::min(Segment_Max, data_.size() - sent_);
    const bool last = sent_ + length == data_.size();
    const SDO_Message segment =
        SDO_Segment(SDO_Kind::Download_Segment, toggle_, data_.data() + sent_, length, last);
    sent_ += length;
    return Send(segment, now);
}

void SDO_Client::Finish(SDO_Result result) {
    step_ = Step::Idle;
    result_ = std::move(result);
}

std::optional<Can_Frame> SDO_Client::Fail(SDO_Abort code) {
    const Can_Frame frame =
        Encode_Request(channel_.Request_Id, SDO_Abort_Message(index_, sub_index_, code));
    Finish({code, false, {}});
    return frame;
}

std::optional<Can_Frame> SDO_Client::Receive(const Can_Frame& frame, Time now) {
    if (!Busy() || frame.Extended || frame.Id != channel_.Response_Id) return std::nullopt;
    const std::optional<SDO_Message> answer = Decode_Response(frame);
    // A frame of another length is no SDO answer; the time-out ends the wait.
    if (!answer) return std::nullopt;
    if (answer->Kind == SDO_Kind::Abort) {
        Finish({answer->Abort_Code, true, {}});
        return std::nullopt;
    }
    // Segment answers carry no index, so only the answer to an initiation can be matched to the
    // object asked for.
    const auto expect = [&](SDO_Kind kind) -> std::optional<SDO_Abort> {
        if (answer->Kind != kind) return SDO_Abort::Command_Unknown;
        const bool initiate =
            kind == SDO_Kind::Initiate_Download || kind == SDO_Kind::Initiate_Upload;
        if (initiate && (answer->Index != index_ || answer->Sub_Index != sub_index_))
            return SDO_Abort::Parameter_Incompatible;
        return std::nullopt;
    };
    switch (step_) {
    case Step::Idle:
        break;
    case Step::Initiate_Download:
        if (const auto fault = expect(SDO_Kind::Initiate_Download)) return Fail(*fault);
        if (!data_.empty() && data_.size() <= Expedited_Max) {
            Finish({});
            return std::nullopt;
        }
        step_ = Step::Download_Segments;
        return Next_Segment(now);
    case Step::Download_Segments:
        if (const auto fault = expect(SDO_Kind::Download_Segment)) return Fail(*fault);
        if (answer->Toggle != toggle_) return Fail(SDO_Abort::Toggle_Bit);
        // sent_ already counts the segment now confirmed, so equality means the last one was
        // acknowledged, not merely sent.
        if (sent_ == data_.size()) {
            Finish({});
            return std::nullopt;
        }
        return Next_Segment(now);
    case Step::Initiate_Upload:
        if (const auto fault = expect(SDO_Kind::Initiate_Upload)) return Fail(*fault);
        if (answer->Expedited) {
            Finish({std::nullopt,
                    false,
                    {answer->Data.begin(), answer->Data.begin() + answer->Length}});
            return std::nullopt;
        }
        if (answer->Size_Indicated) {
            // An announced size over the limit ends the upload before any segment is asked for;
            // when no size is given, the later check on data_ holds the limit.
            if (answer->Size > Max_Upload) return Fail(SDO_Abort::Out_Of_Memory);
            size_ = answer->Size;
        }
        step_ = Step::Upload_Segments;
        toggle_ = false;
        return Send(SDO_Segment(SDO_Kind::Upload_Segment, toggle_), now);
    case Step::Upload_Segments:
        if (const auto fault = expect(SDO_Kind::Upload_Segment)) return Fail(*fault);
        if (answer->Toggle != toggle_) return Fail(SDO_Abort::Toggle_Bit);
        data_.insert(data_.end(), answer->Data.begin(), answer->Data.begin() + answer->Length);
        // With an announced size of 10, segments of 7 and 3 bytes end well, 7 and 4 give
        // Length_Too_High, and a transfer whose last segment is the first 7 gives Length_Too_Low.
        if (size_ && data_.size() > *size_) return Fail(SDO_Abort::Length_Too_High);
        if (data_.size() > Max_Upload) return Fail(SDO_Abort::Out_Of_Memory);
        if (answer->Last) {
            if (size_ && data_.size() != *size_) return Fail(SDO_Abort::Length_Too_Low);
            Finish({std::nullopt, false, std::move(data_)});
            data_.clear();
            return std::nullopt;
        }
        toggle_ = !toggle_;
        return Send(SDO_Segment(SDO_Kind::Upload_Segment, toggle_), now);
    }
    return std::nullopt;
}

// A time equal to the deadline already counts as too late.
std::optional<Can_Frame> SDO_Client::Tick(Time now) {
    if (!Busy() || now < deadline_) return std::nullopt;
    return Fail(SDO_Abort::Timed_Out);
}

std::optional<Can_Frame> SDO_Client::Abort(SDO_Abort code) {
    if (!Busy()) return std::nullopt;
    return Fail(code);
}

std::optional<SDO_Result> SDO_Client::Take_Result() {
    return std::exchange(result_, std::nullopt);
}

} // namespace lumarsel::canopen
