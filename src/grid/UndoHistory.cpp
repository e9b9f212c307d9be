/*
 * Compares each state with the last one recorded and stores the differences as a step. Undo and
 * Redo move a step between two stacks, writing its old or new texts into the recorded state, which
 * is then handed out whole.
 */
#include "UndoHistory.h"

#include <algorithm>

namespace lumarsel {

void Undo_History::Reset(const Texts& state) {
    recorded_ = state;
    undo_.clear();
    redo_.clear();
    may_merge_ = false;
}

void Undo_History::Record(const Texts& state, bool merge) {
    // A state of another size belongs to another table: start again from it.
    if (state.size() != recorded_.size()) return Reset(state);
    Step step;
    for (size_t i = 0; i < state.size(); ++i)
        if (state[i] != recorded_[i]) step.push_back({i, recorded_[i], state[i]});
    // No empty step is ever stored, so Apply can rely on step.front().
    if (step.empty()) return;
    recorded_ = state;
    redo_.clear();
    const auto same_places = [&](const Step& last) {
        return std::equal(last.begin(), last.end(), step.begin(), step.end(),
                          [](const Change& a, const Change& b) { return a.At == b.At; });
    };
    // Typing "a" and then "ab" into an empty text leaves one step, from "" to "ab": Before stays
    // and only After is replaced.
    if (merge && may_merge_ && !undo_.empty() && same_places(undo_.back())) {
        Step& last = undo_.back();
        for (size_t i = 0; i < last.size(); ++i)
            last[i].After = step[i].After;
        // Typed back to what it was: nothing is left to undo in it.
        if (std::all_of(last.begin(), last.end(),
                        [](const Change& c) { return c.Before == c.After; })) {
            undo_.pop_back();
            may_merge_ = false;
        }
        return;
    }
    undo_.push_back(std::move(step));
    may_merge_ = merge;
}

std::optional<size_t> Undo_History::Undo(Texts& state) {
    // Edits not yet recorded become a step of their own, which is then the one undone.
    Record(state);
    return Apply(undo_, redo_, true, state);
}

std::optional<size_t> Undo_History::Redo(Texts& state) {
    // An unrecorded edit clears the redo steps here, so the call then returns nullopt and keeps
    // the edit.
    Record(state);
    return Apply(redo_, undo_, false, state);
}

std::optional<size_t> Undo_History::Apply(std::vector<Step>& from, std::vector<Step>& to,
                                          bool backwards, Texts& state) {
    may_merge_ = false;
    if (from.empty()) return std::nullopt;
    Step step = std::move(from.back());
    from.pop_back();
    for (const Change& change : step)
        recorded_[change.At] = backwards ? change.Before : change.After;
    const size_t first = step.front().At;
    to.push_back(std::move(step));
    state = recorded_;
    return first;
}

} // namespace lumarsel
