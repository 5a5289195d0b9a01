// Vellomir: shows the main window and runs until the last window closes or File > Exit.
#include <QApplication>

#include "app/ProgramInfo.h"
#include "app/frmMain.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(vellomir::program::kName);
    QApplication::setApplicationVersion(vellomir::program::kVersion);
    QGuiApplication::setDesktopFileName(vellomir::program::kAppId);

    vellomir::frmMain window;
    window.show();
    return QApplication::exec();
}
