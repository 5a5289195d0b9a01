#include "save/CarefulSave.h"

#include <chrono>
#include <memory>

#include "save/SaveRoute.h"
#include "save/SaveSystem.h"

namespace vellomir {

namespace fs = std::filesystem;
using Facts = SaveFacts;

namespace {

SaveResult InPlace(save_system::Target& target, std::string_view bytes,
                   save_system::Deadline deadline) {
    if (SaveResult ready = target.PrepareRewrite(); !ready.Saved()) {
        return ready;
    }
    return RewriteInPlace(target, bytes, deadline);
}

}  // namespace

SaveResult CarefulSave(const fs::path& path, std::string_view bytes) {
    const save_system::Deadline deadline =
        std::chrono::steady_clock::now() + save_system::kPatience;
    const SaveResult replaced{SaveError::KeepsBeingReplaced, SaveStep::Open};
    // A file that another program creates or replaces between two steps is saved over on the
    // next round.
    for (int round = 0; round < 100; ++round) {
        SaveResult failure;
        const std::unique_ptr<save_system::Target> target = save_system::Open(path, failure);
        if (!target) {
            if (failure.error != std::errc::no_such_file_or_directory) {
                if (failure.error == SaveError::KeepsBeingReplaced) {
                    continue;
                }
                return failure;
            }
            SaveResult made = save_system::CreateNew(path, bytes);
            if (made.error == std::errc::file_exists) {
                continue;
            }
            return made;
        }
        const Facts& facts = target->GetFacts();
        switch (ChooseRoute(facts)) {
            case SaveRoute::Refuse:
                return Failed(target->Refusal(), SaveStep::Open);
            case SaveRoute::Stream:
                return target->WriteStream(bytes, deadline);
            case SaveRoute::Copy: {
                SaveResult copied = target->ReplaceByCopy(bytes);
                if (copied.error == SaveError::KeepsBeingReplaced) {
                    continue;
                }
                if (!CopyFailureLeavesInPlace(copied)) {
                    return copied;
                }
                break;
            }
            case SaveRoute::InPlace:
                break;
        }
        SaveResult rewritten = InPlace(*target, bytes, deadline);
        if (rewritten.error != SaveError::KeepsBeingReplaced) {
            return rewritten;
        }
    }
    return replaced;
}

}  // namespace vellomir
