// What the tests of the save's logic over the fake system calls (FakeSaveSystem.h) say alike:
// the fake's names they use, the marks of a row for an error that one system never gives, and
// the file they save with its contents before and after.
#pragma once

#include <string>

#include "FakeSaveSystem.h"
#include "WindowsErrors.h"

namespace vellomir::fake_rows {

using testing_support::Fails;
using testing_support::FakeFile;
using testing_support::FakeSaveSystem;
using testing_support::NoScript;
using testing_support::RowOn;
using testing_support::Rules;
using testing_support::Script;
using testing_support::Step;
using testing_support::SystemError;
using testing_support::Told;
using testing_support::WindowsCode;
namespace win = testing_support::windows_error;

constexpr int kNotOnLinux = SystemError::kNotOnLinux;
constexpr unsigned long kNotOnWindows = SystemError::kNotOnWindows;

inline const std::string kName = "file.txt";
inline const std::string kPrevious = "the previous contents\n";
inline const std::string kNew = "the new contents, longer than the previous ones\n";
inline const std::string kTheirs = "another program's file\n";

}  // namespace vellomir::fake_rows
