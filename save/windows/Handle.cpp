/*
 * Opens, writes, sizes and flushes files through Win32, and sorts out the errors that mean another
 * program is in the way. Both WriteAll forms run the same loop, which asks At for the position of
 * each chunk. Failures come back as error codes, except from OpenFile, whose Handle then tests
 * false.
 */
#include "save/windows/Handle.h"

#include <algorithm>

namespace vellomir::save_windows {

Handle OpenFile(const std::filesystem::path& path, DWORD access, DWORD share, DWORD flags) {
    return Handle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | flags, nullptr));
}

bool HeldByAnother(const std::error_code& error) {
    return error == WindowsError(ERROR_SHARING_VIOLATION) ||
           error == WindowsError(ERROR_LOCK_VIOLATION);
}

std::error_code InWords(const std::error_code& error) {
    // A lock violation passes through unchanged, although HeldByAnother counts it too.
    return error == WindowsError(ERROR_SHARING_VIOLATION)
               ? make_error_code(SaveError::OpenElsewhere)
               : error;
}

OVERLAPPED At(LONGLONG offset) {
    OVERLAPPED at{};
    // Offset 0x100000005 splits into Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<ULONGLONG>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32u);
    return at;
}

std::error_code WriteAll(HANDLE file, std::string_view bytes, LONGLONG offset, std::size_t& done) {
    done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in a DWORD, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30u));
        OVERLAPPED at = At(offset + static_cast<LONGLONG>(done));
        DWORD written = 0;
        // With a null OVERLAPPED the file pointer decides, and each write moves it on.
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, offset < 0 ? nullptr : &at)) {
            return LastError();
        }
        // Without this, a write that takes nothing would loop forever.
        if (written == 0) {
            return WindowsError(ERROR_DISK_FULL);
        }
        done += written;
    }
    return {};
}

std::error_code WriteAll(HANDLE file, std::string_view bytes, LONGLONG offset) {
    std::size_t written = 0;
    return WriteAll(file, bytes, offset, written);
}

std::error_code SetEnd(HANDLE file, LONGLONG size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return Done(::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end));
}

std::error_code FlushBuffers(HANDLE file) {
    return Done(::FlushFileBuffers(file));
}

}  // namespace vellomir::save_windows
