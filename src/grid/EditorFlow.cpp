/*
 * Carries an editor's file through loading, change detection and saving without silently
 * overwriting what another program wrote meanwhile. Load remembers a snapshot of the file; Save
 * compares it with the disk under the exclusive lock and asks the user when they differ. The
 * remembered path and snapshot belong together and are renewed after each successful write. The
 * derived editor supplies the reading, showing and comparing of values.
 */
#include "EditorFlow.h"

#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Xml.h"

#include <optional>

namespace lumarsel {
namespace {

constexpr int Msg_Leave_Without_Saving = 424;

} // namespace

File_Snapshot File_Snapshot::Of(const std::filesystem::path& file) {
    try {
        std::optional<std::string> bytes = Read_File_If_Present(file, Max_Xml_File_Size);
        // An empty file is Present with no bytes, so it differs from a missing one.
        if (!bytes) return {State::Absent, {}};
        return {State::Present, std::move(*bytes)};
    } catch (const Error&) {
        return {State::Unreadable, {}};
    }
}

bool EditorFlow::Is_Change() const {
    return (rules_.Not_Shown_Whole_Is_Change && !shown_whole_) || Differs_From_Loaded();
}

bool EditorFlow::May_Leave_Without_Saving() const {
    return !Is_Change() || context_.Boxes.Question(context_.Msg(Msg_Leave_Without_Saving));
}

void EditorFlow::Load(const std::function<void()>& read, const std::function<void()>& show,
                      const std::filesystem::path& file) {
    std::optional<std::string> failure;
    loaded_path_ = file;
    // Cleared first: if taking the lock fails, the state stays Unknown, which equals nothing, and
    // a later save of this file asks before replacing it.
    loaded_ = {};
    try {
        // No save comes between the bytes remembered and those read.
        const Configuration_Lock lock(file.parent_path(), Lock_Kind::Shared);
        loaded_ = File_Snapshot::Of(file);
        read();
    } catch (const Error& error) {
        failure = error.what();
    }
    // Set before `show`, which may still lower it through Not_Shown_Whole.
    shown_whole_ = !failure;
    show();
    Take_As_Loaded();
    if (failure) context_.Boxes.Error(*failure);
}

EditorFlow::Other_Change_Answer
EditorFlow::Ask_About_Other_Change(const std::filesystem::path& file) const {
    namespace M = Other_Change_Msg;
    const auto& m = context_.Catalogue;
    const std::string text = Fill_In(m[M::Question], {Path_Text(file.filename()),
                                                      Path_Text(file.parent_path().filename())}) +
                             "\n\n" + Fill_In(m[M::Show_Explained], {m[M::Show]}) + "\n" +
                             Fill_In(m[M::Keep_Explained], {m[M::Keep]}) + "\n" +
                             Fill_In(m[M::Cancel_Explained], {m[M::Cancel]});
    // The answers are matched by button position, so the list and the cases must keep the same
    // order; any other result counts as Cancel.
    switch (context_.Boxes.Choose(text, {m[M::Show], m[M::Keep], m[M::Cancel]})) {
    case 0:
        return Other_Change_Answer::Show;
    case 1:
        return Other_Change_Answer::Keep;
    default:
        return Other_Change_Answer::Cancel;
    }
}

std::optional<File_Snapshot>
EditorFlow::Write_If_Unchanged(const std::filesystem::path& file,
                               const std::function<void()>& write, const File_Snapshot& expected,
                               const std::optional<File_Snapshot>& kept_over) {
    const Configuration_Lock lock(file.parent_path(), Lock_Kind::Exclusive);
    File_Snapshot on_disk = File_Snapshot::Of(file);
    // A file that could not be read was reported at loading, and is replaced
    // as the editor's rules say.
    const bool may_replace = expected.How == File_Snapshot::State::Unreadable ||
                             on_disk.Same_As(expected) ||
                             (kept_over && on_disk.Same_As(*kept_over));
    if (!may_replace) return on_disk;
    write();
    loaded_path_ = file;
    // Read back under the same lock, so the next save compares with what this write left. When
    // `write` throws, the earlier snapshot stays in force.
    loaded_ = File_Snapshot::Of(file);
    return std::nullopt;
}

bool EditorFlow::Save(const std::filesystem::path& file, const std::function<void()>& write) {
    if (!shown_whole_ && rules_.Replace_Question != 0 &&
        !context_.Boxes.Question(context_.Msg(rules_.Replace_Question)))
        return false;
    // An editor that never loaded this file took nothing from it.
    const File_Snapshot expected =
        file == loaded_path_ ? loaded_ : File_Snapshot{File_Snapshot::State::Absent, {}};
    std::optional<File_Snapshot> kept_over; // the other change the user chose to replace
    // Example: A was loaded and the disk holds B. Keep stores B, and the next round writes if the
    // disk holds A or B; if it now holds C, the user is asked again.
    for (;;) {
        std::optional<File_Snapshot> other;
        try {
            other = Write_If_Unchanged(file, write, expected, kept_over);
        } catch (const Error& error) {
            context_.Boxes.Error(error.what());
            return false;
        }
        if (!other) break;
        // Asked without the lock, which other programs wait for only briefly;
        // a change made meanwhile is found at the next round.
        switch (Ask_About_Other_Change(file)) {
        case Other_Change_Answer::Show:
            Load_Again(file);
            // False keeps the editor open, so that the user sees the reloaded values.
            return false;
        case Other_Change_Answer::Keep:
            kept_over = std::move(other);
            continue;
        case Other_Change_Answer::Cancel:
            return false;
        }
    }
    shown_whole_ = true;
    Take_As_Loaded();
    return true;
}

} // namespace lumarsel
