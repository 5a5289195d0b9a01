/*
 * Runs a save against a disk, a clock and a script held in memory, answering as Linux or as
 * Windows would. Open gives a target for a file that is there and PlaceOfNew a site for a name;
 * both make copies, and a published copy's file stands under its name. Names lead to shared file
 * nodes, so a target or copy keeps its own file after the name is removed or given to another. The
 * steps listed in Step go through Answer, which counts and logs the call, makes any scripted
 * change, moves the clock and picks the error. Targets, sites and copies refer to the fake, which
 * must outlive them.
 */
#include "FakeSaveSystem.h"

#include <cerrno>

#include "WindowsErrors.h"

namespace vellomir::testing_support {

namespace fs = std::filesystem;
using save_system::Deadline;

const char* NameOf(Step step) {
    // There is no default case, so a compiler that checks switches over enums can point out a Step
    // added without a name here.
    switch (step) {
        case Step::Open:
            return "Open";
        case Step::PlaceOfNew:
            return "PlaceOfNew";
        case Step::PrepareRewrite:
            return "PrepareRewrite";
        case Step::WriteStream:
            return "WriteStream";
        case Step::MakeCopy:
            return "MakeCopy";
        case Step::GiveIdentity:
            return "GiveIdentity";
        case Step::RemoveLeftovers:
            return "RemoveLeftovers";
        case Step::FlushFolder:
            return "FlushFolder";
        case Step::CopyWrite:
            return "CopyWrite";
        case Step::CopyFlush:
            return "CopyFlush";
        case Step::Publish:
            return "Publish";
        case Step::CopyRemoved:
            return "CopyRemoved";
        case Step::TryLock:
            return "TryLock";
        case Step::Unlock:
            return "Unlock";
        case Step::Inspect:
            return "Inspect";
        case Step::ReadHead:
            return "ReadHead";
        case Step::WriteAt:
            return "WriteAt";
        case Step::Reserve:
            return "Reserve";
        case Step::SetSize:
            return "SetSize";
        case Step::Flush:
            return "Flush";
        case Step::KeepPrivileges:
            return "KeepPrivileges";
    }
    return "?";
}

// A new file for `name`: beside it until published, or under the name itself from the start.
class FakeCopy final : public save_system::Copy {
public:
    // A null `underItsName` means that the copy gets a file of its own, which no name leads to
    // until Publish. Otherwise the copy shares the node already on the disk, and what it writes
    // shows under the name at once.
    FakeCopy(FakeSaveSystem& fake, std::string name, FakeSaveSystem::Node underItsName)
        : fake_(fake), name_(std::move(name)), node_(std::move(underItsName)) {
        ++fake_.liveCopies_;
        underItsName_ = node_ != nullptr;
        if (!node_) {
            node_ = std::make_shared<FakeFile>();
        }
    }
    // Counts the copy out of liveCopies_ unless Publish has done so; a failed Publish leaves
    // published_ false, so such a copy is still counted out here, once.
    ~FakeCopy() override {
        if (published_) {
            return;
        }
        fake_.Answer(Step::CopyRemoved, std::nullopt);
        --fake_.liveCopies_;
        // The name is taken away only while it still leads to this copy's file. If a scripted
        // change has put another file there, that file stays.
        if (underItsName_ && fake_.NodeOf(name_) == node_) {
            fake_.Remove(name_);
        }
    }

    std::error_code Write(std::string_view bytes) override {
        std::optional<std::size_t> writes;
        const std::error_code error = fake_.Answer(Step::CopyWrite, std::nullopt, &writes);
        const std::size_t reached = error ? writes.value_or(0) : bytes.size();
        // Each call replaces the contents rather than adding to them. With a scripted error after
        // 3 bytes, "abcdef" leaves "abc"; an error with no byte count leaves the file empty, and
        // without an error everything arrives.
        node_->bytes = std::string(bytes.substr(0, std::min(reached, bytes.size())));
        return error;
    }
    std::error_code Flush() override { return fake_.Answer(Step::CopyFlush, std::nullopt); }

