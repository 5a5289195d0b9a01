// other_program: another program that gets in the way of a save, for the Windows save tests.
//   hold PATH MS ACCESS SHARE [MS ACCESS SHARE]...
//       opens PATH with ACCESS (r, w or rw) sharing SHARE (any of r, w and d, or none), says
//       "held" once it has it and keeps it for MS; each further hold takes the file again as
//       soon as the one before lets go, or as soon as whoever got in between lets go.
//   lock PATH MS OFFSET LENGTH
//       opens PATH for reading, sharing read, write and delete, holds an exclusive byte-range
//       lock on LENGTH bytes from OFFSET, says "held" and keeps it for MS.
//   saving FOLDER NAME MS
//       as another instance of the program in the middle of saving FOLDER\NAME: makes the copy
//       such a save makes, .NAME.PROCESS-1.tmp (holding "its copy"), and holds it as the save
//       does, sharing nothing; and the backup that ReplaceFileW leaves while it replaces,
//       .NAME.PROCESS-1.old (holding "its previous book"). Says "held" and keeps the copy for MS.
//   scan FOLDER MS MAXPAUSE SEED
//       as a virus scanner or search indexer: watches FOLDER for new and changed files and
//       opens each, for reading and sharing read only, for a pause of 0 to MAXPAUSE ms drawn from
//       SEED; says "watching" once it watches, stops after MS or when its input closes, and
//       says "opened N" (the files it opened) at the end.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

void Say(const char* words) {
    std::fputs(words, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Usage() {
    std::fputs(
        "usage: other_program hold PATH MS ACCESS SHARE [MS ACCESS SHARE]...\n"
        "       other_program lock PATH MS OFFSET LENGTH\n"
        "       other_program saving FOLDER NAME MS\n"
        "       other_program scan FOLDER MS MAXPAUSE SEED\n",
        stderr);
    return 2;
}

int Failed(const char* what) {
    std::fprintf(stderr, "other_program: %s: error %lu\n", what, ::GetLastError());
    return 1;
}

unsigned long long Number(const wchar_t* text) {
    return std::wcstoull(text, nullptr, 10);
}

bool Letters(const std::wstring& text, const wchar_t* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::wstring::npos;
}

struct Hold {
    DWORD milliseconds = 0;
    DWORD access = 0;
    DWORD share = 0;
};

bool ParseHold(wchar_t* arguments[], Hold& hold) {
    const std::wstring access = arguments[1];
    const std::wstring share = arguments[2];
    if (!Letters(access, L"rw") || (share != L"none" && !Letters(share, L"rwd"))) {
        return false;
    }
    hold.milliseconds = static_cast<DWORD>(Number(arguments[0]));
    hold.access = (access.find(L'r') != std::wstring::npos ? GENERIC_READ : 0u) |
                  (access.find(L'w') != std::wstring::npos ? GENERIC_WRITE : 0u);
    if (share != L"none") {
        hold.share = (share.find(L'r') != std::wstring::npos ? FILE_SHARE_READ : 0u) |
                     (share.find(L'w') != std::wstring::npos ? FILE_SHARE_WRITE : 0u) |
                     (share.find(L'd') != std::wstring::npos ? FILE_SHARE_DELETE : 0u);
    }
    return true;
}

int HoldFile(const wchar_t* path, const std::vector<Hold>& holds) {
    for (std::size_t i = 0; i < holds.size(); ++i) {
        HANDLE file = INVALID_HANDLE_VALUE;
        // A later hold waits for whoever got in after the one before (the save) to let go, or
        // to give the file its name again.
        for (int tries = 0; file == INVALID_HANDLE_VALUE; ++tries) {
            file = ::CreateFileW(path, holds[i].access, holds[i].share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD error = ::GetLastError();
            if (file == INVALID_HANDLE_VALUE &&
                (i == 0 || (error != ERROR_SHARING_VIOLATION && error != ERROR_FILE_NOT_FOUND) ||
                 tries > 10000)) {
                return Failed("cannot open the file");
            }
            if (file == INVALID_HANDLE_VALUE) {
                ::Sleep(1);
            }
        }
        if (i == 0) {
            Say("held");
        }
        ::Sleep(holds[i].milliseconds);
        ::CloseHandle(file);
    }
    return 0;
}

int LockRange(const wchar_t* path, DWORD milliseconds, ULONGLONG offset, ULONGLONG length) {
    const HANDLE file =
        ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failed("cannot open the file");
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32u);
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                      static_cast<DWORD>(length >> 32u), &at)) {
        return Failed("cannot lock the range");
    }
    Say("held");
    ::Sleep(milliseconds);
    ::CloseHandle(file);  // lets the lock go too
    return 0;
}

bool WriteText(HANDLE file, const char* text) {
    DWORD written = 0;
    return ::WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr) != 0;
}

