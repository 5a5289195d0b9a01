// The save's system calls (save/SaveSystem.h) in memory, as Ninja's VirtualFileSystem is its
// disk: files under names, a clock of the fake's own, and a script of what each step does on
// which call: its work, an error, a wait for another program that holds it (for seconds that
// pass in no time), or first a change that another program makes to the files. It answers by
// the rules of Linux or of Windows, with the errors that the real implementations give, and logs
// every call, so that a test reads what the save did and what its caller was told.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "save/SaveClock.h"
#include "save/SaveSystem.h"

namespace vellomir::testing_support {

// Whose rules the fake answers by: Windows takes no room ahead for a rewrite, flushes no folder,
// gives nothing back after a write, and words a refusal and a missing file as Windows does.
enum class Rules { Linux, Windows };

// Each call of the seam. CopyRemoved is a copy destroyed before it was published, which cannot
// fail.
enum class Step {
    Open,
    PlaceOfNew,
    PrepareRewrite,
    WriteStream,
    MakeCopy,
    GiveIdentity,
    RemoveLeftovers,
    FlushFolder,
    CopyWrite,
    CopyFlush,
    Publish,
    CopyRemoved,
    TryLock,
    Unlock,
    Inspect,
    ReadHead,
    WriteAt,
    Reserve,
    SetSize,
    Flush,
    KeepPrivileges,
};

const char* NameOf(Step step);

// A file of the fake disk.
struct FakeFile {
    std::string bytes;
    SaveFacts facts{SaveFacts::Kind::Regular, false, false, true};
    bool folder = false;  // with facts.kind Other: a folder where the file should be
};

class FakeSaveSystem;

// What a step does on the calls it is scripted for.
struct Act {
    // What another program does to the files just before the step.
    std::function<void(FakeSaveSystem&)> first;
    // Another program holds the step up until this long after the save began. TryLock says the
    // lock is taken until then. A step that waits for other programs (Open, PrepareRewrite,
    // MakeCopy beside an opened file, Publish, WriteStream) waits until then and does its work, or
    // until the deadline and fails with `error`. Any other step takes that long.
    std::optional<std::chrono::milliseconds> heldUntil;
    // The step fails with it (for a waiting step that is held: only at the deadline).
    std::error_code error;
    // CopyWrite and WriteAt: the bytes that reach the file before the error.
    std::optional<std::size_t> writes;

    Act& First(std::function<void(FakeSaveSystem&)> change) {
        first = std::move(change);
        return *this;
    }
    Act& HeldUntil(std::chrono::milliseconds at) {
        heldUntil = at;
        return *this;
    }
    Act& Fail(std::error_code failure) {
        error = failure;
        return *this;
    }
    Act& Writes(std::size_t bytes) {
        writes = bytes;
        return *this;
    }
};

class FakeClock final : public SaveClock {
public:
    TimePoint Now() override { return start_ + elapsed_; }
    void Pause(std::chrono::milliseconds pause) override { elapsed_ += pause; }

    std::chrono::milliseconds Elapsed() const { return elapsed_; }
    void AdvanceTo(std::chrono::milliseconds at) { elapsed_ = std::max(elapsed_, at); }
    std::chrono::milliseconds Since(TimePoint at) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - start_);
    }

private:
    TimePoint start_ = TimePoint{} + std::chrono::hours(1);
    std::chrono::milliseconds elapsed_{0};
};

class FakeSaveSystem final : public save_system::System {
public:
    explicit FakeSaveSystem(Rules rules) : rules_(rules) {}

    Rules rules() const { return rules_; }

    // ----- The disk -----

    // Puts `file` under `name`, a file of its own (replacing whatever had the name).
    void Put(const std::string& name, FakeFile file);
    // Gives the file of `from` the name `to` too, as a hard link does.
    void Link(const std::string& from, const std::string& to);
    void Remove(const std::string& name);
    void Rename(const std::string& from, const std::string& to);
    // The file under `name`, null where there is none.
    const FakeFile* Find(const std::string& name) const;
    // The bytes under `name`, or "(none)".
    std::string Bytes(const std::string& name) const;
    // The copies made and neither published nor removed yet.
    int LiveCopies() const { return liveCopies_; }
    // The locks taken by TryLock and not let go.
    int LocksHeld() const { return locksHeld_; }

