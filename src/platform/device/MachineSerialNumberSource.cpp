/*
 * Reads the machine's serial number by trying the paths in order and returning the first file's
 * trimmed text that is neither empty nor a placeholder, where placeholders match regardless of
 * case.
 */
#include "platform/device/MachineSerialNumberSource.h"

#include <QFile>

namespace {
// A serial number is a short line; anything longer is not one.
constexpr qint64 kMaxLength = 256;
} // namespace

MachineSerialNumberSource::MachineSerialNumberSource(QStringList paths)
    : m_paths(std::move(paths))
{
}

QStringList MachineSerialNumberSource::defaultPaths()
{
    return {QStringLiteral("/sys/class/dmi/id/product_serial"), QStringLiteral("/etc/machine-id")};
}

bool MachineSerialNumberSource::isPlaceholder(const QString &text)
{
    static const QStringList placeholders = {
        QStringLiteral("To be filled by O.E.M."),
        QStringLiteral("Default string"),
        QStringLiteral("System Serial Number"),
        QStringLiteral("Not Specified"),
        QStringLiteral("Not Applicable"),
        QStringLiteral("None"),
        QStringLiteral("N/A"),
        QStringLiteral("0"),
        QStringLiteral("0123456789"),
        QStringLiteral("123456789"),
    };
    return placeholders.contains(text, Qt::CaseInsensitive);
}

std::optional<QString> MachineSerialNumberSource::serialNumber() const
{
    for (const QString &path : m_paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // At most kMaxLength bytes are read, so an oversized file cannot fill memory, and trimming
        // drops surrounding white space, e.g. "ABC123\n" becomes "ABC123".
        const QString text = QString::fromUtf8(file.read(kMaxLength)).trimmed();
        // Empty or placeholder text falls through to the next path, so "Default string" in the DMI
        // file leads on to /etc/machine-id.
        if (!text.isEmpty() && !isPlaceholder(text))
            return text;
    }
    // Reached when no path opened or every one held unusable text.
    return std::nullopt;
}
