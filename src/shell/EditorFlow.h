#pragma once

#include "shell/AppContext.h"

#include <functional>

namespace lumarsel {

// Where the editors differ in their flow.
struct Editor_Rules {
    // Asked before OK replaces a file that was not shown whole; 0: OK
    // replaces it without asking.
    int Replace_Question;
    // A file that was not shown whole counts as a change, so that leaving
    // asks before the file is kept as it is.
    bool Not_Shown_Whole_Is_Change;
};

// What every editor does alike around its file: loading at every showing,
// what counts as a change, writing on OK and leaving without saving. An
// editor brings how it reads, shows, compares and writes its values.
class EditorFlow {
public:
    // What is shown differs from what was loaded or last saved; with
    // Not_Shown_Whole_Is_Change, also a file that could not be shown whole.
    bool Is_Change() const;

    // Whether the editor may close without saving (Cancel, Escape, the close
    // box): asks message 424 when something changed.
    bool May_Leave_Without_Saving() const;

protected:
    EditorFlow(const AppContext& context, Editor_Rules rules) : context_(context), rules_(rules) {}
    virtual ~EditorFlow() = default;

    // `read` fills the editor from its file and throws lumarsel::Error when
    // it cannot; `show` then puts the values before the user (after a
    // failure, those the editor held before reading). What `show` leaves
    // counts as loaded; last, a failure is reported with its text.
    void Load(const std::function<void()>& read, const std::function<void()>& show);

    // During `show`: the file was read, but not all of it could be shown.
    void Not_Shown_Whole() { shown_whole_ = false; }

    // Asks before replacing a file that was not shown whole, then writes it
    // with `write`, which throws lumarsel::Error with the system's text when
    // it cannot (shown in an error box). True when the editor may close;
    // what is shown then counts as loaded.
    bool Save(const std::function<void()>& write);

    // Takes what is shown as what the file holds.
    virtual void Take_As_Loaded() = 0;
    // What is shown differs from what was taken as loaded.
    virtual bool Differs_From_Loaded() const = 0;

    AppContext context_;

private:
    Editor_Rules rules_;
    bool shown_whole_ = true;
};

} // namespace lumarsel
