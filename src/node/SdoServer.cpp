#include "SdoServer.h"

#include <algorithm>

namespace lumarsel::node {

using namespace canopen;

namespace {

Fault Length_Fault(size_t got, size_t expected) {
    if (got == expected) return std::nullopt;
    return got > expected ? SDO_Abort::Length_Too_High : SDO_Abort::Length_Too_Low;
}

} // namespace

Sdo_Server::Sdo_Server(Node_Context& node, Node_Dictionary& dictionary,
                       std::chrono::milliseconds segment_timeout)
    : node_(node), dictionary_(dictionary), segment_timeout_(segment_timeout) {
    node.Taken.Take(SDO_Request_Base + node.Node_Id, false);
}

void Sdo_Server::Respond(const SDO_Message& message) {
    node_.Send(Encode_Response(SDO_Response_Base + node_.Node_Id, message));
}

void Sdo_Server::Refuse(uint16_t index, uint8_t sub_index, SDO_Abort code) {
    transfer_.reset();
    Respond(SDO_Abort_Message(index, sub_index, code));
}

// A segment carries no multiplexer: its abort names the transfer it breaks
// off, the other way, or none.
void Sdo_Server::Refuse_Stray_Segment() {
    if (transfer_)
        return Refuse(transfer_->Index, transfer_->Sub_Index, SDO_Abort::Command_Unknown);
    Refuse(0, 0, SDO_Abort::Command_Unknown);
}

void Sdo_Server::Serve(const Can_Frame& frame) {
    const std::optional<SDO_Message> request = Decode_Request(frame);
    if (!request) return;
    switch (request->Kind) {
    case SDO_Kind::Unknown:
        return Refuse(request->Index, request->Sub_Index, SDO_Abort::Command_Unknown);
    case SDO_Kind::Abort:
        transfer_.reset();
        return;
    case SDO_Kind::Initiate_Download:
        return Initiate_Download(*request);
    case SDO_Kind::Download_Segment:
        return Download_Segment(*request);
    case SDO_Kind::Initiate_Upload:
        return Initiate_Upload(*request);
    case SDO_Kind::Upload_Segment:
        return Upload_Segment(*request);
    }
}

void Sdo_Server::Initiate_Download(const SDO_Message& r) {
    transfer_.reset();
    SDO_Abort fault{};
    const Served_Entry* entry = dictionary_.Find(r.Index, r.Sub_Index, fault);
    if (!entry) return Refuse(r.Index, r.Sub_Index, fault);
    if (!Writable(entry->Entry->Access_Type))
        return Refuse(r.Index, r.Sub_Index, SDO_Abort::Read_Only);
    if (r.Expedited) {
        // Without its size, an expedited download takes the entry's.
        const size_t length = r.Size_Indicated ? r.Length : entry->Write_Size;
        if (const Fault wrong = Length_Fault(length, entry->Write_Size))
            return Refuse(r.Index, r.Sub_Index, *wrong);
        if (const Fault refused = dictionary_.Write(*entry, r.Data.data(), length))
            return Refuse(r.Index, r.Sub_Index, *refused);
    } else {
        if (r.Size_Indicated)
            if (const Fault wrong = Length_Fault(r.Size, entry->Write_Size))
                return Refuse(r.Index, r.Sub_Index, *wrong);
        transfer_ = Transfer{false, r.Index, r.Sub_Index, entry, {}, 0, false, Segment_Deadline()};
    }
    Respond(SDO_Initiate(SDO_Kind::Initiate_Download, r.Index, r.Sub_Index));
}

void Sdo_Server::Download_Segment(const SDO_Message& r) {
    if (!transfer_ || transfer_->Upload) return Refuse_Stray_Segment();
    Transfer& t = *transfer_;
    if (r.Toggle != t.Toggle) return Refuse(t.Index, t.Sub_Index, SDO_Abort::Toggle_Bit);
    t.Bytes.insert(t.Bytes.end(), r.Data.begin(), r.Data.begin() + r.Length);
    if (t.Bytes.size() > t.Entry->Write_Size)
        return Refuse(t.Index, t.Sub_Index, SDO_Abort::Length_Too_High);
    const SDO_Message answer = SDO_Segment(SDO_Kind::Download_Segment, t.Toggle);
    if (r.Last) {
        if (const Fault wrong = Length_Fault(t.Bytes.size(), t.Entry->Write_Size))
            return Refuse(t.Index, t.Sub_Index, *wrong);
        if (const Fault refused = dictionary_.Write(*t.Entry, t.Bytes.data(), t.Bytes.size()))
            return Refuse(t.Index, t.Sub_Index, *refused);
        transfer_.reset();
    } else {
        t.Toggle = !t.Toggle;
        t.Deadline = Segment_Deadline();
    }
    Respond(answer);
}

void Sdo_Server::Initiate_Upload(const SDO_Message& r) {
    transfer_.reset();
    SDO_Abort fault{};
    const Served_Entry* entry = dictionary_.Find(r.Index, r.Sub_Index, fault);
    if (!entry) return Refuse(r.Index, r.Sub_Index, fault);
    if (!Readable(entry->Entry->Access_Type))
        return Refuse(r.Index, r.Sub_Index, SDO_Abort::Write_Only);
    std::vector<uint8_t> bytes = dictionary_.Read(*entry);
    if (!bytes.empty() && bytes.size() <= Expedited_Max)
        return Respond(SDO_Expedited(SDO_Kind::Initiate_Upload, r.Index, r.Sub_Index, bytes.data(),
                                     bytes.size()));
    const auto size = static_cast<uint32_t>(bytes.size());
    transfer_ =
        Transfer{true, r.Index, r.Sub_Index, entry, std::move(bytes), 0, false, Segment_Deadline()};
    Respond(SDO_Segmented(SDO_Kind::Initiate_Upload, r.Index, r.Sub_Index, size));
}

void Sdo_Server::Upload_Segment(const SDO_Message& r) {
    if (!transfer_ || !transfer_->Upload) return Refuse_Stray_Segment();
    Transfer& t = *transfer_;
    if (r.Toggle != t.Toggle) return Refuse(t.Index, t.Sub_Index, SDO_Abort::Toggle_Bit);
    const size_t length = std::min(Segment_Max, t.Bytes.size() - t.Sent);
    const bool last = t.Sent + length == t.Bytes.size();
    const SDO_Message answer =
        SDO_Segment(SDO_Kind::Upload_Segment, t.Toggle, t.Bytes.data() + t.Sent, length, last);
    t.Sent += length;
    t.Toggle = !t.Toggle;
    t.Deadline = Segment_Deadline();
    if (last) transfer_.reset();
    Respond(answer);
}

void Sdo_Server::Process() {
    if (!transfer_ || node_.Now < transfer_->Deadline) return;
    if (node_.Talks()) Refuse(transfer_->Index, transfer_->Sub_Index, SDO_Abort::Timed_Out);
    transfer_.reset();
}

} // namespace lumarsel::node
