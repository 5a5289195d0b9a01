// window_facts: what Windows itself says about the program's windows, for wine-check.sh.
//   window_facts windows TITLE   one line for each top-level window of that title: its frame
//                                styles, its owner, whether it gets a task-bar button, and its
//                                client area on the screen
//   window_facts clipboard       the text on the clipboard, as UTF-8
//   window_facts message CODE    the system's words for the Windows error CODE, as UTF-8
#include "ToolText.h"  // first: it brings <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vellomir::tool::Utf8;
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
    std::fputs(
        "usage: window_facts windows TITLE | window_facts clipboard | window_facts message CODE\n",
        stderr);
    return 2;
}
