/*
 * Wraps Windows error numbers in std::error_code so that callers can compare them with std::errc
 * values and print them. WindowsError stores the number beside the one category object that
 * WindowsCategory returns. The standard library then calls back into that category: a comparison
 * with a std::errc goes through default_error_condition, and text is fetched from the system only
 * when message is called.
 */
#include "save/windows/WindowsError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vellomir {
namespace {

// Converts in two passes, the first only measuring. The explicit length means no terminator is
// needed or counted; a failed measurement gives an empty string.
std::string Utf8(const wchar_t* text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    }
    return bytes;
}

class WindowsErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    // The portable condition of the errors that callers tell apart.
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (static_cast<DWORD>(code)) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return std::errc::no_such_file_or_directory;
            case ERROR_ACCESS_DENIED:
                return std::errc::permission_denied;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
            case ERROR_BUSY:
                return std::errc::device_or_resource_busy;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return std::errc::no_space_on_device;
            case ERROR_NOT_SAME_DEVICE:
                return std::errc::cross_device_link;
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                return std::errc::file_exists;
            // Alone in mapping to operation_not_permitted, so callers can tell it from
            // ERROR_ACCESS_DENIED.
            case ERROR_UNABLE_TO_REMOVE_REPLACED:
                return std::errc::operation_not_permitted;
            case ERROR_WRITE_PROTECT:
                return std::errc::read_only_file_system;
            case ERROR_FILENAME_EXCED_RANGE:
                return std::errc::filename_too_long;
            case ERROR_INVALID_NAME:
                return std::errc::invalid_argument;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                return std::errc::not_enough_memory;
            case ERROR_BROKEN_PIPE:
            case ERROR_NO_DATA:
                return std::errc::broken_pipe;
            default:
                // An unlisted code stays in this category, so it equals no std::errc value.
                return {code, *this};
        }
    }

    std::string message(int code) const override {
        wchar_t* text = nullptr;
        // The system allocates the buffer and stores its address in text, hence the cast and the
        // LocalFree below. Inserts are ignored because no arguments are passed for them.
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string message = length > 0 ? Utf8(text, static_cast<int>(length)) : std::string();
        ::LocalFree(text);
        // "Access is denied.\r\n" loses three characters and becomes "Access is denied".
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
        return message.empty() ? "Windows error " + std::to_string(code) : message;
    }
};

}  // namespace

const std::error_category& WindowsCategory() {
    // Categories compare by address, so every code must share this single instance.
    static const WindowsErrorCategory category;
    return category;
}

std::error_code WindowsError(unsigned long code) {
    return {static_cast<int>(code), WindowsCategory()};
}

}  // namespace vellomir
