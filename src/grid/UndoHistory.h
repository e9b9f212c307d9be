#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// An editor's undo and redo, back to the state it opened with. The state is
// the editor's values as texts, always as many; each step keeps only the
// texts it changed, so that a table of thousands of cells costs little more
// than one copy of it.
class Undo_History {
public:
    using Texts = std::vector<std::string>;

    // Starts again from `state`: nothing to undo or redo.
    void Reset(const Texts& state);

    // Takes what differs between `state` and the state last recorded as one
    // step; nothing when they are alike. A new step drops what could be
    // redone. With `merge`, a step that changes just the texts the last
    // step changed, itself recorded with `merge` and not undone since, joins
    // it (typing into one field is one step).
    void Record(const Texts& state, bool merge = false);

    // Records `state` first, then puts into it the state before the last
    // step (Undo) or after the last step undone (Redo). Returns the place of
    // the first text that changed, nullopt when there was nothing to do.
    std::optional<size_t> Undo(Texts& state);
    std::optional<size_t> Redo(Texts& state);

    bool Can_Undo() const { return !undo_.empty(); }
    bool Can_Redo() const { return !redo_.empty(); }

private:
    struct Change {
        size_t At;
        std::string Before;
        std::string After;
    };
    using Step = std::vector<Change>;

    // Applies `step` backwards (Before) or forwards (After) to the state
    // recorded and hands it out.
    std::optional<size_t> Apply(std::vector<Step>& from, std::vector<Step>& to, bool backwards,
                                Texts& state);

    Texts recorded_;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    bool may_merge_ = false;
};

} // namespace lumarsel
