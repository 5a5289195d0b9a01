// save_book PATH SIZE: saves a book of SIZE bytes to PATH as the program does, for the tests
// that inject faults from outside. Exits 0 when saved; otherwise prints the reason, exits 1.
#include <cstdio>
#include <string>

#include "generate/CarefulSave.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: save_book PATH SIZE\n", stderr);
        return 2;
    }
    const std::string book(std::stoul(argv[2]), 'x');
    const vellomir::SaveOutcome outcome = vellomir::CarefulSave(argv[1], book);
    if (!outcome.saved) {
        std::printf("%s\n", outcome.reason.c_str());
        return 1;
    }
    return 0;
}
