/*
 * Gives Windows error codes a portable meaning and text from a fixed table, so that they can be
 * made, compared and printed on other systems too. Off Windows, WindowsCode puts a number into the
 * category defined here; on Windows it hands the number to WindowsError instead. Comparing such a
 * code with a std::errc goes through default_error_condition and printing it through message, and
 * both look it up with Find.
 */
#include "WindowsErrors.h"

#include <string>

#ifdef _WIN32
#include "save/windows/WindowsError.h"
#endif

namespace vellomir::testing_support {
namespace {

namespace code = windows_error;

struct Known {
    unsigned long code;
    std::errc condition;  // std::errc{} for none of its own
    const char* words;
};

// Several codes may share a condition: kFileNotFound and kPathNotFound both equal
// no_such_file_or_directory, yet differ from each other. Find stops at the first match, so a
// second row for the same code would have no effect on its meaning or text.
const Known kKnown[] = {
    {code::kFileNotFound, std::errc::no_such_file_or_directory,
     "The system cannot find the file specified"},
    {code::kPathNotFound, std::errc::no_such_file_or_directory,
     "The system cannot find the path specified"},
    {code::kTooManyOpenFiles, std::errc{}, "The system cannot open the file"},
    {code::kAccessDenied, std::errc::permission_denied, "Access is denied"},
    {code::kNotEnoughMemory, std::errc::not_enough_memory,
     "Not enough memory resources are available to process this command"},
    {code::kNotSameDevice, std::errc::cross_device_link,
     "The system cannot move the file to a different disk drive"},
    {code::kWriteProtect, std::errc::read_only_file_system, "The media is write protected"},
    {code::kCrc, std::errc{}, "Data error (cyclic redundancy check)"},
    {code::kWriteFault, std::errc{}, "The system cannot write to the specified device"},
    {code::kSharingViolation, std::errc::device_or_resource_busy,
     "The process cannot access the file because it is being used by another process"},
    {code::kLockViolation, std::errc::device_or_resource_busy,
     "The process cannot access the file because another process has locked a portion of the "
     "file"},
    {code::kHandleDiskFull, std::errc::no_space_on_device, "The disk is full"},
    {code::kNotSupported, std::errc{}, "The request is not supported"},
    {code::kFileExists, std::errc::file_exists, "The file exists"},
    {code::kInvalidParameter, std::errc{}, "The parameter is incorrect"},
    {code::kBrokenPipe, std::errc::broken_pipe, "The pipe has been ended"},
    {code::kDiskFull, std::errc::no_space_on_device, "There is not enough space on the disk"},
    {code::kCallNotImplemented, std::errc{}, "This function is not supported on this system"},
    {code::kBusy, std::errc::device_or_resource_busy, "The requested resource is in use"},
    {code::kAlreadyExists, std::errc::file_exists,
     "Cannot create a file when that file already exists"},
    {code::kFilenameExcedRange, std::errc::filename_too_long,
     "The filename or extension is too long"},
    {code::kIoDevice, std::errc{},
     "The request could not be performed because of an I/O device error"},
    {code::kUnableToRemoveReplaced, std::errc::operation_not_permitted,
     "Unable to remove the file to be replaced"},
    {code::kUnableToMoveReplacement, std::errc{},
     "Unable to move the replacement file to the file to be replaced. The file to be replaced "
     "has retained its original name"},
    {code::kUnableToMoveReplacement2, std::errc{},
     "Unable to move the replacement file to the file to be replaced. The file to be replaced "
     "has been renamed using the backup name"},
};

const Known* Find(int code) {
    for (const Known& known : kKnown) {
        // std::error_code carries an int, so the number is turned back into the table's type.
        // Codes that fit an int come through unchanged.
        if (known.code == static_cast<unsigned long>(code)) {
            return &known;
        }
    }
    return nullptr;
}

class PortableCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::error_condition default_error_condition(int code) const noexcept override {
        // std::errc{} is 0, which as a condition would read as no error. A code without a
        // condition, such as kCrc, or one not in the table therefore stays itself and equals no
        // std::errc.
        const Known* known = Find(code);
        return known != nullptr && known->condition != std::errc{}
                   ? std::make_error_condition(known->condition)
                   : std::error_condition(code, *this);
    }

    std::string message(int code) const override {
        const Known* known = Find(code);
        return known != nullptr ? known->words : "Windows error " + std::to_string(code);
    }
};

}  // namespace

const std::error_category& PortableWindowsCategory() {
    // Categories are compared by address and an error_code keeps only a pointer to its own, so
    // there must be one object that outlives the codes. A function-local static is built once, on
    // first use, even with several threads.
    static const PortableCategory category;
    return category;
}

std::vector<unsigned long> PortableWindowsCodes() {
    // Lists the codes in table order, including those without a condition.
    std::vector<unsigned long> codes;
    for (const Known& known : kKnown) {
        codes.push_back(known.code);
    }
    return codes;
}

std::error_code WindowsCode(unsigned long code) {
#ifdef _WIN32
    return WindowsError(code);
#else
    // Zero makes a code that tests as no error, as in any category.
    return {static_cast<int>(code), PortableWindowsCategory()};
#endif
}

}  // namespace vellomir::testing_support
