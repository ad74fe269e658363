#pragma once

#include "updater/UserDriver.h"

#include <QList>
#include <QObject>

// A user driver for tests: records every call in order and keeps the latest callbacks, so a
// test answers as the user would (acknowledge(), choose(), cancel()) when it decides to.
class RecordingUserDriver : public QObject, public UserDriver
{
    Q_OBJECT
public:
    enum class Kind { Checking, UpToDate, UpdateFound, DownloadProgress, Installing, InstallResult, Error, Dismiss };
    struct Event {
        Kind kind;
        QString text;           // the running version (UpToDate), the message (Error)
        AppcastItem item;       // UpdateFound, Installing, InstallResult
        bool downloaded = false; // UpdateFound
        qint64 received = 0;    // DownloadProgress
        qint64 expected = 0;
        InstallResult result;   // InstallResult
    };

    void showCheckingForUpdates(std::function<void()> cancel) override;
    void showUpToDate(const QString &runningVersion, std::function<void()> acknowledged) override;
    void showUpdateFound(const AppcastItem &item, const QString &runningVersion, bool downloaded,
                         std::function<void(UpdateChoice)> reply) override;
    void showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel) override;
    void showInstalling(const AppcastItem &item) override;
    void showInstallResult(const AppcastItem &item, const InstallResult &result, std::function<void()> acknowledged) override;
    void showError(const QString &message, std::function<void()> acknowledged) override;
    void dismiss() override;

    const QList<Event> &events() const { return m_events; }
    QList<Kind> kinds() const;
    // The latest event of `kind`, or null.
    const Event *last(Kind kind) const;
    bool has(Kind kind) const { return last(kind) != nullptr; }
    void clear() { m_events.clear(); }

    // Answers the latest alert (up to date, error, install result).
    void acknowledge();
    // Answers the latest update offer.
    void choose(UpdateChoice choice);
    // Presses Cancel in the latest progress.
    void cancel();
    // Every offer's answer callback ever given, oldest first (to answer a stale offer).
    const QList<std::function<void(UpdateChoice)>> &allReplies() const { return m_allReplies; }

Q_SIGNALS:
    void recorded(RecordingUserDriver::Kind kind);

private:
    void record(Event event);

    QList<Event> m_events;
    std::function<void()> m_acknowledge;
    std::function<void(UpdateChoice)> m_reply;
    QList<std::function<void(UpdateChoice)>> m_allReplies;
    std::function<void()> m_cancel;
};
