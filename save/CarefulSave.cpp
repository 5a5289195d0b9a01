#include "save/CarefulSave.h"

#include <memory>

#include "save/SaveRoute.h"
#include "save/SaveSystem.h"

namespace vellomir {

namespace fs = std::filesystem;
using Facts = SaveFacts;

SaveResult CarefulSave(const fs::path& path, std::string_view bytes) {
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
                return target->WriteStream(bytes);
            case SaveRoute::Copy: {
                SaveResult copied = target->ReplaceByCopy(bytes);
                if (copied.error == SaveError::KeepsBeingReplaced) {
                    continue;
                }
                if (!CopyFailureLeavesInPlace(copied)) {
                    return copied;
                }
                return target->RewriteInPlace(bytes);
            }
            case SaveRoute::InPlace:
                return target->RewriteInPlace(bytes);
        }
    }
    return replaced;
}

}  // namespace vellomir
