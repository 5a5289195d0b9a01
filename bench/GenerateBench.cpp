// One whole Generate under all books with every count 99, so that every one of the 444 names
// is drawn (about 2,000 draws): with the spellbook kept in memory, and saved to a file by each
// of the two routes a save can take.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "generate/GenerateCommand.h"
#include "generate/PcgRandom.h"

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
    PcgRandom random(1);
    for (auto _ : state) {
        // Not const: Benchmark 1.9 deprecates DoNotOptimize of a const value.
        GenerateReport report = command.Run(random);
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

// Saved to a file of its own, which is replaced by a renamed copy; or, with a second name
// for the file, rewritten in place.
void RunGenerateToFile(benchmark::State& state, bool secondName) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "vellomir-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path book = std::filesystem::path(folder) / "spellbook.txt";
    if (secondName) {
        std::ofstream(book) << "";
        std::filesystem::create_hard_link(book, std::filesystem::path(folder) / "campaign.txt");
    }
    RunGenerate(state, book);
    std::filesystem::remove_all(folder);
}

void BM_GenerateToFile(benchmark::State& state) {
    RunGenerateToFile(state, false);
}

void BM_GenerateToFileInPlace(benchmark::State& state) {
    RunGenerateToFile(state, true);
}

BENCHMARK(BM_GenerateInMemory)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GenerateToFile)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GenerateToFileInPlace)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
