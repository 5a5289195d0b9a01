// The least Qt Widgets program that shows one window sized to its text: like FloorWindow, but
// the font database loads before the window maps, as it must for any window laid out to fit
// its captions. Shows how much of Vellomir's start-up is that load.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel window("Vellomir");
    window.resize(window.sizeHint() + QSize(400, 280));
    window.show();
    return QApplication::exec();
}