    SaveResult Publish(bool replace, Deadline deadline) override {
        fake_.deadlines_.push_back(fake_.clock_.Since(deadline));
        if (const std::error_code error = fake_.Answer(Step::Publish, deadline)) {
            return Failed(SaveStep::Publish, error);
        }
        // A copy made under its own name has nothing to move, so `replace` matters only for one
        // made beside it. The name is looked up after Answer, so a file that a scripted change
        // puts there makes a publish without `replace` fail.
        if (!underItsName_) {
            if (!replace && fake_.NodeOf(name_)) {
                return Failed(SaveStep::Publish, std::make_error_code(std::errc::file_exists));
            }
            fake_.Name(name_, node_);
        }
        published_ = true;
        --fake_.liveCopies_;
        return {};
    }

    FakeFile& file() { return *node_; }

private:
    FakeSaveSystem& fake_;
    std::string name_;
    FakeSaveSystem::Node node_;
    bool underItsName_ = false;
    bool published_ = false;
};

// Where copies of `name` are made; `identity` is the file they take the place of, if any.
class FakePlace : public save_system::CopySite {
public:
    FakePlace(FakeSaveSystem& fake, std::string name, std::optional<Deadline> deadline)
        : fake_(fake), name_(std::move(name)), deadline_(deadline) {}

    std::error_code MakeCopy(bool besideTheName,
                             std::unique_ptr<save_system::Copy>& copy) override {
        if (const std::error_code error = fake_.Answer(Step::MakeCopy, deadline_)) {
            return error;
        }
        FakeSaveSystem::Node underItsName;
        if (!besideTheName) {
            // Looked up after Answer, so a file that another program is scripted to make first is
            // found here and the copy is refused.
            if (fake_.NodeOf(name_)) {
                return fake_.rules() == Rules::Linux
                           ? std::error_code(EEXIST, std::generic_category())
                           : WindowsCode(windows_error::kFileExists);
            }
            underItsName = std::make_shared<FakeFile>();
            // The name and the copy get the same node; with separate ones, bytes written to the
            // copy would never appear under the name.
            fake_.Name(name_, underItsName);
        }
        copy = std::make_unique<FakeCopy>(fake_, name_, std::move(underItsName));
        return {};
    }
    // Takes effect only where identity_ is set, which the site of an opened file does; for a new
    // name only the scripted answer counts. `copy` must be a FakeCopy, as the cast does not check.
    std::error_code GiveIdentity(save_system::Copy& copy) override {
        const std::error_code error = fake_.Answer(Step::GiveIdentity, std::nullopt);
        if (!error && identity_) {
            FakeFile& made = static_cast<FakeCopy&>(copy).file();
            made.facts = identity_->facts;
            // The original may have hard links, but the copy is a separate file that those other
            // names do not lead to.
            made.facts.severalNames = false;
        }
        return error;
    }
    void RemoveLeftovers() override { fake_.Answer(Step::RemoveLeftovers, std::nullopt); }
    std::error_code FlushFolder() override { return fake_.Answer(Step::FlushFolder, std::nullopt); }

protected:
    FakeSaveSystem& fake_;
    std::string name_;
    std::optional<Deadline> deadline_;
    FakeSaveSystem::Node identity_;
};

// The file that `name` led to when it was opened, whatever names it has since.
class FakeTarget final : public save_system::Target {
public:
    // place_ is declared before node_ and so is built first: it copies `node` before node_ moves
    // from it. With the members the other way round, the site would get a null identity.
    FakeTarget(FakeSaveSystem& fake, std::string name, FakeSaveSystem::Node node, Deadline deadline)
        : place_(fake, std::move(name), deadline, node), node_(std::move(node)) {}

    const SaveFacts& Facts() const override { return node_->facts; }

    // Reads the file's facts without using the script or the log. Only Windows tells a folder from
    // other things that are not files, and a regular file gets that system's access-denied error.
    std::error_code Refusal() const override {
        const bool windows = fake().rules() == Rules::Windows;
        if (node_->facts.kind == SaveFacts::Kind::Other) {
            return make_error_code(windows && node_->folder ? SaveError::Folder
                                                            : SaveError::NotAFile);
        }
        return fake().AccessDenied();
    }

