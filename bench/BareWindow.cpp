// The least Qt Widgets program that shows one window, with no text at all: the lower floor
// of start-up. It loads the font database only when it first paints, after it maps.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(406, 291);
    window.show();
    return QApplication::exec();
}
