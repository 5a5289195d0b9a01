// The renamed copy and the first file, over the fake system calls: every step's failure as Linux
// and Windows give it, where the save stops, what its caller is told, what stands under the name
// afterwards, and that no copy outlives the save.
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "FakeRows.h"
#include "save/SaveByCopy.h"

namespace vellomir {
namespace {

using namespace fake_rows;

// What the name holds after the save.
enum class Under { New, Previous, Theirs, Nothing };

std::string Expected(Under under) {
    switch (under) {
        case Under::New:
            return kNew;
        case Under::Previous:
            return kPrevious;
        case Under::Theirs:
            return kTheirs;
        case Under::Nothing:
            break;
    }
    return "(none)";
}

save_system::Deadline DeadlineOf(FakeSaveSystem& fake) {
    return fake.clock().Now() + kSavePatience;
}

// ----- ReplaceByCopy -----

struct ReplaceCase {
    const char* name;
    Step step;          // the step that fails
    SystemError error;  // as each system gives it
    SaveStep stoppedAt;
    Under under;
};

const ReplaceCase kReplaceCases[] = {
    {"NoRoomToMakeTheCopy",
     Step::MakeCopy,
     {ENOSPC, win::kDiskFull},
     SaveStep::Open,
     Under::Previous},
    {"FolderTakesNoNewFile",
     Step::MakeCopy,
     {EACCES, win::kAccessDenied},
     SaveStep::Open,
     Under::Previous},
    // Windows' answer where another program holds the file without leave to delete it.
    {"FileMayNotBeReplaced",
     Step::MakeCopy,
     {kNotOnLinux, win::kUnableToRemoveReplaced},
     SaveStep::Open,
     Under::Previous},
    {"NoRoomForTheCopy",
     Step::CopyWrite,
     {ENOSPC, win::kDiskFull},
     SaveStep::Write,
     Under::Previous},
#ifdef EDQUOT
    {"QuotaFull", Step::CopyWrite, {EDQUOT, kNotOnWindows}, SaveStep::Write, Under::Previous},
#endif
    {"DeviceFailsTheCopy",
     Step::CopyWrite,
     {EIO, win::kWriteFault},
     SaveStep::Write,
     Under::Previous},
    {"CopyCannotTakeTheIdentity",
     Step::GiveIdentity,
     {EPERM, win::kAccessDenied},
     SaveStep::CopyIdentity,
     Under::Previous},
    {"FlushFails", Step::CopyFlush, {EIO, win::kWriteFault}, SaveStep::Flush, Under::Previous},
    {"NoRoomAtTheFlush",
     Step::CopyFlush,
     {ENOSPC, win::kDiskFull},
     SaveStep::Flush,
     Under::Previous},
    {"OtherDevice",
     Step::Publish,
     {EXDEV, win::kNotSameDevice},
     SaveStep::Publish,
     Under::Previous},
    {"MountedOverTheName",
     Step::Publish,
     {EBUSY, kNotOnWindows},
     SaveStep::Publish,
     Under::Previous},
    {"HeldThroughTheReplace",
     Step::Publish,
     {kNotOnLinux, win::kUnableToRemoveReplaced},
     SaveStep::Publish,
     Under::Previous},
    {"NoRenames", Step::Publish, {ENOSYS, kNotOnWindows}, SaveStep::Publish, Under::Previous},
    // The copy has the name: its contents stand, only not yet durably.
    {"FolderFlushFails",
     Step::FlushFolder,
     {EIO, kNotOnWindows},
     SaveStep::FlushFolder,
     Under::New},
};

class ReplaceByCopyTest : public testing::TestWithParam<RowOn<ReplaceCase>> {};

TEST_P(ReplaceByCopyTest, StopsAtTheFailingStepAndLeavesNoCopy) {
    const auto& [row, rules] = GetParam();
    FakeSaveSystem fake(rules);
    fake.Put(kName, {kPrevious});
    fake.On(row.step).Fail(row.error.On(rules));
    const save_system::Deadline deadline = DeadlineOf(fake);
    SaveResult opened;
    const std::unique_ptr<save_system::Target> target = fake.Open(kName, deadline, opened);
    ASSERT_TRUE(target) << Told(opened);

    const SaveResult result = ReplaceByCopy(*target, kNew, deadline);

    EXPECT_EQ(result.error, row.error.On(rules)) << Told(result);
    EXPECT_EQ(result.Reason(), row.error.On(rules).message());
    EXPECT_EQ(result.step, row.stoppedAt) << Told(result);
    EXPECT_FALSE(result.previousMayBeDamaged);
    EXPECT_EQ(result.NewContentsStand(), row.under == Under::New);
    EXPECT_EQ(fake.Bytes(kName), Expected(row.under));
    EXPECT_EQ(fake.LiveCopies(), 0);
    // Earlier saves' copies go only once this one has the name.
    EXPECT_EQ(fake.Calls(Step::RemoveLeftovers), row.under == Under::New ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, ReplaceByCopyTest,
                         testing::ValuesIn(testing_support::OnEachSystem(kReplaceCases)),
                         [](const auto& test) { return NameOf(test.param); });

// The copy is written whole, given the file's identity (which a write could strip) and flushed
// before it takes the name; only then do the leftovers go and the folder is flushed.
TEST(ReplaceByCopy, PublishesAFlushedCopyWithTheFilesIdentity) {
    for (const Rules rules : {Rules::Linux, Rules::Windows}) {
        FakeSaveSystem fake(rules);
        FakeFile previous{kPrevious};
        previous.facts.writeProtected = true;  // a fact of its own, to see it given to the copy
        fake.Put(kName, previous);
        const save_system::Deadline deadline = DeadlineOf(fake);
        SaveResult opened;
        const std::unique_ptr<save_system::Target> target = fake.Open(kName, deadline, opened);

        EXPECT_TRUE(ReplaceByCopy(*target, kNew, deadline).Saved());

        EXPECT_EQ(fake.Bytes(kName), kNew);
        EXPECT_TRUE(fake.Find(kName)->facts.writeProtected);
        const std::vector<Step> order = {
            Step::Open,      Step::MakeCopy, Step::CopyWrite,       Step::GiveIdentity,
            Step::CopyFlush, Step::Publish,  Step::RemoveLeftovers, Step::FlushFolder};
        EXPECT_EQ(fake.Log(), order);
        EXPECT_EQ(fake.Deadlines().back(), kSavePatience);  // the save's own deadline
    }
}

// ----- CreateNew -----

// What the caller is told.
enum class Outcome { Saved, TheFailure, FileExists };

struct NewCase {
    const char* name;
    SystemError error;  // the failure scripted, as each system gives it
    Script script;
    Outcome outcome;
    SaveStep stoppedAt;
    Under under;
    int copies;  // made in all
};

const NewCase kNewCases[] = {
    {"IsMadeBesideAndNamed", {}, NoScript, Outcome::Saved, SaveStep::None, Under::New, 1},
    {"NoNameFitsBesideIt",
     {ENAMETOOLONG, win::kFilenameExcedRange},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::MakeCopy, 1).Fail(error);
     },
     Outcome::Saved,
     SaveStep::None,
     Under::New,
     1},
    {"NoRoomBesideItIsTriedUnderItsName",
     {ENOSPC, win::kDiskFull},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::CopyWrite, 1).Fail(error);
     },
     Outcome::Saved,
     SaveStep::None,
     Under::New,
     2},
    {"NoRoomAnywhereLeavesNothing",
     {ENOSPC, win::kDiskFull},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::CopyWrite).Writes(7).Fail(error);
     },
     Outcome::TheFailure,
     SaveStep::Write,
     Under::Nothing,
     2},
    {"NoRenamesMakesItUnderItsName",
     {EOPNOTSUPP, kNotOnWindows},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::Publish, 1).Fail(error);
     },
     Outcome::Saved,
     SaveStep::None,
     Under::New,
     2},
    // A folder that takes no new file takes none under the name either.
    {"FolderTakesNoNewFile",
     {EACCES, win::kAccessDenied},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::MakeCopy).Fail(error);
     },
     Outcome::TheFailure,
     SaveStep::Open,
     Under::Nothing,
     0},
    {"DeviceFailsTheWrite",
     {EIO, win::kWriteFault},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::CopyWrite).Fail(error);
     },
     Outcome::TheFailure,
     SaveStep::Write,
     Under::Nothing,
     1},
    // Never over a file another program made meanwhile: CarefulSave saves over it next round.
    {"MadeMeanwhileByAnotherProgram",
     {},
     [](FakeSaveSystem& fake, const std::error_code&) {
         fake.On(Step::Publish).First([](FakeSaveSystem& other) { other.Put(kName, {kTheirs}); });
     },
     Outcome::FileExists,
     SaveStep::Publish,
     Under::Theirs,
     1},
    {"MadeMeanwhileUnderItsName",
     {ENAMETOOLONG, win::kFilenameExcedRange},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::MakeCopy, 1).Fail(error).First([](FakeSaveSystem& other) {
             other.Put(kName, {kTheirs});
         });
     },
     Outcome::FileExists,
     SaveStep::Open,
     Under::Theirs,
     0},
    {"FolderFlushFails",
     {EIO, kNotOnWindows},
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::FlushFolder).Fail(error);
     },
     Outcome::TheFailure,
     SaveStep::FlushFolder,
     Under::New,
     1},
};

