// generate_book PATH: one press of Generate as the window makes it, one spell of each level
// asked for, the spellbook saved to PATH; for the tests that inject faults into the save from
// outside. Prints the message the window would show (nothing when saved) and exits 0 when the
// Generate succeeded.
#include <csignal>
#include <cstdio>

#include "FakeWindow.h"
#include "generate/GenerateCommand.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: generate_book PATH\n", stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    vellomir::testing_support::FakeWindow window;
    window.Type({"1", "1", "1", "1", "1", "1", "1", "1", "1"});
    const vellomir::GenerateReport report = vellomir::GenerateCommand(window, {'.', argv[1]}).Run();
    if (!report.message.empty()) {
        std::puts(report.message.c_str());
    }
    return report.Succeeded() ? 0 : 1;
}
