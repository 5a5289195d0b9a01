// window_facts: what Windows itself says about the program's windows, for wine-check.sh, and
// about the installer's shortcut and the user's folders, for msi-check.sh.
//   window_facts windows TITLE   one line for each top-level window of that title: its frame
//                                styles, its owner, whether it gets a task-bar button, and its
//                                client area on the screen
//   window_facts clipboard       the text on the clipboard, as UTF-8
//   window_facts message CODE    the system's words for the Windows error CODE, as UTF-8
//   window_facts shortcut FILE   what the shell link FILE (a .lnk) holds, a NAME=value a line:
//                                target, arguments, start-in, icon (file,index), comment
//   window_facts folder NAME     the path of the user's folder NAME: documents, programs (the
//                                Start menu's), local-app-data
#include "ToolText.h"  // first: it brings <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vellomir::tool::Utf8;
using vellomir::tool::Wide;
using vellomir::tool::WindowsTitled;

int Flag(LONG_PTR styles, LONG_PTR flag) {
    return (styles & flag) == flag ? 1 : 0;
}

// The rule by which the task bar shows a button: a visible window that is no tool window and
// either has no owner or asks for a button with WS_EX_APPWINDOW.
void PrintWindow(HWND window) {
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR extended = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    const HWND owner = ::GetWindow(window, GW_OWNER);
    const char* ownedBy = owner == nullptr                ? "none"
                          : ::IsWindowVisible(owner) != 0 ? "visible"
                                                          : "hidden";
    const bool visible = ::IsWindowVisible(window) != 0;
    const bool tool = (extended & WS_EX_TOOLWINDOW) != 0;
    const bool taskbar =
        visible && !tool && (owner == nullptr || (extended & WS_EX_APPWINDOW) != 0);
    RECT client{};
    ::GetClientRect(window, &client);
    POINT corner{0, 0};
    ::ClientToScreen(window, &corner);
    std::printf(
        "caption=%d sizing=%d minimize=%d maximize=%d sysmenu=%d tool=%d appwindow=%d "
        "visible=%d owner=%s taskbar=%d modalframe=%d client=%ld,%ld,%ldx%ld\n",
        Flag(style, WS_CAPTION), Flag(style, WS_THICKFRAME), Flag(style, WS_MINIMIZEBOX),
        Flag(style, WS_MAXIMIZEBOX), Flag(style, WS_SYSMENU), tool ? 1 : 0,
        Flag(extended, WS_EX_APPWINDOW), visible ? 1 : 0, ownedBy, taskbar ? 1 : 0,
        Flag(extended, WS_EX_DLGMODALFRAME), corner.x, corner.y, client.right - client.left,
        client.bottom - client.top);
}

int Windows(const char* title) {
    for (HWND window : WindowsTitled(title)) {
        PrintWindow(window);
    }
    return 0;
}

int Clipboard() {
    if (!::OpenClipboard(nullptr)) {
        return 1;
    }
    std::wstring text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    std::fputs(Utf8(text).c_str(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

int Message(const char* code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(std::stoul(code)), 0, reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    if (length == 0) {
        return 1;
    }
    std::wstring words(text, length);
    ::LocalFree(text);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r')) {
        words.pop_back();
    }
    std::fputs(Utf8(words).c_str(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

void PrintField(const char* name, const wchar_t* value) {
    std::printf("%s=%s\n", name, Utf8(value).c_str());
}

// Read through the shell's own IShellLinkW, as Explorer reads a shortcut.
int Shortcut(const char* file) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return 1;
    }
    int status = 1;
    IShellLinkW* link = nullptr;
    IPersistFile* persisted = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkW, reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persisted))) &&
        SUCCEEDED(persisted->Load(Wide(file).c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH * 2] = {};
        const int size = MAX_PATH * 2;
        link->GetPath(text, size, nullptr, SLGP_RAWPATH);
        PrintField("target", text);
        text[0] = L'\0';
        link->GetArguments(text, size);
        PrintField("arguments", text);
        text[0] = L'\0';
        link->GetWorkingDirectory(text, size);
        PrintField("start-in", text);
        text[0] = L'\0';
        int index = 0;
        link->GetIconLocation(text, size, &index);
        std::printf("icon=%s,%d\n", Utf8(text).c_str(), index);
        text[0] = L'\0';
        link->GetDescription(text, size);
        PrintField("comment", text);
        status = 0;
    }
    if (persisted != nullptr) {
        persisted->Release();
    }
    if (link != nullptr) {
        link->Release();
    }
    ::CoUninitialize();
    return status;
}

int KnownFolder(const std::string& name) {
    const KNOWNFOLDERID* id = name == "documents"        ? &FOLDERID_Documents
                              : name == "programs"       ? &FOLDERID_Programs
                              : name == "local-app-data" ? &FOLDERID_LocalAppData
                                                         : nullptr;
    wchar_t* path = nullptr;
    if (id == nullptr || FAILED(::SHGetKnownFolderPath(*id, 0, nullptr, &path))) {
        return 1;
    }
    std::fputs(Utf8(path).c_str(), stdout);
    std::fputs("\n", stdout);
    ::CoTaskMemFree(path);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "windows" && argc == 3) {
        return Windows(argv[2]);
    }
    if (command == "clipboard" && argc == 2) {
        return Clipboard();
    }
    if (command == "message" && argc == 3) {
        return Message(argv[2]);
    }
    if (command == "shortcut" && argc == 3) {
        return Shortcut(argv[2]);
    }
    if (command == "folder" && argc == 3) {
        return KnownFolder(argv[2]);
    }
    std::fputs(
        "usage: window_facts windows TITLE | window_facts clipboard | window_facts message CODE\n"
        "       | window_facts shortcut FILE | window_facts folder NAME\n",
        stderr);
    return 2;
}
