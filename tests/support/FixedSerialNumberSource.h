#pragma once

#include "platform/device/SerialNumberSource.h"

// A serial number source that answers a fixed value and counts how often it was asked.
class FixedSerialNumberSource final : public SerialNumberSource
{
public:
    explicit FixedSerialNumberSource(std::optional<QString> serial)
        : m_serial(std::move(serial))
    {
    }

    std::optional<QString> serialNumber() const override
    {
        ++reads;
        return m_serial;
    }

    mutable int reads = 0;

private:
    std::optional<QString> m_serial;
};
