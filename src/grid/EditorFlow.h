#pragma once

#include "grid/EditorContext.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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

// What a file held at one moment: its bytes, or that there was none, or
// that it could not be read. Bytes, not a time stamp: a file rewritten
// within the stamp's resolution, or with an old stamp, still differs.
struct File_Snapshot {
    enum class State { Absent, Present, Unreadable, Unknown };
    State How = State::Unknown; // Unknown: not looked at; equals nothing
    std::string Bytes;

    static File_Snapshot Of(const std::filesystem::path& file);
    bool Same_As(const File_Snapshot& other) const {
        return How != State::Unknown && How == other.How && Bytes == other.Bytes;
    }
};

// Catalogue numbers of the question asked when the file changed on disk.
namespace Other_Change_Msg {
constexpr int Question = 1760; // file, configuration
constexpr int Show_Explained = 1761, Keep_Explained = 1762, Cancel_Explained = 1763;
constexpr int Show = 1764, Keep = 1765, Cancel = 1766;
} // namespace Other_Change_Msg

// What every editor does alike around its file: loading at every showing,
// what counts as a change, writing on OK and leaving without saving. An
// editor brings how it reads, shows, compares and writes its values.
//
// Several editors (two configurators, or a configurator and lumarsel-cli)
// may show one file: each remembers the bytes it loaded, and OK that finds
// other bytes on disk asks first whether to show the other change, keep
// this editor's or go back to editing. The comparison and the write happen
// under the configuration's exclusive lock, so that no other save slips in
// between; the question is asked outside it.
class EditorFlow {
public:
    // What is shown differs from what was loaded or last saved; with
    // Not_Shown_Whole_Is_Change, also a file that could not be shown whole.
    bool Is_Change() const;

    // Whether the editor may close without saving (Cancel, Escape, the close
    // box): asks message 424 when something changed.
    bool May_Leave_Without_Saving() const;

protected:
    EditorFlow(const Editor_Context& context, Editor_Rules rules)
        : context_(context), rules_(rules) {}
    virtual ~EditorFlow() = default;

    // Under the configuration's shared lock, remembers the bytes of `file`,
    // then `read` fills the editor from it and throws lumarsel::Error when
    // it cannot; `show` then puts the values before the user (after a
    // failure, those the editor held before reading). What `show` leaves
    // counts as loaded; last, a failure is reported with its text.
    void Load(const std::function<void()>& read, const std::function<void()>& show,
              const std::filesystem::path& file);

    // During `show`: the file was read, but not all of it could be shown.
    void Not_Shown_Whole() { shown_whole_ = false; }

    // Asks before replacing a file that was not shown whole; then, under the
    // configuration's exclusive lock, writes `file` with `write` (which
    // throws lumarsel::Error with the system's text when it cannot, shown in
    // an error box) when it holds what was loaded, else asks about the other
    // change first: shown (Load_Again), kept over, or neither. True when the
    // editor may close; what is shown then counts as loaded.
    bool Save(const std::filesystem::path& file, const std::function<void()>& write);

    // Shows the file as it is on disk now, as at a showing.
    virtual void Load_Again(const std::filesystem::path& file) = 0;
    // Takes what is shown as what the file holds.
    virtual void Take_As_Loaded() = 0;
    // What is shown differs from what was taken as loaded.
    virtual bool Differs_From_Loaded() const = 0;

    Editor_Context context_;

private:
    enum class Other_Change_Answer { Show, Keep, Cancel };
    Other_Change_Answer Ask_About_Other_Change(const std::filesystem::path& file) const;
    // Under the configuration's exclusive lock: writes `file` when it holds
    // what `expected` or `kept_over` says, and returns nothing; else returns
    // what it holds.
    std::optional<File_Snapshot> Write_If_Unchanged(const std::filesystem::path& file,
                                                    const std::function<void()>& write,
                                                    const File_Snapshot& expected,
                                                    const std::optional<File_Snapshot>& kept_over);

    Editor_Rules rules_;
    bool shown_whole_ = true;
    std::filesystem::path loaded_path_;
    File_Snapshot loaded_;
};

} // namespace lumarsel
