// The route decision and the fallback after a failed copy, one row per kind of file and per
// failure, with Linux's errors and Windows' as the save meets them: pure functions, the same on
// every system.
#include <cerrno>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "WindowsErrors.h"
#include "save/SaveRoute.h"

namespace vellomir {
namespace {

using Kind = SaveFacts::Kind;

// One row of the route table: the name labels the test, the facts go into ChooseRoute, and the
// route is what must come back. Rows are filled by position, so a new or reordered member in
// SaveFacts changes what the bare true and false values below mean.
struct RouteCase {
    const char* name;
    SaveFacts facts;
    SaveRoute route;
};

// The flags after the kind are, in order, write-protected, hard-linked, and whether a copy can
// stand for the file. The rows also pin which fact wins. {Regular, true, true, false} is refused
// although its last two flags alone would ask for a rewrite, so write protection comes before
// them. The kind comes before the flags: Other with false, false, true is refused, while Regular
// with the same flags is copied.
const RouteCase kRouteCases[] = {
    {"OwnFileIsCopied", {Kind::Regular, false, false, true}, SaveRoute::Copy},
    {"FileNoCopyCanStandForIsRewritten", {Kind::Regular, false, false, false}, SaveRoute::InPlace},
    {"HardLinkedFileIsRewritten", {Kind::Regular, false, true, true}, SaveRoute::InPlace},
    {"WriteProtectedFileIsRefused", {Kind::Regular, true, false, true}, SaveRoute::Refuse},
    {"WriteProtectedHardLinkIsRefused", {Kind::Regular, true, true, false}, SaveRoute::Refuse},
    {"DeviceOrPipeIsStreamed", {Kind::Stream, false, false, false}, SaveRoute::Stream},
    {"DeviceOrPipeIsStreamedWhateverElse", {Kind::Stream, true, true, true}, SaveRoute::Stream},
    {"FolderOrSocketIsRefused", {Kind::Other, false, false, true}, SaveRoute::Refuse},
};

// Adds no state of its own; each row reaches the test body through GetParam().
class SaveRouteTest : public testing::TestWithParam<RouteCase> {};

TEST_P(SaveRouteTest, ChoosesTheRouteThatKeepsTheFile) {
    EXPECT_EQ(ChooseRoute(GetParam().facts), GetParam().route);
}

// The row's name becomes the last part of the test's name, so it must be unique in its table and
// hold just letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Files, SaveRouteTest, testing::ValuesIn(kRouteCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Pairs a failed copy's result with whether the save may then rewrite the file in place. The
// result holds the error, the step it struck at and, in one row, a third value saying the previous
// book was moved aside; the other rows leave that at its default.
struct FallbackCase {
    const char* name;
    SaveResult copy;
    bool inPlace;
};

// Gives the error in the generic category, whose numbers are errno values. The quota rows build
// theirs by hand because std::errc has no name for EDQUOT.
std::error_code Generic(std::errc error) {
    return std::make_error_code(error);
}

// Takes unsigned long because that is the type of a Windows error code (DWORD).
std::error_code Windows(unsigned long code) {
    return testing_support::WindowsCode(code);
}
namespace win = testing_support::windows_error;

// Neither the error nor the step settles the answer alone, so several errors appear at more than
// one step. A busy error gives true at Publish but false at Write, and false at Publish too once
// the previous book has been moved aside. An I/O error gives true at CopyIdentity and false at
// Write, Flush and Publish. When changing the rule for one error, check its rows at the other
// steps as well.
const FallbackCase kFallbackCases[] = {
    {"NoRoomForTheCopy", {Generic(std::errc::no_space_on_device), SaveStep::Write}, true},
    {"NoRoomToMakeTheCopy", {Generic(std::errc::no_space_on_device), SaveStep::Open}, true},
    {"NoRoomToReserve", {Generic(std::errc::no_space_on_device), SaveStep::Reserve}, true},
    // A copy written whole that the disk then fails to keep: the book is not rewritten there.
    {"NoRoomWhileFlushing", {Generic(std::errc::no_space_on_device), SaveStep::Flush}, false},
#ifdef EDQUOT
    {"QuotaFull", {std::error_code(EDQUOT, std::generic_category()), SaveStep::Write}, true},
    {"QuotaFullWhileFlushing",
     {std::error_code(EDQUOT, std::generic_category()), SaveStep::Flush},
     false},
#endif
    {"NoNameFitsBesideIt", {Generic(std::errc::filename_too_long), SaveStep::Open}, true},
    {"NoNameFitsForTheRename", {Generic(std::errc::filename_too_long), SaveStep::Publish}, true},
    {"FolderWhoseNamesCannotBeRemoved",
     {Generic(std::errc::operation_not_permitted), SaveStep::Open},
     true},
    {"FileSystemWithoutRenames",
     {Generic(std::errc::function_not_supported), SaveStep::Publish},
     true},
    {"FileSystemRefusingRenames",
     {Generic(std::errc::operation_not_supported), SaveStep::Publish},
     true},
    // The system's replace moved the previous book aside and could not put it back.
    {"PreviousBookMovedAside",
     {Generic(std::errc::device_or_resource_busy), SaveStep::Publish, true},
     false},
    {"CopyCannotTakeTheIdentity", {Generic(std::errc::io_error), SaveStep::CopyIdentity}, true},
    {"FolderTakesNoNewFile", {Generic(std::errc::permission_denied), SaveStep::Open}, true},
    {"MountedOverItsName", {Generic(std::errc::device_or_resource_busy), SaveStep::Publish}, true},
    {"OtherDevice", {Generic(std::errc::cross_device_link), SaveStep::Publish}, true},
    {"AppendOnlyFolder", {Generic(std::errc::operation_not_permitted), SaveStep::Publish}, true},
    {"WriteFailsOtherwise", {Generic(std::errc::io_error), SaveStep::Write}, false},
    {"FlushFails", {Generic(std::errc::io_error), SaveStep::Flush}, false},
    {"RenameFailsOtherwise", {Generic(std::errc::io_error), SaveStep::Publish}, false},
    {"TooLarge", {Generic(std::errc::file_too_large), SaveStep::Write}, false},
    {"OpenFailsOtherwise", {Generic(std::errc::too_many_files_open), SaveStep::Open}, false},
    {"BusyWhileWriting", {Generic(std::errc::device_or_resource_busy), SaveStep::Write}, false},
    {"FolderFlushFails", {Generic(std::errc::io_error), SaveStep::FlushFolder}, false},
    // Windows' errors, as its system calls give them to the save.
    {"WindowsDiskFullForTheCopy", {Windows(win::kDiskFull), SaveStep::Write}, true},
    {"WindowsHandleDiskFull", {Windows(win::kHandleDiskFull), SaveStep::Write}, true},
    {"WindowsDeviceWriteFault", {Windows(win::kWriteFault), SaveStep::Write}, false},
    {"WindowsNoRoomWhileFlushing", {Windows(win::kDiskFull), SaveStep::Flush}, false},
    // Another program holds the file without leave to delete it: no copy can replace it.
    {"WindowsFileMayNotBeReplaced", {Windows(win::kUnableToRemoveReplaced), SaveStep::Open}, true},
    {"WindowsReplaceHeldUp", {Windows(win::kUnableToRemoveReplaced), SaveStep::Publish}, true},
    // A sharing violation is another program, which the rewrite would meet too.
    {"WindowsSharingViolationAtTheReplace",
     {Windows(win::kSharingViolation), SaveStep::Publish},
     false},
    {"WindowsOpenElsewhereAtTheReplace",
     {make_error_code(SaveError::OpenElsewhere), SaveStep::Publish},
     false},
    {"WindowsOtherDrive", {Windows(win::kNotSameDevice), SaveStep::Publish}, true},
    {"WindowsFolderTakesNoNewFile", {Windows(win::kAccessDenied), SaveStep::Open}, true},
    {"WindowsNoNameFitsBesideIt", {Windows(win::kFilenameExcedRange), SaveStep::Open}, true},
    {"WindowsCopyCannotTakeTheIdentity",
     {Windows(win::kAccessDenied), SaveStep::CopyIdentity},
     true},
};

class CopyFallbackTest : public testing::TestWithParam<FallbackCase> {};

// Guards both directions: a false row fails if a rewrite is allowed that could cost the previous
// book, and a true row fails if the save would give up where a rewrite is still open to it.
TEST_P(CopyFallbackTest, RewritesInPlaceOnlyWhereTheCopyCouldNotBe) {
    EXPECT_EQ(CopyFailureLeavesInPlace(GetParam().copy), GetParam().inPlace);
}

// The number of tests here varies by system, since the two quota rows exist just where EDQUOT is
// defined.
INSTANTIATE_TEST_SUITE_P(Failures, CopyFallbackTest, testing::ValuesIn(kFallbackCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vellomir
