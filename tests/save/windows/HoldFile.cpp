// hold_file PATH MILLISECONDS [read]: another program that holds a file open, for the Windows
// save tests. Opens PATH for reading and writing and shares it with nobody, or with "read"
// only reads it and lets others read and write it but not delete it; says "held" on its
// output, keeps the file for MILLISECONDS and exits.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: hold_file PATH MILLISECONDS [read]\n", stderr);
        return 2;
    }
    const bool reader = argc == 4 && std::wstring(argv[3]) == L"read";
    const HANDLE file = ::CreateFileW(argv[1], reader ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                                      reader ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the file: error %lu\n", ::GetLastError());
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    ::CloseHandle(file);
    return 0;
}
