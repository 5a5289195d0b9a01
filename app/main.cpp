// Vellomir: shows the main window and runs until the last window closes or File > Exit.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <csignal>

#include "app/DeferredIconStyle.h"
#include "app/ProgramInfo.h"
#include "app/frmMain.h"

namespace {

// The icons built in, one PNG file a size; a task bar picks the one it needs. Read as PNG and
// nothing else: a reader left to guess asks every image plugin first, loading each of them.
QIcon WindowIcon() {
    QIcon icon;
    for (const QFileInfo& file : QDir(":/icons").entryInfoList(QDir::Files)) {
        QImageReader reader(file.filePath(), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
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
