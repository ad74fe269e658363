/*
 * Checks that Console prints one stdout line per call, that non-ASCII text survives, and that
 * printItems joins its items with a space after the trailing space of the first.
 */
#include "platform/Console.h"
#include "support/StdoutCapture.h"

#include <QtTest>

class TestConsole : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void printsOneLineInUtf8()
    {
        StdoutCapture capture;
        Console::printLine(QStringLiteral("OpenVPN\u00AE UDP"));
        Console::printItems(QStringLiteral("Save Error: "), QStringLiteral("boom"));
        QCOMPARE(capture.lines(), (QStringList{QStringLiteral("OpenVPN\u00AE UDP"), QStringLiteral("Save Error:  boom")}));
    }
};

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
