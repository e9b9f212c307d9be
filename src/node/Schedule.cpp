#include "Schedule.h"

#include <algorithm>

namespace lumarsel::node {

Deadlines::Deadlines(size_t items) : where_(items, None) {
    heap_.reserve(items);
}

void Deadlines::Place(size_t position, Slot slot) {
    heap_[position] = slot;
    where_[slot.Item] = position;
}

void Deadlines::Up(size_t position) {
    const Slot slot = heap_[position];
    while (position > 0) {
        const size_t parent = (position - 1) / 2;
        if (!(slot.At < heap_[parent].At)) break;
        Place(position, heap_[parent]);
        position = parent;
    }
    Place(position, slot);
}

void Deadlines::Down(size_t position) {
    const Slot slot = heap_[position];
    for (;;) {
        size_t child = 2 * position + 1;
        if (child >= heap_.size()) break;
        if (child + 1 < heap_.size() && heap_[child + 1].At < heap_[child].At) ++child;
        if (!(heap_[child].At < slot.At)) break;
        Place(position, heap_[child]);
        position = child;
    }
    Place(position, slot);
}

void Deadlines::Set(size_t item, Time at) {
    const size_t position = where_[item];
    if (position == None) {
        heap_.push_back({at, item});
        where_[item] = heap_.size() - 1;
        return Up(heap_.size() - 1);
    }
    const Time before = heap_[position].At;
    heap_[position].At = at;
    if (at < before)
        Up(position);
    else
        Down(position);
}

void Deadlines::Remove_At(size_t position) {
    where_[heap_[position].Item] = None;
    const Slot last = heap_.back();
    heap_.pop_back();
    if (position == heap_.size()) return;
    Place(position, last);
    Up(position);
    Down(where_[last.Item]);
}

void Deadlines::Cancel(size_t item) {
    if (where_[item] != None) Remove_At(where_[item]);
}

void Deadlines::Clear() {
    for (const Slot& slot : heap_)
        where_[slot.Item] = None;
    heap_.clear();
}

void Deadlines::Take_Due(Time now, std::vector<size_t>& due) {
    while (Any_Due(now)) {
        due.push_back(heap_.front().Item);
        Remove_At(0);
    }
}

void Marks::Mark_All() {
    for (size_t item = 0; item < marked_.size(); ++item)
        Mark(item);
}

void Marks::Take(std::vector<size_t>& into) {
    into.insert(into.end(), list_.begin(), list_.end());
    Clear();
}

void Marks::Clear() {
    for (size_t item : list_)
        marked_[item] = false;
    list_.clear();
}

void Take_In_Order(Time now, Deadlines& due, Marks& marks, std::vector<size_t>& items) {
    items.clear();
    due.Take_Due(now, items);
    marks.Take(items);
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

} // namespace lumarsel::node
