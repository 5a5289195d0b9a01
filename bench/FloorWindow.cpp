// The least Qt Widgets program that shows one window: the floor against which the start-up
// of Vellomir is measured.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(406, 291);
    window.show();
    return QApplication::exec();
}