    // ----- The script -----

    // What `step` does on its `call`th call (the first is 1), or on every call where `call` is 0
    // and no act is given for that call.
    Act& On(Step step, int call = 0) { return acts_[{step, call}]; }
    // The steps in the order they were called.
    const std::vector<Step>& Log() const { return log_; }
    int Calls(Step step) const;
    // Whether `first` was called before `then` was (each at its first call).
    bool Before(Step first, Step then) const;
    // The deadlines that Open, WriteStream and Publish were given, after the save's start.
    const std::vector<std::chrono::milliseconds>& Deadlines() const { return deadlines_; }

    // The system's error for a condition, as its real implementation gives it.
    std::error_code NoSuchFile() const;
    std::error_code AccessDenied() const;

    FakeClock& clock() { return clock_; }

    // ----- save_system::System -----

    std::unique_ptr<save_system::Target> Open(const std::filesystem::path& path,
                                              save_system::Deadline deadline,
                                              SaveResult& failure) override;
    std::unique_ptr<save_system::CopySite> PlaceOfNew(const std::filesystem::path& path,
                                                      SaveResult& failure) override;
    SaveClock& Clock() override { return clock_; }

private:
    friend class FakeTarget;
    friend class FakePlace;
    friend class FakeCopy;

    // A file, under as many names as it has (none once removed while still open).
    using Node = std::shared_ptr<FakeFile>;

    // Logs the call, runs its act and says how it ends; `writes` gets the act's bytes.
    std::error_code Answer(Step step, std::optional<save_system::Deadline> deadline,
                           std::optional<std::size_t>* writes = nullptr);
    Node NodeOf(const std::string& name) const;
    void Name(const std::string& name, Node node) { names_[name] = std::move(node); }

    Rules rules_;
    FakeClock clock_;
    std::map<std::string, Node> names_;
    std::map<std::pair<Step, int>, Act> acts_;
    std::map<Step, int> calls_;
    std::vector<Step> log_;
    std::vector<std::chrono::milliseconds> deadlines_;
    int liveCopies_ = 0;
    int locksHeld_ = 0;
};

// What a test row does to the fake before the save, given the row's failure as the fake's
// system gives it; Fails scripts that failure for `step` (on its `call`th call, or every call).
using Script = std::function<void(FakeSaveSystem&, const std::error_code&)>;
Script Fails(Step step, int call = 0);
void NoScript(FakeSaveSystem&, const std::error_code&);

// What a save told its caller, in one line for a test's message.
std::string Told(const SaveResult& result);

// One failure as each system's real implementation gives it: an errno on Linux, a Windows error
// code on Windows; 0 for none, kNotOnLinux or kNotOnWindows where it does not happen there.
struct SystemError {
    static constexpr int kNotOnLinux = -1;
    static constexpr unsigned long kNotOnWindows = ~0UL;
    int onLinux = 0;
    unsigned long onWindows = 0;

    bool HappensOn(Rules rules) const {
        return rules == Rules::Linux ? onLinux != kNotOnLinux : onWindows != kNotOnWindows;
    }
    std::error_code On(Rules rules) const;
};

// A row of a test table on one system.
template <typename Row>
struct RowOn {
    Row row;
    Rules rules;
};

// Each row of `rows` on each system that its `error` happens on, for INSTANTIATE_TEST_SUITE_P.
template <typename Row, std::size_t size>
std::vector<RowOn<Row>> OnEachSystem(const Row (&rows)[size]) {
    std::vector<RowOn<Row>> on;
    for (const Rules rules : {Rules::Linux, Rules::Windows}) {
        for (const Row& row : rows) {
            if (row.error.HappensOn(rules)) {
                on.push_back({row, rules});
            }
        }
    }
    return on;
}

// "<row>OnLinux", "<row>OnWindows": the test's name, and how GoogleTest prints the row.
template <typename Row>
std::string NameOf(const RowOn<Row>& on) {
    return std::string(on.row.name) + (on.rules == Rules::Linux ? "OnLinux" : "OnWindows");
}
template <typename Row>
void PrintTo(const RowOn<Row>& on, std::ostream* out) {
    *out << NameOf(on);
}

}  // namespace vellomir::testing_support
