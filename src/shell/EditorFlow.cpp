/*
 * Carries an editor through loading, leaving and saving. The flag shown_whole_ and the values
 * taken by Take_As_Loaded together decide whether leaving or replacing the file needs a question.
 */
#include "EditorFlow.h"

#include "common/Errors.h"

#include <optional>
#include <string>

namespace lumarsel {
namespace {

constexpr int Msg_Leave_Without_Saving = 424;

} // namespace

bool EditorFlow::Is_Change() const {
    return (rules_.Not_Shown_Whole_Is_Change && !shown_whole_) || Differs_From_Loaded();
}

bool EditorFlow::May_Leave_Without_Saving() const {
    return !Is_Change() || context_.Boxes.Question(context_.Msg(Msg_Leave_Without_Saving));
}

void EditorFlow::Load(const std::function<void()>& read, const std::function<void()>& show) {
    std::optional<std::string> failure;
    try {
        read();
    } catch (const Error& error) {
        failure = error.what();
    }
    // Set before show runs, because show may lower it again through Not_Shown_Whole.
    shown_whole_ = !failure;
    show();
    Take_As_Loaded();
    if (failure) context_.Boxes.Error(*failure);
}

bool EditorFlow::Save(const std::function<void()>& write) {
    if (!shown_whole_ && rules_.Replace_Question != 0 &&
        !context_.Boxes.Question(context_.Msg(rules_.Replace_Question)))
        return false;
    try {
        write();
    } catch (const Error& error) {
        context_.Boxes.Error(error.what());
        return false;
    }
    // Reached only after a successful write, so a failed one still counts as a change.
    shown_whole_ = true;
    Take_As_Loaded();
    return true;
}

} // namespace lumarsel
