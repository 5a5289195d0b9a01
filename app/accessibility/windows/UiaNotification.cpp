#include "app/accessibility/windows/UiaNotification.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

#include <windows.h>

#include <oleauto.h>
// The provider interfaces alone: Debian 12's uiautomationcoreapi.h, which uiautomation.h also
// includes, is not C++ (a parameter named "new").
#include <uiautomationcore.h>

#include <atomic>

namespace vellomir {
namespace {

// As Qt 6.8 raises a polite announcement: NotificationKind_Other, NotificationProcessing_All.
constexpr int kKindOther = 4;
constexpr int kProcessingAll = 2;

using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int, BSTR, BSTR);
using ClientsAreListening = BOOL(WINAPI*)();

// Looked up at run time: Windows before 10 1709 has no UiaRaiseNotificationEvent, and Debian
// 12's MinGW-w64 declares none of these. From the system's folder only, never the program's.
struct UiaCore {
    HostProviderFromHwnd hostProviderFromHwnd = nullptr;
    RaiseNotificationEvent raiseNotificationEvent = nullptr;
    ClientsAreListening clientsAreListening = nullptr;

    static const UiaCore& Get() {
        static const UiaCore core;
        return core;
    }

private:
    UiaCore() {
        const HMODULE module =
            ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            return;
        }
        // Through the generic function type, which converts to any other without a warning.
        auto find = [module](const char* name) {
            return reinterpret_cast<void (*)()>(::GetProcAddress(module, name));
        };
        hostProviderFromHwnd =
            reinterpret_cast<HostProviderFromHwnd>(find("UiaHostProviderFromHwnd"));
        raiseNotificationEvent =
            reinterpret_cast<RaiseNotificationEvent>(find("UiaRaiseNotificationEvent"));
        clientsAreListening = reinterpret_cast<ClientsAreListening>(find("UiaClientsAreListening"));
    }
};

// The window as the notification's source: a provider with nothing of its own, hosted by the
// window's handle, so that UI Automation gives the element the window's properties.
class WindowSource final : public IRawElementProviderSimple {
public:
    explicit WindowSource(HWND window) : window_(window) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
            *object = static_cast<IRawElementProviderSimple*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
        if (options == nullptr) {
            return E_POINTER;
        }
        *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                                ProviderOptions_UseComThreading);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** pattern) override {
        if (pattern == nullptr) {
            return E_POINTER;
        }
        *pattern = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT* value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        ::VariantInit(value);  // empty: the window's own provider answers
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_HostRawElementProvider(IRawElementProviderSimple** host) override {
        if (host == nullptr) {
            return E_POINTER;
        }
        *host = nullptr;
        return UiaCore::Get().hostProviderFromHwnd(window_, host);
    }

private:
    ~WindowSource() = default;

    HWND window_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

bool RaiseUiaNotification(QWidget& window, const QString& text) {
    const UiaCore& core = UiaCore::Get();
    // As Qt raises its own events: only once a client has asked, and while one listens.
    if (!QAccessible::isActive() || core.raiseNotificationEvent == nullptr ||
        core.hostProviderFromHwnd == nullptr ||
        (core.clientsAreListening != nullptr && !core.clientsAreListening())) {
        return false;
    }
    auto* source = new WindowSource(reinterpret_cast<HWND>(window.window()->winId()));
    const BSTR words = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                                           static_cast<UINT>(text.size()));
    const BSTR activity = ::SysAllocString(L"");
    const HRESULT result =
        core.raiseNotificationEvent(source, kKindOther, kProcessingAll, words, activity);
    ::SysFreeString(activity);
    ::SysFreeString(words);
    source->Release();
    return SUCCEEDED(result);
}

}  // namespace vellomir
