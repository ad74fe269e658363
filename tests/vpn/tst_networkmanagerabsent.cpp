/*
 * Runs the probe executable named by KORVANE_VPN_PROBE once per data row, with
 * DBUS_SYSTEM_BUS_ADDRESS pointing at the bus that row prepares, and checks the "operation:
 * result" lines it prints. The "missing" row uses a socket path that is never created. The other
 * rows start a private dbus-daemon through startBus, and the "silent" row also starts a Python
 * process through startSilentOwner that holds NetworkManager's well-known name. cleanup kills and
 * deletes the helpers after each row, so no bus or owner carries over into the next row.
 */
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

// Without a working NetworkManager every operation ends with a clear error, in bounded time.
// Each case runs the probe in a child process whose system bus is: missing, a bus where no one
// owns NetworkManager's name, or a bus where the name's owner never answers.
class TestNetworkManagerAbsent : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QList<QProcess *> helpers; // the private bus and the silent name owner, stopped by their PIDs

    // Starts a private bus daemon and returns its address.
    QString startBus()
    {
        // The config file lives in the temporary directory, which lasts as long as the test
        // object, so each row rewrites the same file.
        const QString config = dir.filePath("bus.conf");
        QFile file(config);
        // An empty return means failure, which the caller's QVERIFY turns into a failed row.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // The policy lets anyone connect, own any name and send anywhere, so the silent owner may
        // claim NetworkManager's name on a bus that declares itself a system bus; the listening
        // socket is created inside the temporary directory.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                                  "<busconfig><type>system</type><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                                  "<allow eavesdrop=\"true\"/></policy></busconfig>")
                       .arg(dir.path())
                       .toUtf8());
        file.close();
        auto *bus = new QProcess(this);
        // Added before starting so cleanup still stops it when startup fails and the method
        // returns early.
        helpers.append(bus);
        // --nofork keeps the daemon as this QProcess's child so kill reaches it, and
        // --print-address=1 writes the address to standard output, read below as the first line.
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        if (!bus->waitForStarted() || !bus->waitForReadyRead(10000))
            return {};
        return QString::fromUtf8(bus->readLine()).trimmed();
    }

    // Owns NetworkManager's name on `address` and never answers a call.
    bool startSilentOwner(const QString &address)
    {
        auto *owner = new QProcess(this);
        // Registered before starting, for the same reason as the bus.
        helpers.append(owner);
        // The address reaches the script as sys.argv[1]; no main loop ever runs, so calls sent to
        // the name get no reply while sleep keeps the name owned.
        owner->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import dbus, sys, time\n"
                                     "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                                     "bus.request_name('org.freedesktop.NetworkManager')\n"
                                     "print('owned', flush=True)\n"
                                     "time.sleep(600)\n"),
                      address});
        // True only once the script has printed "owned", which happens after request_name has
        // returned.
        return owner->waitForStarted() && owner->waitForReadyRead(10000) && owner->readLine().trimmed() == "owned";
    }

    // Runs the probe on the system bus `address`; returns its lines by operation.
    QMap<QString, QString> probe(const QString &address)
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is inherited; only the system bus address is redirected.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        probe.setProcessEnvironment(environment);
        // The probe's stderr goes straight to the test log, while stdout is kept for parsing.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(KORVANE_VPN_PROBE), {});
        QMap<QString, QString> lines;
        // Bounds each row at 90 seconds; on timeout the probe is killed and an empty map is
        // returned, which the caller reports as not finishing cleanly.
        if (!probe.waitForFinished(90000)) {
            probe.kill();
            probe.waitForFinished();
            return lines;
        }
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return lines;
        for (const QString &line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            // Splits at the first ": " only, so values may contain more colons; for "load: error
            // NEVPNErrorDomain 5 ..." the key is "load" and the value is everything after it,
            // while lines without a key are skipped.
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            if (colon > 0)
                lines.insert(line.left(colon), line.mid(colon + 2));
        }
        return lines;
    }

private Q_SLOTS:
    // Runs after every data row; waiting after kill makes sure each process has exited before it
    // is deleted.
    void cleanup()
    {
        for (QProcess *helper : std::as_const(helpers)) {
            helper->kill();
            helper->waitForFinished();
            delete helper;
        }
        helpers.clear();
    }

    void everyOperationFailsClearly_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QString>("expected");
        // Expected texts are prefixes compared with startsWith, so the missing-bus message may go
        // on with whatever detail follows the colon.
        QTest::newRow("no system bus") << "missing" << "error NEVPNErrorDomain 5 NetworkManager is not reachable: ";
        QTest::newRow("NetworkManager not running") << "empty" << "error NEVPNErrorDomain 5 NetworkManager is not running.";
        QTest::newRow("NetworkManager not answering") << "silent" << "error NEVPNErrorDomain 5 NetworkManager did not answer.";
    }

    void everyOperationFailsClearly()
    {
        QFETCH(QString, bus);
        QFETCH(QString, expected);
        // The default address names a socket that never exists and is kept as-is only for the
        // "missing" row.
        QString address = QStringLiteral("unix:path=") + dir.filePath("no-such-socket");
        if (bus != "missing") {
            address = startBus();
            QVERIFY(!address.isEmpty());
        }
        if (bus == "silent")
            QVERIFY(startSilentOwner(address));

        const auto lines = probe(address);
        QVERIFY2(!lines.isEmpty(), "the probe did not finish cleanly");
        // The failure message names the operation and shows its actual line.
        for (const char *operation : {"load", "save", "remove"})
            QVERIFY2(lines.value(operation).startsWith(expected), qPrintable(operation + (": " + lines.value(operation))));
        // In every row the status reads 0 and start fails with code 3, whatever kind of bus was
        // used.
        QCOMPARE(lines.value("status"), QStringLiteral("0"));
        QCOMPARE(lines.value("start"), QStringLiteral("error NEVPNErrorDomain 3 NetworkManager is not available."));
    }
};

QTEST_GUILESS_MAIN(TestNetworkManagerAbsent)
#include "tst_networkmanagerabsent.moc"
