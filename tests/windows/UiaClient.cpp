// uia_client: what UI Automation tells a Windows screen reader about a program's windows, for
// uia-check.sh. A client of UIA's node functions, as NVDA and Narrator are of the same tree.
//   uia_client probe                      the Wine version, and which UIA functions there are
//   uia_client tree TITLE [ROUTE [frontmost]]
//                                         every element under each visible top-level window of
//                                         that title (with frontmost, the one in front only), one
//                                         line each: its depth, control type and the properties a
//                                         screen reader reads; ROUTE is how the tree is walked:
//                                         navigate (the default, UiaNavigate to each first child
//                                         and next sibling), find (one UiaFind of every
//                                         descendant) or cache (one UiaGetUpdatedCache of the
//                                         subtree)
//   uia_client events TITLE SECONDS       the focus, property-change and notification events
//                                         that UIA delivers for that window, one line each, for
//                                         SECONDS after the line "listening"
// Every call into UIA is bounded: one that does not return within 6 seconds ends the client
// with exit code 4 and the line "timeout: CALL"; a function that Wine has as a stub ends it
// with exit code 3 and "stub: FUNCTION". The functions are looked up at run time, with types
// of the client's own, since MinGW-w64 declares only some of them, its own way; a missing one
// ends the client with exit code 3 and "missing: FUNCTION".
#include "ToolText.h"  // first: it brings <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using vellomir::tool::Utf8;

// UIA's node API, as uiautomationcoreapi.h of the Windows SDK has it.
namespace uia {

using Node = void*;   // HUIANODE
using Event = void*;  // HUIAEVENT

enum Direction : int { kParent = 0, kNextSibling = 1, kFirstChild = 3 };
enum Scope : int { kElement = 1, kChildren = 2, kSubtree = 7 };

struct Condition {
    int type;  // 0: true
};
struct CacheRequest {
    Condition* viewCondition;
    Scope scope;
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int elementMode;  // 1: full, the nodes themselves
};
struct FindParams {
    int maxDepth;
    BOOL findFirst;
    BOOL excludeRoot;
    Condition* findCondition;
};
struct EventArgs {
    int type;  // 0 simple, 1 property changed, 7 notification
    int eventId;
};
struct PropertyChangedArgs {
    int type;
    int eventId;
    int propertyId;
    VARIANT oldValue;
    VARIANT newValue;
};
using EventCallback = void(WINAPI*)(EventArgs* args, SAFEARRAY* requested, BSTR tree);

using NodeFromHandle = HRESULT(WINAPI*)(HWND, Node*);
using GetPropertyValue = HRESULT(WINAPI*)(Node, int, VARIANT*);
using Navigate = HRESULT(WINAPI*)(Node, Direction, Condition*, CacheRequest*, SAFEARRAY**, BSTR*);
using Find = HRESULT(WINAPI*)(Node, FindParams*, CacheRequest*, SAFEARRAY**, SAFEARRAY**,
                              SAFEARRAY**);
using GetUpdatedCache = HRESULT(WINAPI*)(Node, CacheRequest*, int, Condition*, SAFEARRAY**, BSTR*);
using NodeFromVariant = HRESULT(WINAPI*)(VARIANT*, Node*);
using GetReservedNotSupportedValue = HRESULT(WINAPI*)(IUnknown**);
using AddEvent = HRESULT(WINAPI*)(Node, int, EventCallback, Scope, int*, int, CacheRequest*,
                                  Event*);

constexpr int kFocusChangedEvent = 20005;
constexpr int kPropertyChangedEvent = 20004;
constexpr int kNotificationEvent = 20035;

}  // namespace uia

// The properties a screen reader reads of an element, by the names the lines give them.
struct Property {
    int id;
    const char* name;
};
constexpr Property kProperties[] = {
    {30005, "name"},      {30045, "value"},          {30013, "help"},      {30159, "description"},
    {30007, "accesskey"}, {30006, "acceleratorkey"}, {30086, "toggle"},    {30018, "labeledby"},
    {30012, "class"},     {30024, "framework"},      {30009, "focusable"}, {30008, "focused"},
    {30001, "rect"},
};
constexpr int kControlTypeProperty = 30003;
constexpr int kNameProperty = 30005;

