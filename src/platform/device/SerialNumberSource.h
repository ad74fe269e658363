#pragma once

#include <QString>

#include <memory>
#include <optional>

// Where the machine's hardware serial number comes from. The process has one source, the
// machine's own unless a test installed another.
class SerialNumberSource
{
public:
    virtual ~SerialNumberSource() = default;

    // The serial number as text, or no value when none can be read.
    virtual std::optional<QString> serialNumber() const = 0;

    // The process's source: a MachineSerialNumberSource unless a test installed another.
    static SerialNumberSource &system();
    // Replaces the process's source; null restores the default.
    static void install(std::unique_ptr<SerialNumberSource> source);
};
