#include "platform/vpn/SystemHostResolver.h"

#include <QHostInfo>
#include <QTimer>

#include <memory>

SystemHostResolver::SystemHostResolver(QObject *parent) : HostResolver(parent)
{
}

void SystemHostResolver::lookUp(const QString &name, QObject *context, Callback done)
{
    // One look-up: answered by QHostInfo or by the time-out, whichever comes first. Both run
    // on the context's thread; the shared state lets only the first one through.
    struct Pending {
        Callback done;
        int id = -1;
        bool answered = false;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [pending, timer, timeoutMs = m_timeoutMs] {
        timer->deleteLater();
        if (pending->answered)
            return;
        pending->answered = true;
        if (pending->id >= 0)
            QHostInfo::abortHostLookup(pending->id);
        pending->done(Answer{{}, QStringLiteral("no answer within %1 seconds").arg(timeoutMs / 1000)});
    });
    timer->start(m_timeoutMs);
    pending->id = QHostInfo::lookupHost(name, context, [pending, timer](const QHostInfo &info) {
        if (pending->answered)
            return;
        pending->answered = true;
        timer->stop();
        timer->deleteLater();
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            const QString reason = info.error() == QHostInfo::NoError || info.errorString().isEmpty()
                ? QStringLiteral("no address found")
                : info.errorString();
            pending->done(Answer{{}, reason});
            return;
        }
        pending->done(Answer{info.addresses(), {}});
    });
}
