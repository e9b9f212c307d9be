#pragma once

// The Live link against the simulated converter of LiveConfiguration.h, the
// same steps through every transport: connect (listening only where the
// adapter can), hear the heartbeat, read an object, write a value and see
// the transmit PDO carry it, stop and start the node, then, where the test
// can unplug the adapter, see the link lost and joined again once it is back.

#include "live/LiveLink.h"
#include "live/LiveSession.h"
#include "live/LiveTables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace lumarsel::test {

struct Live_Link_Steps {
    std::string Address;
    bool Listens_First = false;   // whether the adapter offers listening only
    std::function<void()> Unplug; // none: the adapter stays
    std::function<void()> Replug;
    std::function<void()> Idle; // run while the test waits (a Qt event loop)
};

class Live_Watch {
public:
    Live_Watch(Live_Link& link, Live_Session& session, std::function<void()> idle)
        : link_(link), session_(session), idle_(std::move(idle)) {}
    // True once `done` holds, taking the link's events, within `limit`.
    template <typename Done> bool Until(Done done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (const Live_Event& event : link_.Take_Events())
                session_.Apply(event);
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            if (idle_) idle_();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    Live_Link& link_;
    Live_Session& session_;
    std::function<void()> idle_;
};

inline void Run_Live_Link_Steps(const Configuration_Maps& maps, const Live_Link_Steps& steps) {
    using namespace std::chrono_literals;
    Live_Session session(maps, 5);
    Live_Link_Options options;
    options.Bit_Rate = 250000;
    Live_Link link(*canbus::Parse_Transport_Address(steps.Address), 5, options);
    Live_Watch watch(link, session, steps.Idle);
    ASSERT_TRUE(watch.Until([&] { return session.Connected(); }, 10s)) << session.Lost_Reason();
    EXPECT_EQ(session.Listening_Only(), steps.Listens_First);
    ASSERT_TRUE(watch.Until([&] { return session.Node_State().has_value(); }, 5s));
    EXPECT_EQ(*session.Node_State(), canopen::NMT_State::Operational);
    EXPECT_TRUE(watch.Until([&] { return !session.Bus_Status().empty(); }, 5s));

    // Reading takes the adapter out of listening only.
    link.Queue(session.Read_Job(0));
    ASSERT_TRUE(watch.Until([&] { return !session.States()[0].Pending; }, 5s));
    EXPECT_EQ(session.States()[0].Value, std::optional<uint32_t>(0)) << session.States()[0].Failure;
    EXPECT_FALSE(session.Listening_Only());

    link.Queue(*session.Write_Job(0, "0x1234"));
    ASSERT_TRUE(watch.Until([&] { return !session.States()[0].Pending; }, 5s));
    EXPECT_EQ(session.States()[0].Failure, "");
    ASSERT_TRUE(
        watch.Until([&] { return session.Array().Value(11) == std::optional<uint8_t>(0x12); }, 5s));
    ASSERT_EQ(session.PDOs().size(), 1u);
    EXPECT_EQ(session.PDOs()[0].COB_ID, 0x185u);
    EXPECT_EQ(session.Array().Value(10), std::optional<uint8_t>(0x34));

    link.Send_NMT(canopen::NMT_Command::Stop);
    EXPECT_TRUE(
        watch.Until([&] { return session.Node_State() == canopen::NMT_State::Stopped; }, 5s));
    link.Send_NMT(canopen::NMT_Command::Start);
    EXPECT_TRUE(
        watch.Until([&] { return session.Node_State() == canopen::NMT_State::Operational; }, 5s));

    if (!steps.Unplug) return;
    steps.Unplug();
    ASSERT_TRUE(watch.Until([&] { return !session.Connected(); }, 5s));
    EXPECT_NE(session.Lost_Reason().find("lost"), std::string::npos) << session.Lost_Reason();
    steps.Replug();
    ASSERT_TRUE(watch.Until([&] { return session.Connected(); }, 10s)) << session.Lost_Reason();
    const double back = Live_Clock();
    EXPECT_TRUE(watch.Until([&] { return session.Node_Heard_At() > back; }, 5s));
    // The object reads again through the new adapter.
    link.Queue(session.Read_Job(0));
    ASSERT_TRUE(watch.Until([&] { return !session.States()[0].Pending; }, 5s));
    EXPECT_EQ(session.States()[0].Value, std::optional<uint32_t>(0x1234))
        << session.States()[0].Failure;
}

} // namespace lumarsel::test
