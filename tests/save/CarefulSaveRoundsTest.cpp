// CarefulSave over the fake system calls, on Linux's and Windows' rules: the route each file
// takes and where a failed copy leaves the rewrite in place, the rounds that follow another
// program's changes to the file between two steps, and the one deadline for the whole save.
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "FakeRows.h"
#include "save/SaveSystem.h"

namespace vellomir {
namespace {

using namespace fake_rows;
using namespace std::chrono_literals;

// The facts keep their defaults, and with those a save goes by a renamed copy.
FakeFile File(const std::string& bytes) {
    return {bytes};
}
// With copyCanTakeItsPlace off, the save goes to the rewrite in place without writing a byte of a
// copy, so these rows meet the steps of PrepareRewrite and WriteAt at once.
FakeFile AnotherUsers(const std::string& bytes) {
    FakeFile file{bytes};
    file.facts.copyCanTakeItsPlace = false;
    return file;
}
// A save that opens this file stops there with the system's access denied, whether it meets the
// file in its first round or in a later one.
FakeFile ReadOnly(const std::string& bytes) {
    FakeFile file{bytes};
    file.facts.writeProtected = true;
    return file;
}
// Starts with no bytes, so what Bytes() gives after the save is just what the reader took: kNew
// when it took everything, "" when the write failed.
FakeFile Stream() {
    FakeFile file;
    file.facts.kind = SaveFacts::Kind::Stream;
    return file;
}
FakeFile Folder() {
    FakeFile file;
    file.facts.kind = SaveFacts::Kind::Other;
    file.folder = true;
    return file;
}

// What the caller is told.
enum class Outcome {
    Saved,
    TheFailure,  // the error scripted
    Refused,     // the system's own words for a file that may not be written
    NotWritten,  // a folder: "it is a folder" on Windows, "not a regular file" on Linux
    NoSuchFile,
    InUse,
    ReaderTakesNoMore,
    KeepsBeingReplaced,
};

// Gives the error code a row expects on the fake's system. The scripted fault counts for
// TheFailure alone; the other outcomes name errors that the fake or the save comes up with by
// itself. Saved gives the empty code, which tests as false, and Check relies on that.
std::error_code ToldError(Outcome told, const FakeSaveSystem& fake, const std::error_code& fault) {
    switch (told) {
        case Outcome::Saved:
            return {};
        case Outcome::TheFailure:
            return fault;
        case Outcome::Refused:
            return fake.AccessDenied();
        case Outcome::NotWritten:
            return make_error_code(fake.rules() == Rules::Windows ? SaveError::Folder
                                                                  : SaveError::NotAFile);
        case Outcome::NoSuchFile:
            return fake.NoSuchFile();
        case Outcome::InUse:
            return make_error_code(SaveError::InUse);
        case Outcome::ReaderTakesNoMore:
            return make_error_code(SaveError::ReaderTakesNoMore);
        case Outcome::KeepsBeingReplaced:
            return make_error_code(SaveError::KeepsBeingReplaced);
    }
    // Each enumerator returns above. The switch has no default, so a compiler that warns about
    // unhandled enumerators can point out a new Outcome without a case here.
    return {};
}

// The routes the save took, in all its rounds.
enum class Route { Copy, InPlace, CopyThenInPlace, Stream, NewFile, None };

// Works from call counts over the whole save, so it tells which routes were used but not in what
// order. CopyThenInPlace is also the answer when a first round tried the rewrite and a later one
// wrote a copy, as in FileDeletedBeforeItsRewriteIsMadeAnew.
Route RouteTaken(const FakeSaveSystem& fake) {
    const bool copy = fake.Calls(Step::CopyWrite) > 0;
    const bool inPlace = fake.Calls(Step::PrepareRewrite) > 0;
    if (fake.Calls(Step::WriteStream) > 0) {
        return Route::Stream;
    }
    if (copy && inPlace) {
        return Route::CopyThenInPlace;
    }
    // MakeCopy may have been called without a byte being written. Followed by a rewrite that
    // counts as InPlace, as when another program holds the file for the whole patience; with no
    // rewrite it counts as Copy.
    if (inPlace || fake.Calls(Step::MakeCopy) > 0) {
        return inPlace ? Route::InPlace : Route::Copy;
    }
    return copy ? Route::Copy : Route::None;
}

// One row stands for a test on each system. An error of {} scripts no failure, and a kNotOnLinux
// or kNotOnWindows in it keeps the row to the other system, even where the script makes no use of
// the error.
struct SaveCase {
    const char* name;
    SystemError error;             // the failure scripted, as each system gives it
    std::optional<FakeFile> file;  // what is under the name before the save
    // Runs once, before the save, and sets up what the fake does at later steps. It is handed the
    // error of the system under test.
    Script script;
    Outcome told;
    SaveStep stoppedAt;
    Route route;
    std::string after;  // what is under the name afterwards; "(none)" for nothing
    // Compared exactly, so a row that leaves it out claims that the save did not wait at all.
    std::chrono::milliseconds took = 0ms;  // by the fake's clock
};

// Runs one row on one system and compares everything the caller and the disk can show: error,
// step, route, contents, copies, locks and time.
void Check(const SaveCase& row, Rules rules) {
    FakeSaveSystem fake(rules);
    // An empty optional leaves nothing under the name, which sends the save down the path for a
    // new file.
    if (row.file) {
        fake.Put(kName, *row.file);
    }
    const std::error_code fault = row.error.On(rules);
    // Comes after Put, because a script may need the file to be there: the hard link row links
    // kName to a second name.
    row.script(fake, fault);

    const SaveResult result = CarefulSave(kName, kNew, fake);

    const std::error_code told = ToldError(row.told, fake, fault);
    EXPECT_EQ(result.error, told) << Told(result);
    // The reason is compared for failures alone; a row that saves makes no claim about its text.
    if (told) {
        EXPECT_EQ(result.Reason(), told.message());
    }
    EXPECT_EQ(result.step, row.stoppedAt) << Told(result);
    // Holds for the failing rows too: where a rewrite stops part way, the previous contents have
    // been put back.
    EXPECT_FALSE(result.previousMayBeDamaged);
    EXPECT_EQ(RouteTaken(fake), row.route);
    EXPECT_EQ(fake.Bytes(kName), row.after);
    // A copy that did not take the name is gone before the rewrite in place begins.
    EXPECT_EQ(fake.LiveCopies(), 0);
    // CopyRemoved counts copies that did not take the name. Where a rewrite came first and a later
    // round's copy was published, there is no such call and no order to check.
    if (fake.Calls(Step::CopyRemoved) > 0 && fake.Calls(Step::PrepareRewrite) > 0) {
        EXPECT_TRUE(fake.Before(Step::CopyRemoved, Step::PrepareRewrite));
    }
    EXPECT_EQ(fake.LocksHeld(), 0);
    EXPECT_EQ(fake.clock().Elapsed(), row.took);
}

// Failures of the copy fall into two groups. Lack of room, a refused identity or a file held
// against deletion lead on to the rewrite in place, while a device fault ends the save with the
// previous file untouched. Once the copy has the name, a failure is reported but the new contents
// stay.
const SaveCase kRouteCases[] = {
    {"OwnFileIsReplacedByACopy",
     {},
     File(kPrevious),
     NoScript,
     Outcome::Saved,
     SaveStep::None,
     Route::Copy,
     kNew},
    {"AnotherUsersFileIsRewrittenInPlace",
     {},
     AnotherUsers(kPrevious),
     NoScript,
     Outcome::Saved,
     SaveStep::None,
     Route::InPlace,
     kNew},
    {"HardLinkedFileIsRewrittenInPlace",
     {},
     File(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code&) { fake.Link(kName, "other name.txt"); },
     Outcome::Saved,
     SaveStep::None,
     Route::InPlace,
     kNew},
    {"ReadOnlyFileIsKept",
     {},
     ReadOnly(kPrevious),
     NoScript,
     Outcome::Refused,
     SaveStep::Open,
     Route::None,
     kPrevious},
    {"FolderIsRefused",
     {},
     Folder(),
     NoScript,
     Outcome::NotWritten,
     SaveStep::Open,
     Route::None,
     ""},
    {"DeviceIsWrittenTo",
     {},
     Stream(),
     NoScript,
     Outcome::Saved,
     SaveStep::None,
     Route::Stream,
     kNew},
    {"ReaderThatTakesNothingEndsTheSaveAtTheDeadline",
     {},
     Stream(),
     [](FakeSaveSystem& fake, const std::error_code&) {
         // An hour is far past the patience, so it is the deadline that ends the write. The row
         // therefore expects the clock to stand at exactly kSavePatience.
         fake.On(Step::WriteStream)
             .HeldUntil(1h)
             .Fail(make_error_code(SaveError::ReaderTakesNoMore));
     },
     Outcome::ReaderTakesNoMore,
     SaveStep::Write,
     Route::Stream,
     "",
     kSavePatience},
    {"ReaderLeavesHalfWay",
     {EPIPE, win::kBrokenPipe},
     Stream(),
     Fails(Step::WriteStream),
     Outcome::TheFailure,
     SaveStep::Write,
     Route::Stream,
     ""},
    // A write that takes nothing is a full disk on both systems, which sends the save in place.
    {"NoRoomForTheCopyIsRewrittenInPlace",
     {ENOSPC, win::kDiskFull},
     File(kPrevious),
     Fails(Step::CopyWrite),
     Outcome::Saved,
     SaveStep::None,
     Route::CopyThenInPlace,
     kNew},
    {"DeviceFaultOnTheCopyIsNotRewrittenInPlace",
     {EIO, win::kWriteFault},
     File(kPrevious),
     Fails(Step::CopyWrite),
     Outcome::TheFailure,
     SaveStep::Write,
     Route::Copy,
     kPrevious},
    {"NoRoomInEitherPlaceKeepsThePreviousFile",
     {ENOSPC, win::kDiskFull},
     File(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code& error) {
         fake.On(Step::CopyWrite).Fail(error);
         // Fails the write over the old bytes, which is the second call on Windows. There the
         // first call has already added the 26 bytes of kNew (48 long) that lie past the end of
         // kPrevious (22 long), so keeping the previous file also means cutting those off again.
         fake.On(Step::WriteAt, fake.rules() == Rules::Windows ? 2 : 1).Writes(4).Fail(error);
     },
     Outcome::TheFailure,
     SaveStep::Write,
     Route::CopyThenInPlace,
     kPrevious},
    {"CopyRefusedTheIdentityIsRewrittenInPlace",
     {EPERM, win::kAccessDenied},
     File(kPrevious),
     Fails(Step::GiveIdentity),
     Outcome::Saved,
     SaveStep::None,
     Route::CopyThenInPlace,
     kNew},
    // As Windows' MakeCopy answers where another program holds the file, sharing reading and
    // writing but not deleting, for the whole patience.
    {"FileHeldWithoutLeaveToDeleteIsRewrittenInPlace",
     {kNotOnLinux, win::kUnableToRemoveReplaced},
     File(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code& error) {
         // The wait for MakeCopy uses up the whole patience, yet the rewrite still goes through,
         // since nothing holds the lock and it needs no further waiting.
         fake.On(Step::MakeCopy).HeldUntil(1h).Fail(error);
     },
     Outcome::Saved,
     SaveStep::None,
     Route::InPlace,
     kNew,
     kSavePatience},
    {"FileHeldForAMomentIsReplacedByACopy",
     {kNotOnLinux, win::kUnableToRemoveReplaced},
     File(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code& error) {
         // The hold ends within the patience, so MakeCopy goes through at 300 ms and the error
         // given to Fail never reaches the save.
         fake.On(Step::MakeCopy).HeldUntil(300ms).Fail(error);
     },
     Outcome::Saved,
     SaveStep::None,
     Route::Copy,
     kNew,
     300ms},
    {"RewriteCannotOpenTheFile",
     {EACCES, win::kSharingViolation},
     AnotherUsers(kPrevious),
     Fails(Step::PrepareRewrite),
     Outcome::TheFailure,
     SaveStep::Open,
     Route::InPlace,
     kPrevious},
    // The copy has the name: no rewrite follows.
    {"FolderFlushFailsAfterTheCopyHasTheName",
     {EIO, kNotOnWindows},
     File(kPrevious),
     Fails(Step::FlushFolder),
     Outcome::TheFailure,
     SaveStep::FlushFolder,
     Route::Copy,
     kNew},
    {"NewFileIsMade",
     {},
     std::nullopt,
     NoScript,
     Outcome::Saved,
     SaveStep::None,
     Route::Copy,
     kNew},
    {"FolderOfANewFileIsGone",
     {ENOENT, win::kPathNotFound},
     std::nullopt,
     Fails(Step::PlaceOfNew),
     Outcome::TheFailure,
     SaveStep::Open,
     Route::None,
     "(none)"},
    {"OpenFails",
     {EMFILE, win::kTooManyOpenFiles},
     File(kPrevious),
     Fails(Step::Open),
     Outcome::TheFailure,
     SaveStep::Open,
     Route::None,
     kPrevious},
};

class CarefulSaveRouteTest : public testing::TestWithParam<RowOn<SaveCase>> {};

TEST_P(CarefulSaveRouteTest, TakesTheRouteThatKeepsTheFileAndSaysHowItEnded) {
    Check(GetParam().row, GetParam().rules);
}

// GoogleTest accepts just letters, digits and underscores in the name of a parameterized test and
// wants no two alike, so a row's name needs to be one word and unique in its table.
INSTANTIATE_TEST_SUITE_P(Files, CarefulSaveRouteTest,
                         testing::ValuesIn(testing_support::OnEachSystem(kRouteCases)),
                         [](const auto& test) { return NameOf(test.param); });

// Another program changes the file between two steps: the next round saves over what is there
// then, never over a file it has not looked at.
const SaveCase kRoundCases[] = {
    {"FileMadeMeanwhileIsSavedOver",
     {},
     std::nullopt,
     [](FakeSaveSystem& fake, const std::error_code&) {
         // First acts just before the step, after the save has found the name free. Publishing a
         // new file does not replace an existing one, so round one ends there and round two opens
         // kTheirs and replaces it. Bound to call 1, the change does not happen again in round
         // two.
         fake.On(Step::Publish, 1).First([](FakeSaveSystem& other) {
             other.Put(kName, File(kTheirs));
         });
     },
     Outcome::Saved,
     SaveStep::None,
     Route::Copy,
     kNew},
    {"ReadOnlyFileMadeMeanwhileIsKept",
     {},
     std::nullopt,
     [](FakeSaveSystem& fake, const std::error_code&) {
         // Round two stops at Open. The route is still Copy, because round one had written its
         // copy before the name turned out to be taken.
         fake.On(Step::Publish, 1).First([](FakeSaveSystem& other) {
             other.Put(kName, ReadOnly(kTheirs));
         });
     },
     Outcome::Refused,
     SaveStep::Open,
     Route::Copy,
     kTheirs},
    {"AnotherUsersFileMadeMeanwhileIsRewrittenInPlace",
     {},
     std::nullopt,
     [](FakeSaveSystem& fake, const std::error_code&) {
         // Round one's copy is given up and round two rewrites the file, so this row also reaches
         // Check's test that the copy is removed before the rewrite is prepared.
         fake.On(Step::Publish, 1).First([](FakeSaveSystem& other) {
             other.Put(kName, AnotherUsers(kTheirs));
         });
     },
     Outcome::Saved,
     SaveStep::None,
     Route::CopyThenInPlace,
     kNew},
    {"FileReplacedBeforeItsRewriteIsSavedOverNextRound",
     {},
     AnotherUsers(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code&) {
         // The file under the name is no longer the one that Open looked at, so round one writes
         // nothing to it. Round two opens the new file and rewrites that. Without the call number
         // the file would be swapped again in each round.
         fake.On(Step::PrepareRewrite, 1).First([](FakeSaveSystem& other) {
             other.Put(kName, AnotherUsers(kTheirs));
         });
     },
     Outcome::Saved,
     SaveStep::None,
     Route::InPlace,
     kNew},
    // Linux opens the name again for the rewrite and finds nothing there.
    {"FileDeletedBeforeItsRewriteIsNotSaved",
     {0, kNotOnWindows},
     AnotherUsers(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code&) {
         // The expected error is the fake's own for a missing file; the 0 in the row's error
         // merely lets it run on Linux.
         fake.On(Step::PrepareRewrite).First([](FakeSaveSystem& other) { other.Remove(kName); });
     },
     Outcome::NoSuchFile,
     SaveStep::Open,
     Route::InPlace,
     "(none)"},
    // Windows starts over, and makes it anew.
    {"FileDeletedBeforeItsRewriteIsMadeAnew",
     {kNotOnLinux, 0},
     AnotherUsers(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code&) {
         // Round two finds nothing under the name and makes the file by a copy. The rewrite was
         // tried first, although the route reads CopyThenInPlace.
         fake.On(Step::PrepareRewrite, 1).First([](FakeSaveSystem& other) { other.Remove(kName); });
     },
     Outcome::Saved,
     SaveStep::None,
     Route::CopyThenInPlace,
     kNew},
    {"FileDeletedDuringTheReplaceIsSavedUnderItsName",
     {},
     File(kPrevious),
     [](FakeSaveSystem& fake, const std::error_code&) {
         // Here the save is replacing a file it has seen, so the loss of that file does not fail
         // it: the copy still ends up under the name.
         fake.On(Step::Publish).First([](FakeSaveSystem& other) { other.Remove(kName); });
     },
     Outcome::Saved,
     SaveStep::None,
     Route::Copy,
     kNew},
};

class CarefulSaveRoundsTest : public testing::TestWithParam<RowOn<SaveCase>> {};

TEST_P(CarefulSaveRoundsTest, SavesOverWhatIsThereByThen) {
    Check(GetParam().row, GetParam().rules);
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, CarefulSaveRoundsTest,
                         testing::ValuesIn(testing_support::OnEachSystem(kRoundCases)),
                         [](const auto& test) { return NameOf(test.param); });

// Open fails once per round here, so its calls count the rounds. An unbound failure would go on
// for ever, and it is the limit of 100 that ends the save, with the last round's error. With calls
// 1 and 2 failing, the third round saves.
TEST(CarefulSaveRounds, StopsAfterAHundredRoundsAndEndsOneThatFindsTheFileSteady) {
    for (const Rules rules : {Rules::Linux, Rules::Windows}) {
        FakeSaveSystem always(rules);
        always.Put(kName, File(kPrevious));
        always.On(Step::Open).Fail(make_error_code(SaveError::KeepsBeingReplaced));
        EXPECT_EQ(CarefulSave(kName, kNew, always).error, SaveError::KeepsBeingReplaced);
        EXPECT_EQ(always.Calls(Step::Open), 100);

        FakeSaveSystem twice(rules);
        twice.Put(kName, File(kPrevious));
        for (const int call : {1, 2}) {
            twice.On(Step::Open, call).Fail(make_error_code(SaveError::KeepsBeingReplaced));
        }
        EXPECT_TRUE(CarefulSave(kName, kNew, twice).Saved());
        EXPECT_EQ(twice.Calls(Step::Open), 3);
    }
}

// The renamed file keeps the previous contents under its new name.
TEST(CarefulSaveRounds, FileRenamedDuringTheReplaceKeepsThePreviousContents) {
    for (const Rules rules : {Rules::Linux, Rules::Windows}) {
        FakeSaveSystem fake(rules);
        fake.Put(kName, File(kPrevious));
        // The previous file has moved away by the time the copy takes kName. This needs a test of
        // its own because Check looks at one name, and here both matter.
        fake.On(Step::Publish).First([](FakeSaveSystem& other) {
            other.Rename(kName, "renamed.txt");
        });
        const SaveResult result = CarefulSave(kName, kNew, fake);
        EXPECT_TRUE(result.Saved()) << Told(result);
        EXPECT_EQ(fake.Bytes(kName), kNew);
        EXPECT_EQ(fake.Bytes("renamed.txt"), kPrevious);
    }
}

// ----- One deadline for the whole save -----

TEST(CarefulSaveDeadline, EveryRoundAndStepWaitsForTheSameDeadline) {
    for (const Rules rules : {Rules::Linux, Rules::Windows}) {
        FakeSaveSystem fake(rules);
        // Moves the clock on during the first round, which is what makes the check below tell: a
        // deadline set anew by a later round would read 500 ms more than kSavePatience.
        fake.On(Step::Open, 1).HeldUntil(500ms);
        // Leads the save through three rounds: a new file's copy finds the name taken, the rewrite
        // of that file finds it replaced, and the third round replaces the last one by a copy.
        fake.On(Step::Publish, 1).First([](FakeSaveSystem& other) {
            other.Put(kName, AnotherUsers(kTheirs));
        });
        fake.On(Step::PrepareRewrite, 1).First([](FakeSaveSystem& other) {
            other.Put(kName, File(kTheirs));
        });
        EXPECT_TRUE(CarefulSave(kName, kNew, fake).Saved());
        // Without this, the loop would pass on an empty list.
        ASSERT_GE(fake.Deadlines().size(), 3u);
        for (const std::chrono::milliseconds deadline : fake.Deadlines()) {
            EXPECT_EQ(deadline, kSavePatience);
        }
    }
}

// A program that held the file for most of the patience leaves the rest of it to the lock.
TEST(CarefulSaveDeadline, AWaitAtOneStepShortensTheWaitAtTheNext) {
    // Both times count from the start of the save, not from the first try for the lock. Open takes
    // 1500 ms, so a lock free at 1900 ms is still reached, while one held until 2500 ms is past
    // the deadline. If the lock had a full patience of its own, starting at 1500 ms, the second
    // case would save as well.
    struct {
        std::chrono::milliseconds lockHeldUntil;
        bool saved;
    } const cases[] = {{1900ms, true}, {2500ms, false}};
    for (const auto& [lockHeldUntil, saved] : cases) {
        FakeSaveSystem fake(Rules::Windows);
        fake.Put(kName, AnotherUsers(kPrevious));
        fake.On(Step::Open).HeldUntil(1500ms).Fail(make_error_code(SaveError::OpenElsewhere));
        fake.On(Step::TryLock).HeldUntil(lockHeldUntil);

        const SaveResult result = CarefulSave(kName, kNew, fake);

        EXPECT_EQ(result.Saved(), saved) << Told(result);
        if (!saved) {
            // InUse comes from the lock, not the OpenElsewhere scripted for Open, which shows that
            // the file was opened before time ran out. The lock comes before any write, so the
            // contents are unchanged.
            EXPECT_EQ(result.error, SaveError::InUse);
            EXPECT_EQ(fake.Bytes(kName), kPrevious);
        }
        // An upper bound rather than Check's exact time: the wait for the lock may end slightly
        // past the deadline.
        EXPECT_LE(fake.clock().Elapsed(), kSavePatience + 5ms);
    }
}

}  // namespace
}  // namespace vellomir