int SaveUnderway(const std::wstring& folder, const std::wstring& name, DWORD milliseconds) {
    const std::wstring base =
        folder + L"\\." + name + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-1";
    const HANDLE copy =
        ::CreateFileW((base + L".tmp").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE || !WriteText(copy, "its copy")) {
        return Failed("cannot make the copy");
    }
    const HANDLE backup = ::CreateFileW((base + L".old").c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (backup == INVALID_HANDLE_VALUE || !WriteText(backup, "its previous book")) {
        return Failed("cannot make the backup");
    }
    ::CloseHandle(backup);
    Say("held");
    ::Sleep(milliseconds);
    ::CloseHandle(copy);
    return 0;
}

// A file seen to change, opened as soon as whoever writes it lets it be read.
struct Seen {
    std::wstring name;
    ULONGLONG since = 0;
};

class Scanner {
public:
    Scanner(std::wstring folder, DWORD maxPause, unsigned seed)
        : folder_(std::move(folder)), pause_(0, maxPause), random_(seed) {}

    int Run(DWORD milliseconds) {
        watched_ = ::CreateFileW(folder_.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                 nullptr);
        if (watched_ == INVALID_HANDLE_VALUE) {
            return Failed("cannot open the folder");
        }
        changed_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!Watch()) {
            return Failed("cannot watch the folder");
        }
        Say("watching");
        const ULONGLONG end = ::GetTickCount64() + milliseconds;
        while (::GetTickCount64() < end && !InputClosed()) {
            // Quick turns while a file waits to be opened, so that it is caught as it is let go.
            if (::WaitForSingleObject(changed_.hEvent, seen_.empty() ? 20 : 1) == WAIT_OBJECT_0) {
                TakeChanges();
                if (!Watch()) {
                    return Failed("cannot watch the folder");
                }
            }
            OpenWhatChanged();
        }
        ::CancelIo(watched_);
        ::CloseHandle(watched_);
        std::printf("opened %lu\n", opened_);
        std::fflush(stdout);
        return 0;
    }

private:
    bool Watch() {
        ::ResetEvent(changed_.hEvent);
        return ::ReadDirectoryChangesW(watched_, buffer_, sizeof buffer_, FALSE,
                                       FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE,
                                       nullptr, &changed_, nullptr) != 0;
    }

    void TakeChanges() {
        DWORD size = 0;
        if (!::GetOverlappedResult(watched_, &changed_, &size, FALSE) || size == 0) {
            SeeAll();  // more changes than the buffer holds: every file is looked at
            return;
        }
        for (auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_);;
             entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(
                 reinterpret_cast<const char*>(entry) + entry->NextEntryOffset)) {
            if (entry->Action == FILE_ACTION_ADDED || entry->Action == FILE_ACTION_MODIFIED ||
                entry->Action == FILE_ACTION_RENAMED_NEW_NAME) {
                See(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
        }
    }

    void SeeAll() {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((folder_ + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return;
        }
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                See(found.cFileName);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }

    void See(const std::wstring& name) {
        for (const Seen& seen : seen_) {
            if (seen.name == name) {
                return;
            }
        }
        seen_.push_back({name, ::GetTickCount64()});
    }

    // Opens each file seen to change; one that its writer still holds is tried again on the
    // next turn, for up to two seconds, and one that is gone is forgotten.
    void OpenWhatChanged() {
        std::vector<Seen> waiting;
        for (const Seen& seen : seen_) {
            const HANDLE file =
                ::CreateFileW((folder_ + L"\\" + seen.name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                ++opened_;
                ::Sleep(pause_(random_));
                ::CloseHandle(file);
            } else if (::GetLastError() == ERROR_SHARING_VIOLATION &&
                       ::GetTickCount64() - seen.since < 2000) {
                waiting.push_back(seen);
            }
        }
        seen_ = std::move(waiting);
    }

    static bool InputClosed() {
        DWORD waiting = 0;
        return !::PeekNamedPipe(::GetStdHandle(STD_INPUT_HANDLE), nullptr, 0, nullptr, &waiting,
                                nullptr) &&
               ::GetLastError() == ERROR_BROKEN_PIPE;
    }

    std::wstring folder_;
    std::uniform_int_distribution<DWORD> pause_;
    std::mt19937 random_;
    HANDLE watched_ = INVALID_HANDLE_VALUE;
    OVERLAPPED changed_{};
    alignas(DWORD) char buffer_[64 * 1024] = {};
    std::vector<Seen> seen_;
    unsigned long opened_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"hold" && argc >= 6 && (argc - 3) % 3 == 0) {
        std::vector<Hold> holds((argc - 3) / 3);
        for (std::size_t i = 0; i < holds.size(); ++i) {
            if (!ParseHold(argv + 3 + 3 * i, holds[i])) {
                return Usage();
            }
        }
        return HoldFile(argv[2], holds);
    }
    if (mode == L"lock" && argc == 6) {
        return LockRange(argv[2], static_cast<DWORD>(Number(argv[3])), Number(argv[4]),
                         Number(argv[5]));
    }
    if (mode == L"saving" && argc == 5) {
        return SaveUnderway(argv[2], argv[3], static_cast<DWORD>(Number(argv[4])));
    }
    if (mode == L"scan" && argc == 6) {
        Scanner scanner(argv[2], static_cast<DWORD>(Number(argv[4])),
                        static_cast<unsigned>(Number(argv[5])));
        return scanner.Run(static_cast<DWORD>(Number(argv[3])));
    }
    return Usage();
}
