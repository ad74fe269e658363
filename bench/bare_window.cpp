// The yardstick of bench_launch: a bare Qt Widgets window with one label, in a program of its
// own that links Qt Widgets alone (none of the application's code or libraries). It shows the
// window and runs until it is stopped; bench_launch watches it from outside, on the display
// server, exactly as it watches the application.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Korvane"));
    label.show();
    return QApplication::exec();
}
