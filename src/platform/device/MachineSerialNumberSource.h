#pragma once

#include "platform/device/SerialNumberSource.h"

#include <QStringList>

// The machine's serial number on Linux: the first of the given files that can be read and
// holds a usable text, with surrounding white space removed. By default that is the DMI
// product serial (/sys/class/dmi/id/product_serial, readable by root only on most systems),
// then the installation's machine id (/etc/machine-id). Placeholder texts that firmware
// ships instead of a real serial ("To be filled by O.E.M.", "Default string", ...) are
// skipped, since many machines share them.
class MachineSerialNumberSource final : public SerialNumberSource
{
public:
    explicit MachineSerialNumberSource(QStringList paths = defaultPaths());

    std::optional<QString> serialNumber() const override;

    static QStringList defaultPaths();
    // Whether `text` is one of the firmware's placeholders rather than a serial number.
    static bool isPlaceholder(const QString &text);

private:
    QStringList m_paths;
};