class CreateNewTest : public testing::TestWithParam<RowOn<NewCase>> {};

TEST_P(CreateNewTest, MakesTheFileWithoutReplacingAnyAndLeavesNoCopy) {
    const auto& [row, rules] = GetParam();
    FakeSaveSystem fake(rules);
    row.script(fake, row.error.On(rules));
    SaveResult placed;
    const std::unique_ptr<save_system::CopySite> place = fake.PlaceOfNew(kName, placed);
    ASSERT_TRUE(place);

    const SaveResult result = CreateNew(*place, kNew, DeadlineOf(fake));

    switch (row.outcome) {
        case Outcome::Saved:
            EXPECT_TRUE(result.Saved()) << Told(result);
            break;
        case Outcome::TheFailure:
            EXPECT_EQ(result.error, row.error.On(rules)) << Told(result);
            break;
        case Outcome::FileExists:
            EXPECT_TRUE(result.error == std::errc::file_exists) << Told(result);
            break;
    }
    EXPECT_EQ(result.step, row.stoppedAt) << Told(result);
    EXPECT_FALSE(result.previousMayBeDamaged);
    EXPECT_EQ(fake.Bytes(kName), Expected(row.under));
    EXPECT_EQ(fake.LiveCopies(), 0);
    EXPECT_EQ(fake.Calls(Step::CopyRemoved) + (result.NewContentsStand() ? 1 : 0), row.copies);
    EXPECT_EQ(fake.Calls(Step::GiveIdentity), 0);  // a new file has nothing to take
}

INSTANTIATE_TEST_SUITE_P(Steps, CreateNewTest,
                         testing::ValuesIn(testing_support::OnEachSystem(kNewCases)),
                         [](const auto& test) { return NameOf(test.param); });

}  // namespace
}  // namespace vellomir
