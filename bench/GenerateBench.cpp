// One whole Generate under all books with every count 99, so that every one of the 444 names
// is drawn (about 2,000 draws): once with the spellbook kept in memory, once saved to a file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "ClockSeededRandom.h"
#include "GenerateCommand.h"

namespace {

using namespace vellomir;

// Counts what reaches the list, so that the figures are the command's own; the spellbook's
// bytes are kept in memory by the command itself.
class BenchWindow : public GenerateWindow {
public:
    std::string ReadCountText(int) const override { return "99"; }
    void ReplaceCountText(int, std::string_view) override {}
    BookStates ReadBookStates() const override { return {1, 1}; }
    void ClearList() override { lines = 0; }
    void AppendLine(std::string_view text) override {
        ++lines;
        benchmark::DoNotOptimize(text.data());
    }

    int lines = 0;
};

void RunGenerate(benchmark::State& state, const std::filesystem::path& path) {
    BenchWindow window;
    GenerateCommand command(window, {'.', path});
    ClockSeededRandom random(1);
    for (auto _ : state) {
        const GenerateReport report = command.Run(random);
        benchmark::DoNotOptimize(report);
        if (!report.Succeeded()) {
            state.SkipWithError(report.message.c_str());
            break;
        }
    }
}

void BM_GenerateInMemory(benchmark::State& state) {
    RunGenerate(state, "");
}

void BM_GenerateToFile(benchmark::State& state) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "vellomir-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    RunGenerate(state, std::filesystem::path(folder) / "spellbook.txt");
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_GenerateInMemory)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GenerateToFile)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
