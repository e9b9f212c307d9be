/*
 * Runs a CAN connection to one node on its own thread, opening it again after a failure. Callers
 * leave jobs and frames in queues and collect events; the thread empties the queues in Serve,
 * drives one SDO transfer at a time and reports through Post. The queues, the events and the drop
 * counter are shared under one mutex, which is not held while the bus is used.
 */
#include "LiveLink.h"

#include "canopen/SdoClient.h"
#include "common/Errors.h"

#include <algorithm>

namespace lumarsel {

// The thread may enter Run before this constructor ends. Members are initialized in the order of
// their declaration, so those that Run uses must be declared before thread_.
Live_Link::Live_Link(canbus::Transport_Address address, uint8_t node, Live_Link_Options options)
    : address_(std::move(address)), node_(node), options_(options), thread_([this] { Run(); }) {}

Live_Link::~Live_Link() {
    {
        // Setting stop_ under the mutex keeps Run from testing it, missing the notification and
        // then sleeping out the whole retry time.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The join keeps the members alive until the thread is done with them. Jobs still waiting or
    // running at this point get no event.
    thread_.join();
}

// Jobs run in order, one at a time, and those still queued when the link is lost wait for the next
// connection.
void Live_Link::Queue(Live_Job job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
}

void Live_Link::Send_NMT(canopen::NMT_Command command) {
    Send(canopen::NMT_Frame(command, node_));
}

void Live_Link::Send(const canbus::Can_Frame& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_.push_back(frame);
}

std::vector<Live_Event> Live_Link::Take_Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving the events out and clearing the queue under one lock means that no event is handed
    // out twice or lost in between.
    std::vector<Live_Event> events(std::make_move_iterator(events_.begin()),
                                   std::make_move_iterator(events_.end()));
    events_.clear();
    return events;
}

uint64_t Live_Link::Dropped_Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

double Live_Clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A time of 0 means not yet set and is replaced by the present. The function takes the mutex
// itself, so a caller must not hold it.
void Live_Link::Post(Live_Event event) {
    if (event.Seconds == 0) event.Seconds = Live_Clock();
    std::lock_guard<std::mutex> lock(mutex_);
    // A window that falls behind loses the oldest frames, never an answer.
    if (events_.size() >= options_.Max_Events) {
        const auto frame = std::find_if(events_.begin(), events_.end(), [](const Live_Event& e) {
            return e.What == Live_Event::Kind::Frame;
        });
        // With no queued frame to give up, a new frame is the one dropped, while any other event
        // is still added and the queue grows past Max_Events.
        if (frame == events_.end() && event.What == Live_Event::Kind::Frame) {
            ++dropped_;
            return;
        }
        if (frame != events_.end()) {
            events_.erase(frame);
            ++dropped_;
        }
    }
    events_.push_back(std::move(event));
}

void Live_Link::Run() {
    for (;;) {
        try {
            canbus::Transport_Options open;
            open.Bit_Rate = options_.Bit_Rate;
            // sent_ outlives the connection, so once something has been sent, later openings no
            // longer ask for listening only.
            open.Listen_Only = options_.Listen_First && !sent_;
            open.Timeout = std::chrono::milliseconds(2000);
            open.Stop = [this] { return stop_.load(); };
            // The transport belongs to the try block, so it is destroyed before the handler waits
            // and the next round opens the address again.
            const std::unique_ptr<canbus::Transport> bus = canbus::Open_Transport(address_, open);
            Live_Event connected;
            connected.What = Live_Event::Kind::Connected;
            if (bus->Listening_Only()) connected.Text = "listening only";
            Post(connected);
            Serve(*bus);
            return; // asked to stop
        } catch (const Error& error) {
            if (stop_) return;
            Live_Event lost;
            lost.What = Live_Event::Kind::Lost;
            lost.Text = error.what();
            Post(lost);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits out the retry time, but returns at once when the link is asked to stop.
        if (wake_.wait_for(lock, options_.Retry, [this] { return stop_.load(); })) return;
    }
}

void Live_Link::Serve(canbus::Transport& bus) {
    // Made anew for each connection, so no half-finished transfer carries over from the last one.
    canopen::SDO_Client sdo(canopen::Default_SDO_Channel(node_), options_.SDO_Timeout);
    std::optional<Live_Job> current;
    std::optional<canbus::Transport_Status> status;
    // Due at once, so the first pass reports the bus state.
    auto status_due = std::chrono::steady_clock::now();
    // Sending takes the adapter out of listening only, for good.
    const auto send = [&](const canbus::Can_Frame& frame) {
        if (bus.Listening_Only()) {
            bus.Leave_Listen_Only();
            Post({Live_Event::Kind::Connected, 0, {}, {}, {}, {}});
        }
        // Set before sending, so that a failed attempt also counts when the link is opened again.
        sent_ = true;
        bus.Send(frame);
        if (options_.Report_Sent) {
            Live_Event sent;
            sent.Frame = frame;
            sent.Sent = true;
            Post(std::move(sent));
        }
    };
    // Needs a current job. It moves the job into the event and clears `current`, which lets the
    // next pass take another.
    const auto finish = [&](Live_Event event) {
        event.Job = std::move(*current);
        current.reset();
        Post(std::move(event));
    };
    try {
        for (;;) {
            std::vector<canbus::Can_Frame> sending;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) return;
                sending.swap(outgoing_);
                if (!current && !jobs_.empty()) {
                    current = std::move(jobs_.front());
                    jobs_.pop_front();
                }
            }
            auto now = std::chrono::steady_clock::now();
            // Starts the job just taken. Its result has to be picked up in the pass that ends the
            // transfer, since a job still current beside an idle client would be started a second
            // time here.
            if (current && !sdo.Busy()) {
                sending.push_back(
                    current->What == Live_Job::Kind::Read
                        ? sdo.Upload(current->Index, current->Sub_Index, now)
                        : sdo.Download(current->Index, current->Sub_Index, current->Data, now));
            }
            for (const canbus::Can_Frame& frame : sending)
                send(frame);
            const auto frames = bus.Receive(std::chrono::milliseconds(10));
            // Read again because receiving may have waited, and the timeouts below are judged by
            // this time.
            now = std::chrono::steady_clock::now();
            for (const canbus::Timed_Frame& frame : frames) {
                Live_Event seen;
                seen.Frame = frame.Frame;
                seen.Seconds = std::chrono::duration<double>(frame.Time).count();
                // Posted before the SDO client sees it, so the answering frame comes ahead of the
                // job's own event.
                Post(seen);
                if (auto next = sdo.Receive(frame.Frame, now)) send(*next);
            }
            // Comes after the received frames, so an answer from this pass counts before a timeout
            // is judged.
            if (auto abort = sdo.Tick(now)) send(*abort);
            if (now >= status_due) {
                status_due = now + options_.Status_Every;
                const canbus::Transport_Status latest = bus.Status();
                // Posts the state only when it differs from the last one posted on this
                // connection.
                if (!status || !(*status == latest)) {
                    status = latest;
                    Live_Event event;
                    event.What = Live_Event::Kind::Status;
                    event.Text = canbus::Bus_State_Name(latest.State);
                    if (!latest.Error.empty()) event.Text += ": " + latest.Error;
                    Post(event);
                }
            }
            if (auto result = sdo.Take_Result(); result && current) {
                Live_Event event;
                if (result->Abort) {
                    event.What = Live_Event::Kind::Failed;
                    event.Text = canopen::SDO_Abort_Text(*result->Abort);
                } else {
                    event.What = Live_Event::Kind::Done;
                    event.Data = std::move(result->Data);
                }
                finish(std::move(event));
            }
        }
    } catch (const Error& error) {
        // The running job fails and is not tried again, as a write may already have reached the
        // device. Its event comes before the Lost event that Run posts for the rethrown error.
        if (current) {
            Live_Event failed;
            failed.What = Live_Event::Kind::Failed;
            failed.Text = error.what();
            finish(std::move(failed));
        }
        throw;
    }
}

} // namespace lumarsel
