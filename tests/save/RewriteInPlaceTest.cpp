// The rewrite in place over the fake system calls: every step's failure as Linux and Windows give
// it, where the rewrite stops, what its caller is told, and whether the file holds the new
// contents, its previous ones put back, or neither (and says so).
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "FakeRows.h"
#include "save/RewriteInPlace.h"

namespace vellomir {
namespace {

using namespace fake_rows;
using namespace std::chrono_literals;

const std::string& kLonger = kNew;
const std::string kShorter = "new\n";
// Larger than what the rewrite keeps whole for putting back.
const std::string kLarge = std::string(2 << 20, 'x');

// The call of WriteAt that writes the new contents: on Windows, which takes no room ahead, the
// part past the old end is written first.
int MainWrite(const FakeSaveSystem& fake) {
    return fake.rules() == Rules::Windows ? 2 : 1;
}

enum class Outcome { Saved, TheFailure, InUse };
enum class After { New, Previous, Neither };

struct RewriteCase {
    const char* name;
    SystemError error;  // the failure scripted, as each system gives it
    Script script;
    const std::string* previous;
    const std::string* next;
    Outcome outcome;
    SaveStep stoppedAt;
    After after;
    bool damaged = false;  // the caller is told the previous contents may be damaged
};

const RewriteCase kRewriteCases[] = {
    {"LongerContents",
     {},
     NoScript,
     &kPrevious,
     &kLonger,
     Outcome::Saved,
     SaveStep::None,
     After::New},
    {"ShorterContents",
     {},
     NoScript,
     &kPrevious,
     &kShorter,
     Outcome::Saved,
     SaveStep::None,
     After::New},
    {"ShorterThanALargeFile",
     {},
     NoScript,
     &kLarge,
     &kShorter,
     Outcome::Saved,
     SaveStep::None,
     After::New},
    {"LockHeldForAMoment",
     {},
     [](FakeSaveSystem& fake, const std::error_code&) { fake.On(Step::TryLock).HeldUntil(300ms); },
     &kPrevious,
     &kLonger,
     Outcome::Saved,
     SaveStep::None,
     After::New},
    {"LockHeldPastThePatience",
     {},
     [](FakeSaveSystem& fake, const std::error_code&) { fake.On(Step::TryLock).HeldUntil(5s); },
     &kPrevious,
     &kLonger,
     Outcome::InUse,
     SaveStep::Lock,
     After::Previous},
    // NFS without its lock service: rewritten unlocked.
    {"FileSystemWithoutLocks",
     {ENOLCK, kNotOnWindows},
     Fails(Step::TryLock),
     &kPrevious,
     &kLonger,
     Outcome::Saved,
     SaveStep::None,
     After::New},
    {"LockFails",
     {EIO, win::kIoDevice},
     Fails(Step::TryLock),
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Lock,
     After::Previous},
    {"SizeUnknown",
     {EIO, win::kIoDevice},
     Fails(Step::Inspect),
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Lock,
     After::Previous},
    // A file this user may write but not read is rewritten without its old bytes at hand.
    {"UnreadableFile",
     {EACCES, win::kAccessDenied},
     Fails(Step::ReadHead),
     &kPrevious,
     &kLonger,
     Outcome::Saved,
     SaveStep::None,
     After::New},
    {"UnreadableFileWhoseWriteFails",
     {ENOSPC, win::kDiskFull},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::ReadHead).Fail(fake.AccessDenied());
         fake.On(Step::WriteAt, MainWrite(fake)).Writes(5).Fail(error);
     },
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Write,
     After::Neither,
     true},
    // Any other reason not to read it stops the save before a byte changes.
    {"NoDescriptorLeftToReadIt",
     {EMFILE, win::kTooManyOpenFiles},
     Fails(Step::ReadHead),
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Open,
     After::Previous},
    {"NoMemoryToKeepItsBytes",
     {ENOMEM, win::kNotEnoughMemory},
     Fails(Step::ReadHead),
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Open,
     After::Previous},
    {"NoRoomToReserve",
     {ENOSPC, kNotOnWindows},
     Fails(Step::Reserve),
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Reserve,
     After::Previous},
    // No room ahead (as on Windows): the part past the old end first, which takes the room.
    {"FileSystemTakesNoRoomAhead",
     {EOPNOTSUPP, kNotOnWindows},
     Fails(Step::Reserve),
     &kPrevious,
     &kLonger,
     Outcome::Saved,
     SaveStep::None,
     After::New},
    {"NoRoomPastTheOldEnd",
     {kNotOnLinux, win::kDiskFull},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::WriteAt, 1).Writes(3).Fail(error);
     },
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Reserve,
     After::Previous},
    {"NoRoomPastTheOldEndAndNoCutBack",
     {kNotOnLinux, win::kDiskFull},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::WriteAt, 1).Writes(3).Fail(error);
         fake.On(Step::SetSize).Fail(testing_support::WindowsCode(win::kIoDevice));
     },
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Reserve,
     After::Neither,
     true},
    {"WriteStopsPartWay",
     {ENOSPC, win::kDiskFull},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::WriteAt, MainWrite(fake)).Writes(5).Fail(error);
     },
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Write,
     After::Previous},
    {"WriteAndPutBackFail",
     {EIO, win::kWriteFault},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::WriteAt, MainWrite(fake)).Writes(5).Fail(error);
         fake.On(Step::WriteAt, MainWrite(fake) + 1).Fail(error);
     },
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Write,
     After::Neither,
     true},
    {"CutFails",
     {EIO, win::kIoDevice},
     Fails(Step::SetSize, 1),
     &kPrevious,
     &kShorter,
     Outcome::TheFailure,
     SaveStep::Truncate,
     After::Previous},
    {"FlushFails",
     {EIO, win::kWriteFault},
     Fails(Step::Flush, 1),
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::Flush,
     After::Previous},
    // Of a large file only the head is kept: the new contents are flushed before the cut drops
    // the rest, and a failure after the cut cannot be put right.
    {"LargeFilesFlushBeforeTheCutFails",
     {EIO, win::kWriteFault},
     Fails(Step::Flush, 1),
     &kLarge,
     &kShorter,
     Outcome::TheFailure,
     SaveStep::Flush,
     After::Previous},
    {"LargeFilesFlushAfterTheCutFails",
     {EIO, win::kWriteFault},
     Fails(Step::Flush, 2),
     &kLarge,
     &kShorter,
     Outcome::TheFailure,
     SaveStep::Flush,
     After::Neither,
     true},
    {"SetIdBitsNotGivenBack",
     {EPERM, kNotOnWindows},
     Fails(Step::KeepPrivileges),
     &kPrevious,
     &kLonger,
     Outcome::TheFailure,
     SaveStep::KeepPrivileges,
     After::New},
};

