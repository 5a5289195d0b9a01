// A Windows handle that closes itself, and the few calls every part of the save on Windows makes
// with one: the last error as an error code, a step tried again while another program holds it
// up, a write of every byte, the end of a file and its flush. Nothing here decides anything.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "save/SaveSystem.h"
#include "save/windows/WindowsError.h"

namespace vellomir::save_windows {

using save_system::Deadline;

// How long to wait between two tries of a step that another program holds up.
constexpr auto kPause = std::chrono::milliseconds(10);
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline std::error_code LastError() {
    return WindowsError(::GetLastError());
}

inline std::error_code Done(BOOL succeeded) {
    return succeeded ? std::error_code() : LastError();
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() { Close(); }

    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        }
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// The file `path` names, opened as it is (OPEN_EXISTING).
Handle OpenFile(const std::filesystem::path& path, DWORD access, DWORD share, DWORD flags = 0);

// A sharing or lock violation: another program has the file open or locked in the way.
bool HeldByAnother(const std::error_code& error);

inline bool PastDeadline(Deadline deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

// Runs `attempt`, which returns an error, empty when done, again while `holdsUp` says another
// program is in the way, until `deadline`.
template <typename Attempt, typename HoldsUp>
std::error_code Patiently(Deadline deadline, Attempt attempt, HoldsUp holdsUp) {
    for (;;) {
        const std::error_code error = attempt();
        if (!error || !holdsUp(error) || PastDeadline(deadline)) {
            return error;
        }
        std::this_thread::sleep_for(kPause);
    }
}

template <typename Attempt>
std::error_code Patiently(Deadline deadline, Attempt attempt) {
    return Patiently(deadline, attempt, HeldByAnother);
}

// A sharing violation that lasted the whole patience, in words that say what it is.
std::error_code InWords(const std::error_code& error);

// Where an overlapped read or write at `offset` begins.
OVERLAPPED At(LONGLONG offset);

// Writes at `offset`, or where the file stands when negative; `done` counts the bytes that
// reached the file, also on a failure. A write that takes nothing is a full disk.
std::error_code WriteAll(HANDLE file, std::string_view bytes, LONGLONG offset, std::size_t& done);
std::error_code WriteAll(HANDLE file, std::string_view bytes, LONGLONG offset = -1);

std::error_code SetEnd(HANDLE file, LONGLONG size);
std::error_code FlushBuffers(HANDLE file);

}  // namespace vellomir::save_windows