const char* ControlTypeName(int id) {
    static const char* const names[] = {
        "Button",      "Calendar",    "CheckBox",  "ComboBox",     "Edit",     "Hyperlink",
        "Image",       "ListItem",    "List",      "Menu",         "MenuBar",  "MenuItem",
        "ProgressBar", "RadioButton", "ScrollBar", "Slider",       "Spinner",  "StatusBar",
        "Tab",         "TabItem",     "Text",      "ToolBar",      "ToolTip",  "Tree",
        "TreeItem",    "Custom",      "Group",     "Thumb",        "DataGrid", "DataItem",
        "Document",    "SplitButton", "Window",    "Pane",         "Header",   "HeaderItem",
        "Table",       "TitleBar",    "Separator", "SemanticZoom", "AppBar"};
    const int index = id - 50000;
    return index >= 0 && index < static_cast<int>(std::size(names)) ? names[index] : "Unknown";
}

std::mutex outputMutex;

void Line(const std::string& text) {
    const std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

[[noreturn]] void End(int code, const std::string& text) {
    Line(text);
    // Not ExitProcess: a thread still held in a call that never returns could keep it waiting.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    std::abort();
}

// The call under way, which the watchdog names when it does not return.
std::mutex callMutex;
std::string callName;
std::chrono::steady_clock::time_point callStart;
bool inCall = false;

class Call {
public:
    explicit Call(std::string name) {
        const std::lock_guard<std::mutex> lock(callMutex);
        callName = std::move(name);
        callStart = std::chrono::steady_clock::now();
        inCall = true;
    }
    ~Call() {
        const std::lock_guard<std::mutex> lock(callMutex);
        inCall = false;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
};

constexpr auto kCallLimit = std::chrono::seconds(6);

void Watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::lock_guard<std::mutex> lock(callMutex);
        if (inCall && std::chrono::steady_clock::now() - callStart > kCallLimit) {
            End(4, "timeout: " + callName + " did not return in 6 s");
        }
    }
}