class RewriteInPlaceTest : public testing::TestWithParam<RowOn<RewriteCase>> {};

TEST_P(RewriteInPlaceTest, RewritesOrPutsThePreviousContentsBackOrSaysSo) {
    const auto& [row, rules] = GetParam();
    FakeSaveSystem fake(rules);
    fake.Put(kName, {*row.previous});
    row.script(fake, row.error.On(rules));
    const save_system::Deadline deadline = fake.clock().Now() + kSavePatience;
    SaveResult opened;
    const std::unique_ptr<save_system::Target> target = fake.Open(kName, deadline, opened);
    ASSERT_TRUE(target);

    const SaveResult result = RewriteInPlace(*target, *row.next, deadline, fake.clock());

    switch (row.outcome) {
        case Outcome::Saved:
            EXPECT_TRUE(result.Saved()) << Told(result);
            break;
        case Outcome::TheFailure:
            EXPECT_EQ(result.error, row.error.On(rules)) << Told(result);
            break;
        case Outcome::InUse:
            EXPECT_EQ(result.error, SaveError::InUse) << Told(result);
            break;
    }
    EXPECT_EQ(result.step, row.stoppedAt) << Told(result);
    EXPECT_EQ(result.previousMayBeDamaged, row.damaged) << Told(result);
    const std::string now = fake.Bytes(kName);
    switch (row.after) {
        case After::New:
            EXPECT_EQ(now, *row.next);
            break;
        case After::Previous:
            EXPECT_EQ(now, *row.previous);
            break;
        case After::Neither:
            EXPECT_NE(now, *row.previous);
            break;
    }
    // The lock is let go on every way out, and the wait ends at the deadline.
    EXPECT_EQ(fake.LocksHeld(), 0);
    EXPECT_LE(fake.clock().Elapsed(), kSavePatience + 5ms);
}

INSTANTIATE_TEST_SUITE_P(Steps, RewriteInPlaceTest,
                         testing::ValuesIn(testing_support::OnEachSystem(kRewriteCases)),
                         [](const auto& test) { return NameOf(test.param); });

}  // namespace
}  // namespace vellomir
