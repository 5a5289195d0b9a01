// The least Qt Widgets program whose window holds one caption sized to its text: the floor
// that Vellomir's start-up is held against. Like any window laid out to fit its text, it loads
// the font database before it maps.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel window("Vellomir");
    window.resize(window.sizeHint() + QSize(400, 280));
    window.show();
    return QApplication::exec();
}
