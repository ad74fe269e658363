/*
 * Swaps XDG_CONFIG_HOME to the object's temporary folder for its lifetime and back afterwards,
 * resetting the shared UserDefaults after each swap so it reloads from whichever folder is
 * current.
 */
#include "support/ScopedUserDefaults.h"

#include "platform/settings/UserDefaults.h"

#include <QFile>

ScopedUserDefaults::ScopedUserDefaults()
    : m_previous(qgetenv("XDG_CONFIG_HOME"))
    , m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    UserDefaults::resetStandardForTesting();
}

ScopedUserDefaults::~ScopedUserDefaults()
{
    // An unset variable is unset again rather than left empty.
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
    UserDefaults::resetStandardForTesting();
}

void ScopedUserDefaults::clear()
{
    UserDefaults::resetStandardForTesting();
    QFile::remove(UserDefaults::filePath());
    UserDefaults::resetStandardForTesting();
}