// Wine raises this for a function it exports only as a stub.
constexpr DWORD kWineStub = 0x80000100;

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.ExceptionCode == kWineStub && record.NumberParameters >= 2) {
        End(3, std::string("stub: ") +
                   reinterpret_cast<const char*>(record.ExceptionInformation[0]) + "." +
                   reinterpret_cast<const char*>(record.ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

HMODULE Core() {
    static const HMODULE core = ::LoadLibraryW(L"uiautomationcore.dll");
    return core;
}

FARPROC Lookup(const char* name) {
    return Core() != nullptr ? ::GetProcAddress(Core(), name) : nullptr;
}

template <typename Function>
Function Need(const char* name) {
    const FARPROC found = Lookup(name);
    if (found == nullptr) {
        End(3, std::string("missing: uiautomationcore.dll.") + name);
    }
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

std::string HResult(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

// One line's worth of text: tabs and line ends would split it.
std::string Flat(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// One element of a two-dimensional array of requested data: rows are elements, and each row
// holds the element's node and then the requested properties.
VARIANT* Cell(SAFEARRAY* data, LONG row, LONG column) {
    LONG index[2] = {row, column};
    VARIANT* cell = nullptr;
    return ::SafeArrayPtrOfIndex(data, index, reinterpret_cast<void**>(&cell)) == S_OK ? cell
                                                                                       : nullptr;
}

LONG Rows(SAFEARRAY* data) {
    LONG lower = 0;
    LONG upper = -1;
    if (data == nullptr || ::SafeArrayGetLBound(data, 1, &lower) != S_OK ||
        ::SafeArrayGetUBound(data, 1, &upper) != S_OK) {
        return 0;
    }
    return upper - lower + 1;
}

class Client {
public:
    Client()
        : nodeFromHandle_(Need<uia::NodeFromHandle>("UiaNodeFromHandle")),
          getPropertyValue_(Need<uia::GetPropertyValue>("UiaGetPropertyValue")),
          nodeFromVariant_(Need<uia::NodeFromVariant>("UiaHUiaNodeFromVariant")) {
        IUnknown* reserved = nullptr;
        if (Need<uia::GetReservedNotSupportedValue>("UiaGetReservedNotSupportedValue")(&reserved) ==
            S_OK) {
            notSupported_ = reserved;
        }
    }

    uia::Node FromHandle(HWND window) {
        uia::Node node = nullptr;
        const Call call("UiaNodeFromHandle");
        const HRESULT result = nodeFromHandle_(window, &node);
        if (FAILED(result)) {
            End(1, "error: UiaNodeFromHandle returned " + HResult(result));
        }
        return node;
    }

    // "Type\tname=...\tvalue=..." with the properties that are set; the name always.
    std::string Describe(uia::Node node) {
        const std::string type = Text(node, kControlTypeProperty);
        std::string line = type.empty() || type[0] == '('
                               ? "Unknown" + type
                               : ControlTypeName(std::atoi(type.c_str()));
        for (const Property& property : kProperties) {
            const std::string value = Text(node, property.id);
            if (!value.empty() || property.id == kNameProperty) {
                line.append("\t").append(property.name).append("=").append(Flat(value));
            }
        }
        return line;
    }

    // A node held in a VARIANT, as requested data and element properties give them.
    uia::Node NodeOf(VARIANT& value) {
        uia::Node node = nullptr;
        // UIA hands a node over as its handle, a 64-bit or 32-bit integer, or as an object.
        const bool handle = value.vt == VT_I8 || value.vt == VT_I4;
        const bool object =
            value.vt == VT_UNKNOWN && value.punkVal != nullptr && value.punkVal != notSupported_;
        if ((handle || object) && nodeFromVariant_(&value, &node) == S_OK) {
            return node;
        }
        return nullptr;
    }

    std::string Text(uia::Node node, int id) {
        VARIANT value;
        ::VariantInit(&value);
        {
            const Call call("UiaGetPropertyValue(" + std::to_string(id) + ")");
            const HRESULT result = getPropertyValue_(node, id, &value);
            if (FAILED(result)) {
                return "(error " + HResult(result) + ")";
            }
        }
        // Not VariantClear: a node of LabeledBy stays the node the text was read from.
        std::string text = Format(value);
        if (value.vt == VT_BSTR) {
            ::SysFreeString(value.bstrVal);
        }
        return text;
    }

    std::string Format(VARIANT& value) {
        switch (value.vt) {
            case VT_BSTR:
                return Utf8({value.bstrVal, ::SysStringLen(value.bstrVal)});
            case VT_I4:
                return std::to_string(value.lVal);
            case VT_BOOL:
                return value.boolVal != VARIANT_FALSE ? "true" : "false";
            case VT_ARRAY | VT_R8: {
                // A rectangle: left, top, width and height in screen pixels.
                std::string text;
                double* numbers = nullptr;
                if (::SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&numbers)) ==
                    S_OK) {
                    const LONG count = Rows(value.parray);
                    for (LONG i = 0; i < count; ++i) {
                        text.append(i > 0 ? "," : "")
                            .append(std::to_string(std::lround(numbers[i])));
                    }
                    ::SafeArrayUnaccessData(value.parray);
                }
                return text;
            }
            case VT_UNKNOWN:
                // An element such as the label of LabeledBy: its type and name.
                if (uia::Node other = NodeOf(value)) {
                    return std::string(ControlTypeName(Integer(other, kControlTypeProperty))) +
                           ":" + Text(other, kNameProperty);
                }
                return {};
            default:
                return {};
        }
    }

    int Integer(uia::Node node, int id) {
        const std::string text = Text(node, id);
        return text.empty() ? 0 : std::atoi(text.c_str());
    }

private:
    uia::NodeFromHandle nodeFromHandle_;
    uia::GetPropertyValue getPropertyValue_;
    uia::NodeFromVariant nodeFromVariant_;
    IUnknown* notSupported_ = nullptr;
};

// The shown top-level windows of a title.
std::vector<HWND> ShownWindowsTitled(const char* title) {
    std::vector<HWND> windows = vellomir::tool::WindowsTitled(title);
    std::erase_if(windows, [](HWND window) { return ::IsWindowVisible(window) == 0; });
    return windows;
}

uia::Condition trueCondition{0};

class Walker {
public:
    explicit Walker(Client& client) : client_(client) {}

    void Navigate(uia::Node root) {
        navigate_ = Need<uia::Navigate>("UiaNavigate");
        Visit(root, 0, "the window");
    }

    // Every descendant in one call, in document order; no depth is given.
    void Find(uia::Node root) {
        const auto find = Need<uia::Find>("UiaFind");
        uia::CacheRequest request{&trueCondition, uia::kElement, nullptr, 0, nullptr, 0, 1};
        uia::FindParams params{-1, FALSE, FALSE, &trueCondition};
        SAFEARRAY* data = nullptr;
        SAFEARRAY* offsets = nullptr;
        SAFEARRAY* trees = nullptr;
        HRESULT result;
        {
            const Call call("UiaFind(the window's subtree)");
            result = find(root, &params, &request, &data, &offsets, &trees);
        }
        if (FAILED(result)) {
            End(1, "error: UiaFind returned " + HResult(result));
        }
        PrintRows(data, "?");
    }

    // The subtree in one call; its tree structure text gives the nesting.
    void Cache(uia::Node root) {
        const auto cache = Need<uia::GetUpdatedCache>("UiaGetUpdatedCache");
        uia::CacheRequest request{&trueCondition, uia::kSubtree, nullptr, 0, nullptr, 0, 1};
        SAFEARRAY* data = nullptr;
        BSTR tree = nullptr;
        HRESULT result;
        {
            const Call call("UiaGetUpdatedCache(the window's subtree)");
            result = cache(root, &request, 0, nullptr, &data, &tree);
        }
        if (FAILED(result)) {
            End(1, "error: UiaGetUpdatedCache returned " + HResult(result));
        }
        Line("structure: " + Utf8({tree, ::SysStringLen(tree)}));
        PrintRows(data, "?");
    }

private:
    void Visit(uia::Node node, int depth, const std::string& where) {
        Line(std::to_string(depth) + "\t" + client_.Describe(node));
        uia::Node child = Step(node, uia::kFirstChild, "FirstChild of " + where);
        for (int index = 0; child != nullptr; ++index) {
            const std::string path = where + " > " + std::to_string(index);
            Visit(child, depth + 1, path);
            child = Step(child, uia::kNextSibling, "NextSibling of " + path);
        }
    }

    uia::Node Step(uia::Node node, uia::Direction direction, const std::string& what) {
        uia::CacheRequest request{&trueCondition, uia::kElement, nullptr, 0, nullptr, 0, 1};
        SAFEARRAY* data = nullptr;
        BSTR tree = nullptr;
        HRESULT result;
        {
            const Call call("UiaNavigate(" + what + ")");
            result = navigate_(node, direction, &trueCondition, &request, &data, &tree);
        }
        if (FAILED(result)) {
            End(1, "error: UiaNavigate(" + what + ") returned " + HResult(result));
        }
        ::SysFreeString(tree);
        // The array keeps the node it holds: it is never destroyed while the client runs.
        VARIANT* cell = Rows(data) > 0 ? Cell(data, 0, 0) : nullptr;
        return cell != nullptr ? client_.NodeOf(*cell) : nullptr;
    }

    void PrintRows(SAFEARRAY* data, const char* depth) {
        const LONG rows = Rows(data);
        for (LONG row = 0; row < rows; ++row) {
            VARIANT* cell = Cell(data, row, 0);
            uia::Node node = cell != nullptr ? client_.NodeOf(*cell) : nullptr;
            if (node == nullptr) {
                Line(std::string(depth) + "\t(no node)");
                continue;
            }
            Line(std::string(depth) + "\t" + client_.Describe(node));
        }
    }

    Client& client_;
    uia::Navigate navigate_ = nullptr;
};

int Probe() {
    using WineVersion = const char*(CDECL*)();
    const FARPROC version = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    Line(std::string("wine: ") + (version != nullptr ? reinterpret_cast<WineVersion>(
                                                           reinterpret_cast<void (*)()>(version))()
                                                     : "none"));
    for (const char* name :
         {"UiaNodeFromHandle", "UiaGetPropertyValue", "UiaNavigate", "UiaFind",
          "UiaGetUpdatedCache", "UiaHUiaNodeFromVariant", "UiaAddEvent", "UiaRemoveEvent",
          "UiaNodeFromFocus", "UiaRaiseNotificationEvent", "UiaClientsAreListening"}) {
        Line(std::string(name) + (Lookup(name) != nullptr ? ": exported" : ": missing"));
    }
    return 0;
}

int Tree(const char* title, const std::string& route, bool frontmost) {
    Client client;
    Walker walker(client);
    const std::vector<HWND> windows = ShownWindowsTitled(title);
    if (windows.empty()) {
        End(1, std::string("error: no visible window titled ") + title);
    }
    for (std::size_t i = 0; i < (frontmost ? 1 : windows.size()); ++i) {
        Line("window " + std::to_string(i));
        const uia::Node root = client.FromHandle(windows[i]);
        if (route == "navigate") {
            walker.Navigate(root);
        } else if (route == "find") {
            walker.Find(root);
        } else if (route == "cache") {
            walker.Cache(root);
        } else {
            End(2, "error: no route " + route);
        }
    }
    Line("end");
    return 0;
}

// The sender of an event, from the requested data: its node comes first.
Client* eventClient = nullptr;

std::string Sender(SAFEARRAY* requested) {
    VARIANT* cell = Rows(requested) > 0 ? Cell(requested, 0, 0) : nullptr;
    uia::Node node = cell != nullptr ? eventClient->NodeOf(*cell) : nullptr;
    return node != nullptr ? eventClient->Describe(node) : "(no sender)";
}

std::string ValueText(const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        return Flat(Utf8({value.bstrVal, ::SysStringLen(value.bstrVal)}));
    }
    if (value.vt == VT_I4) {
        return std::to_string(value.lVal);
    }
    return "(type " + std::to_string(value.vt) + ")";
}

void WINAPI OnEvent(uia::EventArgs* args, SAFEARRAY* requested, BSTR) {
    std::string line;
    if (args->eventId == uia::kFocusChangedEvent) {
        line = "focus\t";
    } else if (args->eventId == uia::kPropertyChangedEvent && args->type == 1) {
        const auto* changed = reinterpret_cast<uia::PropertyChangedArgs*>(args);
        line = "property " + std::to_string(changed->propertyId) + "=" +
               ValueText(changed->newValue) + "\t";
    } else if (args->eventId == uia::kNotificationEvent) {
        line = "notification\t";
    } else {
        line = "event " + std::to_string(args->eventId) + "\t";
    }
    Line(line + Sender(requested));
}

int Events(const char* title, int seconds) {
    Client client;
    eventClient = &client;
    const std::vector<HWND> windows = ShownWindowsTitled(title);
    if (windows.empty()) {
        End(1, std::string("error: no visible window titled ") + title);
    }
    const auto add = Need<uia::AddEvent>("UiaAddEvent");
    const uia::Node root = client.FromHandle(windows.front());
    int properties[] = {30005, 30013, 30159, 30045, 30086};
    struct Wanted {
        int id;
        const char* name;
    };
    for (const Wanted& wanted : {Wanted{uia::kFocusChangedEvent, "focus"},
                                 Wanted{uia::kPropertyChangedEvent, "property change"},
                                 Wanted{uia::kNotificationEvent, "notification"}}) {
        uia::CacheRequest request{&trueCondition, uia::kElement, nullptr, 0, nullptr, 0, 1};
        uia::Event event = nullptr;
        HRESULT result;
        {
            const Call call(std::string("UiaAddEvent(") + wanted.name + ")");
            result = add(root, wanted.id, OnEvent, uia::kSubtree, properties,
                         static_cast<int>(std::size(properties)), &request, &event);
        }
        Line(std::string("registered ") + wanted.name + ": " + HResult(result));
    }
    Line("listening");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Line("end");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    ::AddVectoredExceptionHandler(1, OnException);
    // A free-threaded apartment: UIA's calls into the program and its event callbacks need no
    // message loop of the client's.
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::thread(Watch).detach();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "probe" && argc == 2) {
        return Probe();
    }
    if (command == "tree" && argc >= 3 && argc <= 5) {
        const bool frontmost = argc == 5 && std::string(argv[4]) == "frontmost";
        return Tree(argv[2], argc >= 4 ? argv[3] : "navigate", frontmost);
    }
    if (command == "events" && argc == 4) {
        return Events(argv[2], std::atoi(argv[3]));
    }
    std::fputs(
        "usage: uia_client probe | uia_client tree TITLE [navigate|find|cache [frontmost]] |"
        " uia_client events TITLE SECONDS\n",
        stderr);
    return 2;
}
