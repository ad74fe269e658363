#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Points the user defaults at a private, empty config folder for the life of the object
// (tests run in parallel and must not share the defaults file), and restores the previous
// XDG_CONFIG_HOME afterwards.
class ScopedUserDefaults
{
public:
    ScopedUserDefaults();
    ~ScopedUserDefaults();
    ScopedUserDefaults(const ScopedUserDefaults &) = delete;
    ScopedUserDefaults &operator=(const ScopedUserDefaults &) = delete;

    // Removes the defaults file and makes the shared instance reread it: a fresh installation.
    void clear();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