    SaveResult WriteStream(std::string_view bytes, Deadline deadline) override {
        fake().deadlines_.push_back(fake().clock_.Since(deadline));
        if (const std::error_code error = fake().Answer(Step::WriteStream, deadline)) {
            return Failed(SaveStep::Write, error);
        }
        // Adds to the end, unlike FakeCopy::Write. On an error nothing has been added, since the
        // step returns before this.
        node_->bytes += bytes;
        return {};
    }

    // Checks that the name still leads to the file that was opened. The wait is bounded by the
    // deadline given to Open, which the site keeps. A different file under the name gives
    // KeepsBeingReplaced on both systems.
    SaveResult PrepareRewrite() override {
        if (const std::error_code error = fake().Answer(Step::PrepareRewrite, place_.deadline())) {
            return Failed(SaveStep::Open, error);
        }
        const FakeSaveSystem::Node now = fake().NodeOf(place_.name());
        if (now == node_) {
            return {};
        }
        // Gone from its name: Linux finds nothing there to open; Windows starts over, and makes
        // the file anew.
        if (!now && fake().rules() == Rules::Linux) {
            return Failed(SaveStep::Open, fake().NoSuchFile());
        }
        return Failed(SaveStep::Open, SaveError::KeepsBeingReplaced);
    }

    // ----- CopySite -----

    std::error_code MakeCopy(bool besideTheName,
                             std::unique_ptr<save_system::Copy>& copy) override {
        return place_.MakeCopy(besideTheName, copy);
    }
    std::error_code GiveIdentity(save_system::Copy& copy) override {
        return place_.GiveIdentity(copy);
    }
    void RemoveLeftovers() override { place_.RemoveLeftovers(); }
    std::error_code FlushFolder() override { return place_.FlushFolder(); }

    // ----- RewritableFile -----

    std::error_code TryLock() override {
        const std::error_code error = Answer(Step::TryLock);
        // Only a successful TryLock counts, so each one needs its own Unlock for LocksHeld to come
        // back to 0.
        fake().locksHeld_ += error ? 0 : 1;
        return error;
    }
    void Unlock() override {
        Answer(Step::Unlock);
        --fake().locksHeld_;
    }
    std::error_code Inspect(std::uint64_t& size) override {
        size = node_->bytes.size();
        return Answer(Step::Inspect);
    }
    std::error_code ReadHead(std::uint64_t length, std::string& bytes) override {
        if (const std::error_code error = Answer(Step::ReadHead)) {
            return error;
        }
        // A `length` beyond the end gives the bytes there are, and an empty file gives an empty
        // string.
        bytes = node_->bytes.substr(0, static_cast<std::size_t>(length));
        return {};
    }
    std::error_code WriteAt(std::uint64_t offset, std::string_view bytes,
                            std::size_t& written) override {
        std::optional<std::size_t> writes;
        const std::error_code error = fake().Answer(Step::WriteAt, std::nullopt, &writes);
        // A scripted error can still let some bytes through, and `written` tells the caller how
        // many. The outer limit keeps a script from claiming more than was offered.
        written = std::min(error ? writes.value_or(0) : bytes.size(), bytes.size());
        std::string& file = node_->bytes;
        const auto at = static_cast<std::size_t>(offset);
        // Writing past the end fills the gap with zero bytes. For a 4-byte file, 3 bytes at offset
        // 6 make it 9 long, with zeros at 4 and 5. Growing first also keeps replace within the
        // string, which would throw for a start past its end.
        if (file.size() < at + written) {
            file.resize(at + written, '\0');
        }
        file.replace(at, written, bytes.substr(0, written));
        return error;
    }
    std::error_code Reserve(std::uint64_t) override {
        if (const std::error_code error = Answer(Step::Reserve)) {
            return error;
        }
        // On Linux this succeeds without changing the size or the bytes; on Windows it reports
        // that it is not supported even with nothing scripted.
        return fake().rules() == Rules::Windows
                   ? std::make_error_code(std::errc::operation_not_supported)
                   : std::error_code();
    }
    std::error_code SetSize(std::uint64_t size) override {
        if (const std::error_code error = Answer(Step::SetSize)) {
            return error;
        }
        node_->bytes.resize(static_cast<std::size_t>(size), '\0');
        return {};
    }
    std::error_code Flush() override { return Answer(Step::Flush); }
    std::error_code KeepPrivileges() override { return Answer(Step::KeepPrivileges); }

private:
    // The site of a file that is there: its copies take this file's identity.
    class Place final : public FakePlace {
    public:
        Place(FakeSaveSystem& fake, std::string name, Deadline deadline,
              FakeSaveSystem::Node identity)
            : FakePlace(fake, std::move(name), deadline) {
            identity_ = std::move(identity);
        }
        FakeSaveSystem& fake() const { return fake_; }
        const std::string& name() const { return name_; }
        std::optional<Deadline> deadline() const { return deadline_; }
    };

