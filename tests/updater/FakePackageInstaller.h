#pragma once

#include "updater/PackageInstaller.h"

#include <QByteArray>
#include <QList>
#include <QObject>

// A package installer for tests: records each package it is given, with the file's content
// at that moment, and answers with `answer` from the event loop.
class FakePackageInstaller : public QObject, public PackageInstaller
{
    Q_OBJECT
public:
    struct Call {
        QString path;
        bool existed = false;
        QByteArray content;
    };

    void install(const QString &packagePath, std::function<void(const InstallResult &)> done) override;

    InstallResult answer{InstallResult::Outcome::Installed, {}};
    QList<Call> calls;
};
