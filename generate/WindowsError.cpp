/*
 * Wraps Win32 error numbers in std::error_code and looks up their words only when message() is
 * called. The system's UTF-16 text is converted to UTF-8 and trimmed, and a fallback takes over
 * when nothing is left.
 */
#include "generate/WindowsError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vellomir {
namespace {

std::string Utf8(const wchar_t* text, int length) {
    // The first call only measures. The length is passed in, so no terminating null is counted,
    // and a size of 0 gives an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    }
    return bytes;
}

// Windows' words for the errors that the save reports itself, for systems (such as Wine) that
// have no text for them.
std::string Fallback(int code) {
    switch (code) {
        case ERROR_FILE_READ_ONLY:
            return "The specified file is read only";
        case kErrorDirectoryNotSupported:
            return "An operation is not supported on a directory";
        default:
            return "Windows error " + std::to_string(code);
    }
}

class WindowsErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        // FormatMessageW allocates the buffer itself and the caller must release it. On failure
        // the pointer stays null, which LocalFree accepts.
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string message = length > 0 ? Utf8(text, static_cast<int>(length)) : std::string();
        ::LocalFree(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
        return message.empty() ? Fallback(code) : message;
    }
};

}  // namespace

const std::error_category& WindowsCategory() {
    // One shared object, because error codes compare their categories by address.
    static const WindowsErrorCategory category;
    return category;
}

std::error_code WindowsError(unsigned long code) {
    return {static_cast<int>(code), WindowsCategory()};
}

std::error_code LastWindowsError() {
    // Must run right after the failed call, since a later API call may overwrite the thread's last
    // error.
    return WindowsError(::GetLastError());
}

}  // namespace vellomir
