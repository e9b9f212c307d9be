// The node's schedule of deadlines and marks, against a plain model.

#include "node/Schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

namespace lumarsel::node {
namespace {

using std::chrono::milliseconds;

// One random sequence drives the deadlines and an ordered map side by side. After each step the
// touched item must be present in both or in neither, so a difference shows close to the step that
// caused it.
TEST(NodeSchedule, DeadlinesGiveTheItemsDueInAnyOrderOfSettingMovingAndCancelling) {
    constexpr size_t Items = 40;
    std::mt19937 random(11);
    Deadlines deadlines(Items);
    std::map<size_t, Time> model;
    Time now{};
    for (int step = 0; step < 20000; ++step) {
        const size_t item = random() % Items;
        switch (random() % 4) {
        case 0:
        case 1: {
            // With up to 49 ms ahead here and clock steps of up to 19 ms below, a take can find
            // some deadlines due and leave others standing.
            const Time at = now + milliseconds(random() % 50);
            deadlines.Set(item, at);
            model[item] = at;
            break;
        }
        case 2:
            deadlines.Cancel(item);
            model.erase(item);
            break;
        default: {
            now += milliseconds(random() % 20);
            std::vector<size_t> due;
            deadlines.Take_Due(now, due);
            // The order within one take is left open here, so it is sorted to match the map's
            // ascending keys.
            std::sort(due.begin(), due.end());
            std::vector<size_t> expected;
            for (auto it = model.begin(); it != model.end();) {
                if (it->second <= now) {
                    expected.push_back(it->first);
                    it = model.erase(it);
                } else {
                    ++it;
                }
            }
            ASSERT_EQ(due, expected) << step;
        }
        }
        ASSERT_EQ(deadlines.Has(item), model.count(item) == 1) << step;
    }
}

TEST(NodeSchedule, DueItemsAndMarkedItemsAreTakenOnceEachInItemOrder) {
    Deadlines due(10);
    Marks marks(10);
    const Time now{};
    due.Set(7, now);
    due.Set(2, now + milliseconds(1)); // not yet
    due.Set(4, now - milliseconds(1));
    marks.Mark(7);
    marks.Mark(1);
    marks.Mark(1);
    std::vector<size_t> items;
    Take_In_Order(now, due, marks, items);
    EXPECT_EQ(items, (std::vector<size_t>{1, 4, 7}));
    EXPECT_TRUE(marks.Empty());
    EXPECT_TRUE(due.Has(2));
    // The vector still holds 1, 4 and 7, so the call has to empty it. Item 2 stays out because the
    // clock has not moved.
    Take_In_Order(now, due, marks, items);
    EXPECT_TRUE(items.empty());
}

} // namespace
} // namespace lumarsel::node
