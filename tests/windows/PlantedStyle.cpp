// A style plugin of someone else's, as it might lie in a folder above the program: it claims
// the Windows style's key, and as Windows loads it, it writes planted-style-loaded.txt beside
// itself. It makes no style, so that a program that loads it goes on with Qt's own.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QStylePlugin>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            std::wstring marker(path, length);
            marker.erase(marker.find_last_of(L'\\') + 1);
            marker += L"planted-style-loaded.txt";
            const HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
            }
        }
    }
    return TRUE;
}

class PlantedStyle : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "PlantedStyle.json")

public:
    QStyle* create(const QString& /*key*/) override { return nullptr; }
};

#include "PlantedStyle.moc"
