// The error codes of the Windows API (GetLastError) as std::error_code, in a category whose
// messages are the system's own words from FormatMessageW, in the user's language, as UTF-8
// and without the closing period, and whose conditions are the std::errc ones that fit.
#pragma once

#include <string>
#include <system_error>

namespace vellomir {

const std::error_category& WindowsCategory();

// `code` is a Windows error code (a DWORD).
std::error_code WindowsError(unsigned long code);

}  // namespace vellomir
