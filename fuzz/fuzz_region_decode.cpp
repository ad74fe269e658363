// Decodes arbitrary bytes as a region list: never a crash, and all or nothing.
#include "core/models/VPNRegion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto result = VPNRegion::decodeList(body);
    if (result.ok()) {
        // Success means the body is an array with one record per element.
        const auto document = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (!document.is_array() || document.size() != size_t(result.regions.size()))
            std::abort();
    } else if (!result.regions.isEmpty() || result.error->description.isEmpty()) {
        std::abort();
    }
    return 0;
}
