// save_book PATH SIZE [BYTE]: saves a book of SIZE bytes (all BYTE, "x" unless given) to PATH
// as the program does, for the tests that inject faults from outside. Exits 0 when saved; otherwise
// prints the step that failed and the reason ("write: Input/output error") and exits 1.
#include <csignal>
#include <cstdio>
#include <string>

#include "save/CarefulSave.h"

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: save_book PATH SIZE [BYTE]\n", stderr);
        return 2;
    }
    // As in the program: a failed write is an error to report, not a signal that kills.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string book(std::stoul(argv[2]), argc == 4 ? argv[3][0] : 'x');
    const vellomir::SaveResult saved = vellomir::CarefulSave(argv[1], book);
    if (!saved.Saved()) {
        std::printf("%s: %s%s\n", vellomir::StepName(saved.step), saved.Reason().c_str(),
                    saved.previousMayBeDamaged ? "; the previous book may be damaged" : "");
        return 1;
    }
    return 0;
}
