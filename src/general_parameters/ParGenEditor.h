#pragma once

#include "general_parameters/ParGen.h"
#include "grid/EditorFlow.h"
#include "grid/UndoHistory.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace lumarsel {

// Everything the communication settings dialog does, without its window: the
// values it shows, loading at every showing, OK with the sixteen checks, and
// the question before leaving without saving. The window puts Values() into
// its controls and hands them back through Edit() whenever one changes. A
// change is any edit since the values were loaded or saved, even one undone
// again, or a file that could not be read.
class ParGenEditor : public EditorFlow {
public:
    explicit ParGenEditor(const Editor_Context& context);

    // Every key's text as the window shows it: a flag "1" or "0", the bit
    // rate as the index of its list entry.
    const Par_Gen& Values() const { return values_; }

    // The values the controls hold after one of them changed; one step of
    // the undo history, which each showing starts again from the file.
    // With `typing`, text typed into the field that the last step typed
    // into joins that step.
    void Edit(const Par_Gen& values, bool typing = false);

    // The values before the last step (Undo) or after the last step undone
    // (Redo), for the window to show, and the key of the first value that
    // changed; nullopt when there was nothing to do.
    std::optional<ParGenKey> Undo();
    std::optional<ParGenKey> Redo();

    // Takes the file's values with the editor's default for every absent key
    // (all defaults when the file is missing or cannot be read) and has `show`
    // put them into the controls; then a file that could not be read is
    // reported with the system's or the parser's text, and the next OK asks
    // before replacing it.
    void FormShow(const std::filesystem::path& file, const std::function<void()>& show);

    // Runs the checks (the first failure's message in an error box), asks
    // before replacing a file that could not be read, then writes the file.
    // True when the dialog may close; a write failure is shown with the
    // system's text and returns false.
    bool Btn_OKClick(const std::filesystem::path& file);

private:
    void Load_Again(const std::filesystem::path& file) override {
        const auto show = show_; // FormShow replaces show_
        FormShow(file, show);
    }
    void Take_As_Loaded() override { edited_ = false; }
    bool Differs_From_Loaded() const override { return edited_; }

    std::optional<ParGenKey> Show_Step(const std::optional<size_t>& changed,
                                       const Undo_History::Texts& texts);

    Par_Gen values_;
    bool edited_ = false;
    std::function<void()> show_ = [] {}; // of the last showing, to show the file again
    Undo_History history_;
};

} // namespace lumarsel
