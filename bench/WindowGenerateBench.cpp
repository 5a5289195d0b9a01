// One whole Generate as the window runs it, under all books with every count 99: from the press
// of "Generate" to the list filled, the fields rewritten and the list repainted once. Offscreen,
// in a folder on a memory file system where available, so that the file's fsync costs nothing
// and the figure is the window's own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/frmMain.h"

namespace {

void BM_WindowGenerate(benchmark::State& state) {
    vellomir::frmMain window;
    window.show();
    for (auto* field : window.findChildren<QLineEdit*>()) {
        field->setText("99");
    }
    window.findChild<QCheckBox*>("chkTome")->setChecked(true);
    window.findChild<QCheckBox*>("chkSam")->setChecked(true);
    auto* button = window.findChild<QPushButton*>("Command1");
    auto* list = window.findChild<QListWidget*>("lstSpells");
    QApplication::processEvents();
    for (auto _ : state) {
        button->click();
        list->viewport()->repaint();
    }
    if (list->count() != 9 + 444) {
        state.SkipWithError("the list does not hold the whole catalogue");
    }
}
BENCHMARK(BM_WindowGenerate)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string folder = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm")
                                                              : QDir::tempPath().toStdString()) +
                         "/vellomir-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
