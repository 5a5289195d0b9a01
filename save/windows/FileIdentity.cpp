/*
 * Tells files apart, checks ownership and links, and carries a file's attributes and creation time
 * over to a copy. The functions share no state, and the handles passed in stay open for the
 * caller. In the two yes-or-no checks a failed query reads as "no", while GiveIdentity returns it
 * as an error code.
 */
#include "save/windows/FileIdentity.h"

// After windows.h, which it needs.
#include <aclapi.h>

#include <vector>

namespace vellomir::save_windows {
namespace {

// What a copy takes of the attributes of the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber, information.nFileIndexHigh,
            information.nFileIndexLow};
}

bool OwnedBySaver(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // `owner` points into `descriptor`, so the descriptor must outlive the last EqualSid below.
    // The handle needs READ_CONTROL access.
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool same = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        // The owner a new file gets, and the user: an administrator's files may have either.
        for (const TOKEN_INFORMATION_CLASS kind : {TokenOwner, TokenUser}) {
            // The first call only asks for the size; if that stays 0, this kind is skipped.
            DWORD size = 0;
            ::GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<unsigned char> buffer(size);
            if (size > 0 && ::GetTokenInformation(token, kind, buffer.data(), size, &size)) {
                const PSID sid = kind == TokenOwner
                                     ? reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner
                                     : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
                same = same || ::EqualSid(owner, sid);
            }
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return same;
}

bool IsLink(const std::filesystem::path& path) {
    // These are the attributes of the name itself, not of a link's target. INVALID_FILE_ATTRIBUTES
    // has every bit set, so without the first test a missing file would pass for a link.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::error_code GiveIdentity(HANDLE file, HANDLE copy) {
    FILE_BASIC_INFO old{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &old, sizeof old)) {
        return LastError();
    }
    FILE_BASIC_INFO identity{};  // the times left at zero stay as they are
    identity.CreationTime = old.CreationTime;
    // Zero would mean "leave the attributes alone", hence NORMAL when nothing is kept: hidden plus
    // read-only (0x3) gives 0x2, read-only alone (0x1) gives 0x80.
    identity.FileAttributes = (old.FileAttributes & kKeptAttributes) != 0
                                  ? old.FileAttributes & kKeptAttributes
                                  : FILE_ATTRIBUTE_NORMAL;
    return Done(::SetFileInformationByHandle(copy, FileBasicInfo, &identity, sizeof identity));
}

}  // namespace vellomir::save_windows
