/*
 * Keeps the communication settings as one record of texts and takes it from file to window and
 * back. FormShow fills the record and starts the undo history; Edit replaces the whole record and
 * logs a step, while Undo and Redo write an earlier or later record over it. Btn_OKClick checks
 * the record before anything is written.
 */
#include "ParGenEditor.h"

#include <algorithm>
#include <string>

namespace lumarsel {
namespace {

constexpr int Msg_Replace_Unread_File = 907;
// OK asks before replacing a file that could not be read; leaving asks too.
constexpr Editor_Rules Rules{Msg_Replace_Unread_File, true};

// The values as the controls show them: only "1" ticks a flag's box, and a
// bit rate the list cannot show selects the default entry.
Par_Gen As_Shown(Par_Gen values) {
    for (size_t i = 0; i < ParGen_Key_Count; ++i) {
        if (Is_Flag_Key(static_cast<ParGenKey>(i)))
            values.Values[i] = values.Values[i] == "1" ? "1" : "0";
    }
    // A reference into the record, so the next line overwrites the rate's text with its list
    // index.
    std::string& baud_rate = values[ParGenKey::CANopen_BAUDRATE];
    baud_rate = std::to_string(Baud_Rate_Index(baud_rate));
    return values;
}

Undo_History::Texts Texts_Of(const Par_Gen& values) {
    return {values.Values.begin(), values.Values.end()};
}

} // namespace

ParGenEditor::ParGenEditor(const Editor_Context& context)
    : EditorFlow(context, Rules), values_(Editor_Defaults()) {}

void ParGenEditor::Edit(const Par_Gen& values, bool typing) {
    values_ = values;
    edited_ = true;
    history_.Record(Texts_Of(values_), typing);
}

std::optional<ParGenKey> ParGenEditor::Undo() {
    Undo_History::Texts texts = Texts_Of(values_);
    const auto changed = history_.Undo(texts);
    return Show_Step(changed, texts);
}

std::optional<ParGenKey> ParGenEditor::Redo() {
    Undo_History::Texts texts = Texts_Of(values_);
    const auto changed = history_.Redo(texts);
    return Show_Step(changed, texts);
}

std::optional<ParGenKey> ParGenEditor::Show_Step(const std::optional<size_t>& changed,
                                                 const Undo_History::Texts& texts) {
    if (!changed) return std::nullopt;
    // Relies on Texts_Of keeping key order: position n in the texts is ParGenKey n, which also
    // makes the cast below valid.
    std::copy(texts.begin(), texts.end(), values_.Values.begin());
    edited_ = true;
    return static_cast<ParGenKey>(*changed);
}

void ParGenEditor::FormShow(const std::filesystem::path& file, const std::function<void()>& show) {
    show_ = show;
    // Set before loading: if Read_ParGen throws, the assignment in the lambda never happens and
    // these defaults stay.
    values_ = Editor_Defaults();
    Load([&] { values_ = As_Shown(With_Editor_Defaults(Read_ParGen(file))); }, show, file);
    // Must follow Load, because filling the controls calls Edit, which records a step; the reset
    // drops it.
    history_.Reset(Texts_Of(values_));
}

bool ParGenEditor::Btn_OKClick(const std::filesystem::path& file) {
    // With the addresses valid, a CANopen_IDDev of "128" exceeds 127, so message 1846 appears and
    // Save is not reached.
    if (const int message = Controllo_Dati(values_); message != 0) {
        context_.Error(message);
        return false;
    }
    return Save(file, [&] { Write_ParGen(file, values_); });
}

} // namespace lumarsel
