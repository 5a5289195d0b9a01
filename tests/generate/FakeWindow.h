// A stand-in for the main window: nine count texts, two box states and a list of lines.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "generate/GenerateWindow.h"

namespace vellomir::testing_support {

class FakeWindow : public GenerateWindow {
public:
    std::array<std::string, 9> counts;
    BookStates states;
    std::vector<std::string> lines;

    void Type(std::array<std::string, 9> texts) { counts = std::move(texts); }
    // Gives each box 0 or 1 and nothing else; a test that needs another state, such as 2, assigns
    // states directly.
    void Tick(bool tome, bool sam) {
        states = {tome ? std::int16_t{1} : std::int16_t{0},
                  sam ? std::int16_t{1} : std::int16_t{0}};
    }

    std::string ReadCountText(int level) const override { return counts.at(Index(level)); }
    void ReplaceCountText(int level, std::string_view text) override {
        counts.at(Index(level)) = std::string(text);
    }
    BookStates ReadBookStates() const override { return states; }
    void ClearList() override { lines.clear(); }
    void AppendLine(std::string_view text) override { lines.emplace_back(text); }

private:
    // Levels run from 1 to 9. Level 0 becomes -1, which the cast to an unsigned type turns into a
    // huge index, so at() throws std::out_of_range for it just as it does for level 10 (index 9).
    static std::size_t Index(int level) { return static_cast<std::size_t>(level - 1); }
};

}  // namespace vellomir::testing_support
