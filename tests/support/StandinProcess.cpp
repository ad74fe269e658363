/*
 * Launches korvane-standin, blocks until its first stdout line, and takes the port from it; every
 * URL is built from that port. Test controls go through control(), a synchronous HTTP call waited
 * for in a local event loop, which only runs while isRunning(). stop() serves both failed starts
 * and the destructor, and m_launched keeps it away from a process that never started.
 */
#include "support/StandinProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

// Stop waits twice this bound at most: once after SIGTERM, once after kill.
constexpr int startTimeoutMs = 10000;
constexpr int stopTimeoutMs = 10000;
constexpr int requestTimeoutMs = 10000;

} // namespace

QString StandinProcess::executablePath()
{
    const QString binaryDir = qEnvironmentVariable("KORVANE_BINARY_DIR");
    if (binaryDir.isEmpty())
        return {};
    return binaryDir + QStringLiteral("/tools/standin/korvane-standin");
}

StandinProcess::StandinProcess(const StandinOptions &options)
{
    const QString program = executablePath();
    if (program.isEmpty()) {
        m_error = QStringLiteral("KORVANE_BINARY_DIR is not set");
        return;
    }
    QStringList arguments;
    // Both options only add arguments; defaults start the service with no arguments.
    if (options.withTestResponder)
        arguments << QStringLiteral("--with-test-responder");
    if (!options.fixturesDir.isEmpty())
        arguments << QStringLiteral("--fixtures") << options.fixturesDir;

    // Standard error goes to the test's own stderr, so only stdout, where the listening line
    // appears, is read here.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_error = program + QStringLiteral(": ") + m_process.errorString();
        return;
    }
    m_launched = true;
    // One deadline for the whole wait, so several partial reads cannot stretch it past
    // startTimeoutMs.
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // A process still running printed nothing usable in time; otherwise it exited, and its
            // exit code is reported.
            if (m_process.state() == QProcess::Running)
                m_error = QStringLiteral("korvane-standin printed no listening line");
            else
                m_error = QStringLiteral("korvane-standin ended with exit code %1").arg(m_process.exitCode());
            // Stopped so no stray process remains; m_port stays 0, keeping isRunning() false.
            stop();
            return;
        }
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression listening(
        QStringLiteral("^korvane-standin listening on http://127\\.0\\.0\\.1:(\\d+)/api/$"));
    const QRegularExpressionMatch match = listening.match(line);
    if (!match.hasMatch()) {
        m_error = QStringLiteral("unexpected first line from korvane-standin: ") + line;
        stop();
        return;
    }
    // Set last, because a nonzero port is what makes isRunning() true.
    m_port = static_cast<quint16>(match.captured(1).toUInt());
}

StandinProcess::~StandinProcess()
{
    stop();
}

bool StandinProcess::isRunning() const
{
    // The state check also catches a service that exited after printing its line.
    return m_port != 0 && m_process.state() == QProcess::Running;
}

QString StandinProcess::errorString() const
{
    return m_error;
}

quint16 StandinProcess::port() const
{
    return m_port;
}

QString StandinProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(m_port);
}

QString StandinProcess::feedUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_port);
}

QString StandinProcess::controlUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/_control/").arg(m_port);
}

bool StandinProcess::revoke(const QString &email)
{
    // Sends a compact body such as {"email":"a@b"}.
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email}}).toJson(QJsonDocument::Compact);
    return control("POST", QStringLiteral("revoke"), body).has_value();
}

QJsonArray StandinProcess::requests()
{
    const std::optional<QByteArray> body = control("GET", QStringLiteral("requests"));
    // A failed call or a body that is not a JSON array gives an empty array.
    return body ? QJsonDocument::fromJson(*body).array() : QJsonArray();
}

bool StandinProcess::reset()
{
    return control("POST", QStringLiteral("reset")).has_value();
}

bool StandinProcess::setFeed(const QByteArray &feed)
{
    return control("POST", QStringLiteral("appcast"), feed).has_value();
}

QString StandinProcess::updatesDir()
{
    const QString binaryDir = qEnvironmentVariable("KORVANE_BINARY_DIR");
    if (binaryDir.isEmpty())
        return {};
    return binaryDir + QStringLiteral("/tools/standin/updates");
}

int StandinProcess::stop()
{
    // Never started: -1.
    if (!m_launched)
        return -1;
    // Already ended on its own: report how it ended without signalling.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate(); // SIGTERM
    // If SIGTERM is not honoured in time, the process is killed and -1 returned whatever its code.
    if (!m_process.waitForFinished(stopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(stopTimeoutMs);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

std::optional<QByteArray> StandinProcess::control(const QByteArray &method, const QString &name, const QByteArray &body)
{
    if (!isRunning())
        return std::nullopt;
    // A fresh manager per call, with proxying off so the request goes straight to loopback.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(controlUrl() + name));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The abort finishes the reply with an error, which ends the loop after requestTimeoutMs.
    QTimer::singleShot(requestTimeoutMs, reply, &QNetworkReply::abort);
    // A reply already finished would never emit finished again, so the loop is skipped.
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    // A transport error or any status other than 200 yields no value.
    const bool ok = reply->error() == QNetworkReply::NoError && status == 200;
    return ok ? std::optional<QByteArray>(answer) : std::nullopt;
}
