#pragma once

#include "updater/PackageControl.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <optional>

// Reads a Debian package's control fields (`dpkg-deb --field`) and this machine's architecture
// (`dpkg --print-architecture`), each in a process of its own, without waiting on the
// calling thread. Both end within the time-out given, else they are killed and the
// inspection fails. Exactly one of inspected() or failed() follows each inspect() that is
// not cancelled, always later than the call.
class PackageInspector : public QObject
{
    Q_OBJECT
public:
    struct Programs {
        QString dpkgDeb = QStringLiteral("dpkg-deb");
        QString dpkg = QStringLiteral("dpkg");
    };

    explicit PackageInspector(QObject *parent = nullptr);
    ~PackageInspector() override;

    void inspect(const QString &packagePath, const Programs &programs, int timeoutMs);
    // Ends an inspection in progress (its processes are killed); neither signal follows.
    void cancel();
    bool isRunning() const { return m_control || m_architecture; }

Q_SIGNALS:
    void inspected(const PackageControl &control, const QString &machineArchitecture);
    // `reason` fits after "...: " (no final full stop).
    void failed(const QString &reason);

private:
    QProcess *run(const QString &program, const QStringList &arguments);
    void onProcessFinished();
    void fail(const QString &reason);

    QPointer<QProcess> m_control;
    QPointer<QProcess> m_architecture;
    std::optional<PackageControl> m_fields;
    std::optional<QString> m_machineArchitecture;
    QTimer m_deadline;
};
