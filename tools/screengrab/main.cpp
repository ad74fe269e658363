// Saves a picture of the whole X display as PNG: the run command uses it to show what the
// application drew under a virtual display.
//
//   korvane-screengrab OUT.png [WINDOW]
//
// With WINDOW (an X window id, decimal or 0x-hex, as `xdotool search` prints it) only that
// window's area is saved.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: korvane-screengrab OUT.png [WINDOW]\n");
        return 2;
    }
    WId window = 0;
    if (argc == 3) {
        bool ok = false;
        window = QByteArray(argv[2]).toULongLong(&ok, 0);
        if (!ok || !window) {
            std::fprintf(stderr, "korvane-screengrab: not a window id: %s\n", argv[2]);
            return 2;
        }
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "korvane-screengrab: no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "korvane-screengrab: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
