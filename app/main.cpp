// Vellomir: shows the main window and runs until the last window closes or File > Exit.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include <csignal>

#include "app/DeferredIconStyle.h"
#include "app/ProgramInfo.h"
#include "app/frmMain.h"

namespace {

// The icons built in, each file named by its size in pixels; a task bar picks the one it needs.
QIcon WindowIcon() {
    QIcon icon;
    for (const QFileInfo& file : QDir(":/icons").entryInfoList(QDir::Files)) {
        const int size = file.baseName().toInt();
        icon.addFile(file.filePath(), QSize(size, size));
    }
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifndef _WIN32
    // A pipe whose reader left, or a file-size limit, then fails the save's write with an error
    // that is reported, instead of ending the program; nothing else here writes to either.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The menu bar stands inside the window on every desktop, so no global menu is looked for.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication application(argc, argv);
    QApplication::setApplicationName(vellomir::program::kName);
    QApplication::setApplicationVersion(vellomir::program::kVersion);
    QGuiApplication::setDesktopFileName(vellomir::program::kAppId);
    QApplication::setStyle(new vellomir::DeferredIconStyle);

    vellomir::frmMain window;
    window.setWindowIcon(WindowIcon());  // for the task bar: About has no entry there
    window.show();
    return QApplication::exec();
}
