/*
 * Keeps the process's one serial-number source in a function-local static built on first use, with
 * MachineSerialNumberSource as the default type.
 */
#include "platform/device/SerialNumberSource.h"

#include "platform/InstalledService.h"
#include "platform/device/MachineSerialNumberSource.h"

namespace {
InstalledService<SerialNumberSource, MachineSerialNumberSource> &installed()
{
    static InstalledService<SerialNumberSource, MachineSerialNumberSource> service;
    return service;
}
} // namespace

SerialNumberSource &SerialNumberSource::system()
{
    return installed().get();
}

void SerialNumberSource::install(std::unique_ptr<SerialNumberSource> source)
{
    installed().install(std::move(source));
}
