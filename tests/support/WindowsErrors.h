// The Windows errors that the save meets, by number, for tests on any system: on Windows the
// save's own category (save/windows/WindowsError.h), elsewhere a portable one that gives each code
// the portable condition that the save's category gives it, and Windows' English words.
#pragma once

#include <system_error>
#include <vector>

namespace vellomir::testing_support {

namespace windows_error {
inline constexpr unsigned long kFileNotFound = 2;
inline constexpr unsigned long kPathNotFound = 3;
inline constexpr unsigned long kTooManyOpenFiles = 4;
inline constexpr unsigned long kAccessDenied = 5;
inline constexpr unsigned long kNotEnoughMemory = 8;
inline constexpr unsigned long kNotSameDevice = 17;
inline constexpr unsigned long kWriteProtect = 19;
inline constexpr unsigned long kCrc = 23;
inline constexpr unsigned long kWriteFault = 29;
inline constexpr unsigned long kSharingViolation = 32;
inline constexpr unsigned long kLockViolation = 33;
inline constexpr unsigned long kHandleDiskFull = 39;
inline constexpr unsigned long kNotSupported = 50;
inline constexpr unsigned long kFileExists = 80;
inline constexpr unsigned long kInvalidParameter = 87;
inline constexpr unsigned long kBrokenPipe = 109;
inline constexpr unsigned long kDiskFull = 112;
inline constexpr unsigned long kCallNotImplemented = 120;
inline constexpr unsigned long kBusy = 170;
inline constexpr unsigned long kAlreadyExists = 183;
inline constexpr unsigned long kFilenameExcedRange = 206;
inline constexpr unsigned long kIoDevice = 1117;
inline constexpr unsigned long kUnableToRemoveReplaced = 1175;
inline constexpr unsigned long kUnableToMoveReplacement = 1176;
inline constexpr unsigned long kUnableToMoveReplacement2 = 1177;
}  // namespace windows_error

// The portable category, on every system.
const std::error_category& PortableWindowsCategory();
// The codes it knows, each with its condition.
std::vector<unsigned long> PortableWindowsCodes();

// Windows error `code` as the save gives it on Windows: its own category there, the portable one
// elsewhere.
std::error_code WindowsCode(unsigned long code);

}  // namespace vellomir::testing_support
