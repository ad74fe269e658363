#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QString>

#include <optional>

// How to start the stand-in service.
struct StandinOptions {
    // Adds region 9001 whose IKEv2 credentials name the test's strongSwan responder.
    bool withTestResponder = false;
    // Another fixture folder; empty for the repository's tools/standin/fixtures.
    QString fixturesDir;
};

// Runs the built stand-in service (korvane-standin) for a test: starts it on a free loopback
// port, waits for its listening line, offers its test controls, and stops it with SIGTERM
// when destroyed. The executable is $KORVANE_BINARY_DIR/tools/standin/korvane-standin.
class StandinProcess
{
public:
    explicit StandinProcess(const StandinOptions &options = StandinOptions());
    ~StandinProcess();
    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    // True once the service printed its listening line; otherwise errorString() says why.
    bool isRunning() const;
    QString errorString() const;

    quint16 port() const;
    // "http://127.0.0.1:PORT/api/", the base URL of the service API.
    QString baseUrl() const;
    // "http://127.0.0.1:PORT/_control/", the base URL of the test controls.
    QString controlUrl() const;
    // "http://127.0.0.1:PORT/appcast.xml", the update feed.
    QString feedUrl() const;

    // Ends every session of the account with `email`; false when the service refused.
    bool revoke(const QString &email);
    // Every API request received so far, oldest first: objects with "method", "path",
    // "headers" (name as sent: value), "form" (field: value, or null), "body" and "status".
    QJsonArray requests();
    // Restores the seeded accounts, codes and sessions and empties the request log.
    bool reset();
    // Serves `feed` as the update feed ("@BASE_URL@" becomes "http://127.0.0.1:PORT");
    // an empty feed restores the signed test update's feed.
    bool setFeed(const QByteArray &feed);

    // Sends SIGTERM and waits for the process to end. Returns its exit code, or -1 when it
    // crashed, did not end in time (it is then killed), or was not running.
    int stop();

    static QString executablePath();
    // The folder of the signed test update the stand-in serves by default (made at build time):
    // appcast.xml, public-key.txt, and signed Debian packages (korvane-1.1.0.deb and its
    // signature korvane-1.1.0.deb.sig, and others; see tools/standin/make-updates.cmake).
    static QString updatesDir();

private:
    // One request to the test controls; returns the reply body, or nothing on a transport
    // failure or a status other than 200.
    std::optional<QByteArray> control(const QByteArray &method, const QString &name, const QByteArray &body = {});

    QProcess m_process;
    bool m_launched = false;
    quint16 m_port = 0;
    QString m_error;
};
