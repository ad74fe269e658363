#include "platform/device/SerialNumberSource.h"

#include "platform/device/MachineSerialNumberSource.h"

#include <mutex>

namespace {
std::unique_ptr<SerialNumberSource> &installed()
{
    static std::unique_ptr<SerialNumberSource> source;
    return source;
}

std::mutex &installedMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

SerialNumberSource &SerialNumberSource::system()
{
    const std::lock_guard lock(installedMutex());
    auto &source = installed();
    if (!source)
        source = std::make_unique<MachineSerialNumberSource>();
    return *source;
}

void SerialNumberSource::install(std::unique_ptr<SerialNumberSource> source)
{
    const std::lock_guard lock(installedMutex());
    installed() = std::move(source);
}
