#pragma once

#include "common/MessageBoxes.h"

#include <deque>
#include <string>
#include <vector>

namespace lumarsel::test {

// Message boxes for tests: records every box shown and answers questions
// and choices from scripts (Yes when the script is empty).
class RecordingMessageBoxes : public MessageBoxes {
public:
    enum class Kind { Error, Warning, Information, Question, Choice };
    struct Shown {
        Kind kind;
        std::string text;
        std::vector<std::string> buttons{}; // of a choice
    };

    void Error(const std::string& text) override { shown.push_back({Kind::Error, text}); }
    void Warning(const std::string& text) override { shown.push_back({Kind::Warning, text}); }
    void Information(const std::string& text) override {
        shown.push_back({Kind::Information, text});
    }
    bool Question(const std::string& text) override {
        shown.push_back({Kind::Question, text});
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // A choice takes the next of `choices`, the way out (the last button)
    // when the script is empty.
    size_t Choose(const std::string& text, const std::vector<std::string>& buttons) override {
        shown.push_back({Kind::Choice, text, buttons});
        if (choices.empty()) return buttons.empty() ? 0 : buttons.size() - 1;
        const size_t choice = choices.front();
        choices.pop_front();
        return choice;
    }

    // Texts of every box shown so far.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& s : shown)
            texts.push_back(s.text);
        return texts;
    }
    std::string Last() const { return shown.empty() ? std::string() : shown.back().text; }
    void Clear() { shown.clear(); }

    std::vector<Shown> shown;
    std::deque<bool> answers;
    std::deque<size_t> choices;
};

} // namespace lumarsel::test
