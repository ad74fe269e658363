/*
 * Turns each driver call into an Event appended to an ordered log, and keeps the latest callback
 * of each sort so a test can answer the way a user would. Checking and progress calls share the
 * cancel slot, the three alert calls share the acknowledge slot, and offers fill the reply slot as
 * well as the full reply history. Every call to record emits recorded after the event is in the
 * log, so a slot on that signal already sees it through events() or last().
 */
#include "RecordingUserDriver.h"

void RecordingUserDriver::record(Event event)
{
    // The kind is read before the event is moved into the list, because the moved-from event can
    // no longer be relied on for it.
    const Kind kind = event.kind;
    m_events.append(std::move(event));
    Q_EMIT recorded(kind);
}

void RecordingUserDriver::showCheckingForUpdates(std::function<void()> cancel)
{
    m_cancel = std::move(cancel);
    record({Kind::Checking});
}

void RecordingUserDriver::showUpToDate(const QString &runningVersion, std::function<void()> acknowledged)
{
    m_acknowledge = std::move(acknowledged);
    record({Kind::UpToDate, runningVersion});
}

void RecordingUserDriver::showUpdateFound(const AppcastItem &item, const QString &runningVersion, bool downloaded,
                                          std::function<void(UpdateChoice)> reply)
{
    // Appended before the move below, which empties reply; the kept copies let a test answer an
    // offer that a newer one has replaced.
    m_allReplies.append(reply);
    m_reply = std::move(reply);
    Event event{Kind::UpdateFound, runningVersion, item};
    event.downloaded = downloaded;
    record(event);
}

void RecordingUserDriver::showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel)
{
    m_cancel = std::move(cancel);
    Event event{Kind::DownloadProgress};
    event.received = received;
    event.expected = expected;
    record(event);
}

void RecordingUserDriver::showInstalling(const AppcastItem &item)
{
    record({Kind::Installing, {}, item});
}

void RecordingUserDriver::showInstallResult(const AppcastItem &item, const InstallResult &result,
                                            std::function<void()> acknowledged)
{
    m_acknowledge = std::move(acknowledged);
    Event event{Kind::InstallResult, {}, item};
    event.result = result;
    record(event);
}

void RecordingUserDriver::showError(const QString &message, std::function<void()> acknowledged)
{
    m_acknowledge = std::move(acknowledged);
    record({Kind::Error, message});
}

void RecordingUserDriver::dismiss()
{
    record({Kind::Dismiss});
}

QList<RecordingUserDriver::Kind> RecordingUserDriver::kinds() const
{
    QList<Kind> result;
    for (const Event &event : m_events)
        result.append(event.kind);
    return result;
}

const RecordingUserDriver::Event *RecordingUserDriver::last(Kind kind) const
{
    // Searches from the newest event backwards; the returned pointer holds only until the log next
    // changes, since an append or clear may move or free the events.
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
        if (it->kind == kind)
            return &*it;
    }
    return nullptr;
}

void RecordingUserDriver::acknowledge()
{
    // The slot is emptied before the call, so a second acknowledge() does nothing, and a callback
    // that shows a new alert leaves its new callback in place.
    if (auto answer = std::exchange(m_acknowledge, nullptr))
        answer();
}

void RecordingUserDriver::choose(UpdateChoice choice)
{
    if (auto answer = std::exchange(m_reply, nullptr))
        answer(choice);
}

void RecordingUserDriver::cancel()
{
    if (auto answer = std::exchange(m_cancel, nullptr))
        answer();
}