    FakeSaveSystem& fake() const { return place_.fake(); }
    std::error_code Answer(Step step) { return fake().Answer(step, std::nullopt); }

    Place place_;
    FakeSaveSystem::Node node_;
};

// ----- The disk -----

void FakeSaveSystem::Put(const std::string& name, FakeFile file) {
    // Makes a new node instead of changing the old one, so open targets and other hard links keep
    // the earlier contents.
    names_[name] = std::make_shared<FakeFile>(std::move(file));
}

void FakeSaveSystem::Link(const std::string& from, const std::string& to) {
    // The facts belong to the shared node, so both names, and a target already open on the file,
    // see the change. `from` must exist, or at() throws.
    names_.at(from)->facts.severalNames = true;
    names_[to] = names_.at(from);
}

void FakeSaveSystem::Remove(const std::string& name) {
    names_.erase(name);
}

void FakeSaveSystem::Rename(const std::string& from, const std::string& to) {
    // The right side is evaluated first, so a missing `from` throws before `to` is added. A file
    // that had the name `to` loses it, but lives on while a target or copy holds it.
    names_[to] = names_.at(from);
    names_.erase(from);
}

const FakeFile* FakeSaveSystem::Find(const std::string& name) const {
    const Node node = NodeOf(name);
    // The pointer does not own the file: it is good only while a name, target or copy still holds
    // the node.
    return node.get();
}

std::string FakeSaveSystem::Bytes(const std::string& name) const {
    const FakeFile* file = Find(name);
    return file != nullptr ? file->bytes : "(none)";
}

FakeSaveSystem::Node FakeSaveSystem::NodeOf(const std::string& name) const {
    const auto found = names_.find(name);
    return found != names_.end() ? found->second : nullptr;
}

// ----- The script -----

int FakeSaveSystem::Calls(Step step) const {
    const auto found = calls_.find(step);
    return found != calls_.end() ? found->second : 0;
}

bool FakeSaveSystem::Before(Step first, Step then) const {
    // Whichever of the two comes first in the log decides. `first` without any `then` gives true;
    // neither of them, or the same step for both, gives false.
    for (const Step step : log_) {
        if (step == then) {
            return false;
        }
        if (step == first) {
            return true;
        }
    }
    return false;
}

std::error_code FakeSaveSystem::NoSuchFile() const {
    return rules_ == Rules::Linux ? std::error_code(ENOENT, std::generic_category())
                                  : WindowsCode(windows_error::kFileNotFound);
}

std::error_code FakeSaveSystem::AccessDenied() const {
    return rules_ == Rules::Linux ? std::error_code(EACCES, std::generic_category())
                                  : WindowsCode(windows_error::kAccessDenied);
}

std::error_code FakeSaveSystem::Answer(Step step, std::optional<Deadline> deadline,
                                       std::optional<std::size_t>* writes) {
    // Counted before the lookup, so the first call is number 1 and 0 stays free for the act of
    // every call. With acts for 0 and 2, calls 1 and 3 use the first and call 2 only its own.
    const int call = ++calls_[step];
    log_.push_back(step);
    auto found = acts_.find({step, call});
    if (found == acts_.end()) {
        found = acts_.find({step, 0});
    }
    if (found == acts_.end()) {
        return {};
    }
    const Act& act = found->second;
    if (act.first) {
        // The change may script further steps through On: a std::map keeps its elements in place
        // on insertion, so `act` stays valid.
        act.first(*this);
    }
    if (writes != nullptr) {
        *writes = act.writes;
    }
    if (!act.heldUntil) {
        return act.error;
    }
    const bool held = clock_.Elapsed() < *act.heldUntil;
    // A lock is tried, not waited for: the clock stays where it is, and the caller has to let time
    // pass before another try can succeed. The act's own error is not used here.
    if (step == Step::TryLock) {
        return held ? std::make_error_code(std::errc::resource_unavailable_try_again)
                    : std::error_code();
    }
    if (deadline) {
        if (!held) {
            return {};
        }
        const std::chrono::milliseconds limit = clock_.Since(*deadline);
        // With a hold until 5000 ms and a deadline at 2000, the clock goes to 2000 and the step
        // ends with the act's error. A hold until 1500, or until exactly 2000, ends in time, and
        // the step succeeds even if an error is scripted.
        if (*act.heldUntil > limit) {
            clock_.AdvanceTo(limit);
            return act.error;
        }
        clock_.AdvanceTo(*act.heldUntil);
        return {};
    }
    // Without a deadline the step simply takes until then and ends with the act's error, if it has
    // one. AdvanceTo never turns the clock back, so a time already past costs nothing.
    clock_.AdvanceTo(*act.heldUntil);
    return act.error;
}

// ----- save_system::System -----

std::unique_ptr<save_system::Target> FakeSaveSystem::Open(const fs::path& path, Deadline deadline,
                                                          SaveResult& failure) {
    deadlines_.push_back(clock_.Since(deadline));
    if (const std::error_code error = Answer(Step::Open, deadline)) {
        failure = Failed(SaveStep::Open, error);
        return nullptr;
    }
    // Looked up after Answer, so a file removed or replaced by the scripted change is seen as
    // such. Names are compared as plain strings, so two spellings of one path are two files.
    Node node = NodeOf(path.string());
    if (!node) {
        failure = Failed(SaveStep::Open, NoSuchFile());
        return nullptr;
    }
    return std::make_unique<FakeTarget>(*this, path.string(), std::move(node), deadline);
}

std::unique_ptr<save_system::CopySite> FakeSaveSystem::PlaceOfNew(const fs::path& path,
                                                                  SaveResult& failure) {
    if (const std::error_code error = Answer(Step::PlaceOfNew, std::nullopt)) {
        failure = Failed(SaveStep::Open, error);
        return nullptr;
    }
    // Whether the name is free is not checked here but by MakeCopy and Publish. With no deadline,
    // a held MakeCopy on this site takes the time instead of giving up.
    return std::make_unique<FakePlace>(*this, path.string(), std::nullopt);
}

// Call it only where HappensOn is true: the kNotOnLinux and kNotOnWindows marks are not singled
// out here and would become error codes.
std::error_code SystemError::On(Rules rules) const {
    if (rules == Rules::Linux) {
        return onLinux != 0 ? std::error_code(onLinux, std::generic_category()) : std::error_code();
    }
    return onWindows != 0 ? WindowsCode(onWindows) : std::error_code();
}

Script Fails(Step step, int call) {
    // The step and call are captured by value, as the script runs after Fails has returned. On
    // gives back an act that is already there, so a hold or change set earlier is kept.
    return [step, call](FakeSaveSystem& fake, const std::error_code& error) {
        fake.On(step, call).Fail(error);
    };
}

void NoScript(FakeSaveSystem&, const std::error_code&) {}

std::string Told(const SaveResult& result) {
    if (result.Saved()) {
        return "saved";
    }
    return std::string(StepName(result.step)) + ": " + result.Reason() +
           (result.previousMayBeDamaged ? " (the previous contents may be damaged)" : "");
}

}  // namespace vellomir::testing_support
