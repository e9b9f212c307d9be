#pragma once

// What a service of the node has to look at again, so that it looks at
// nothing else: the items due by a moment, and the items an event marked.
// A service of hundreds of PDOs or requests so costs nothing on a frame or
// a tick that concerns none of them.

#include "canopen/Canopen.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumarsel::node {

using canopen::Time;

// The moments at which items 0 .. n-1 are due, earliest first: a binary heap
// that knows where each item stands, so that an item's moment is set, moved
// or cancelled in O(log n) without allocating. (The standard library's
// priority queue cannot move or remove an item.)
class Deadlines {
public:
    explicit Deadlines(size_t items = 0);

    void Set(size_t item, Time at);
    void Cancel(size_t item);
    void Clear();
    bool Has(size_t item) const { return where_[item] != None; }
    // Whether an item is due by `now`: O(1).
    bool Any_Due(Time now) const { return !heap_.empty() && heap_.front().At <= now; }
    // Removes the items due by `now` and appends them to `due`.
    void Take_Due(Time now, std::vector<size_t>& due);

private:
    static constexpr size_t None = SIZE_MAX;
    struct Slot {
        Time At;
        size_t Item;
    };
    void Place(size_t position, Slot slot);
    void Up(size_t position);
    void Down(size_t position);
    void Remove_At(size_t position);

    std::vector<Slot> heap_;
    std::vector<size_t> where_; // each item's position in heap_, or None
};

// Items 0 .. n-1 marked for another look, each once.
class Marks {
public:
    explicit Marks(size_t items = 0) : marked_(items, false) {}

    void Mark(size_t item) {
        if (marked_[item]) return;
        marked_[item] = true;
        list_.push_back(item);
    }
    void Mark_All();
    bool Empty() const { return list_.empty(); }
    // Appends the marked items to `into` and clears the marks.
    void Take(std::vector<size_t>& into);
    void Clear();

private:
    std::vector<bool> marked_;
    std::vector<size_t> list_;
};

// The items of `due` and `marks` together, each once, in item order: the
// order in which a service looks at its items.
void Take_In_Order(Time now, Deadlines& due, Marks& marks, std::vector<size_t>& items);

} // namespace lumarsel::node
