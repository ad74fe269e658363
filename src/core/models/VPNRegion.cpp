#include "core/models/VPNRegion.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

using Value = nlohmann::json;

// Reads the fields of one element; the first failure stops the decoding and is kept.
class ElementReader
{
public:
    ElementReader(const Value &object, qsizetype index, std::optional<Error> &error)
        : m_object(object), m_index(index), m_error(error)
    {
    }

    bool integer(std::string_view key, qint64 &out) { return withValue(key, [&](const Value &v) { return readInteger(key, v, out); }); }
    bool boolean(std::string_view key, bool &out) { return withValue(key, [&](const Value &v) { return readBool(key, v, out); }); }
    bool text(std::string_view key, QString &out) { return withValue(key, [&](const Value &v) { return readText(key, v, out); }); }

    bool optionalInteger(std::string_view key, std::optional<qint64> &out)
    {
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null()) {
            out.reset();
            return true;
        }
        qint64 value = 0;
        if (!readInteger(key, *it, value))
            return false;
        out = value;
        return true;
    }

    bool location(std::string_view key, Location &out)
    {
        return withValue(key, [&](const Value &v) {
            if (!v.is_object())
                return fail(VPNRegion::TypeMismatch, "typeMismatch", key, QStringLiteral(": expected Object"));
            ElementReader nested(v, m_index, m_error);
            nested.m_prefix = QString::fromLatin1(key.data(), qsizetype(key.size())) + QLatin1Char('.');
            return nested.real("latitude", out.latitude) && nested.real("longitude", out.longitude);
        });
    }

private:
    template<typename Read>
    bool withValue(std::string_view key, Read read)
    {
        const auto it = m_object.find(key);
        if (it == m_object.end())
            return fail(VPNRegion::KeyNotFound, "keyNotFound", key, QString());
        if (it->is_null())
            return fail(VPNRegion::ValueNotFound, "valueNotFound", key, QStringLiteral(": found null"));
        return read(*it);
    }

    bool real(std::string_view key, float &out)
    {
        return withValue(key, [&](const Value &v) {
            if (!v.is_number())
                return fail(VPNRegion::TypeMismatch, "typeMismatch", key, QStringLiteral(": expected Float"));
            const double value = v.get<double>();
            if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX))
                return fail(VPNRegion::DataCorrupted, "dataCorrupted", key, numberText(v) + QStringLiteral(" does not fit Float"));
            out = float(value);
            return true;
        });
    }

    bool readInteger(std::string_view key, const Value &v, qint64 &out)
    {
        switch (v.type()) {
        case Value::value_t::number_integer:
            out = v.get<std::int64_t>();
            return true;
        case Value::value_t::number_unsigned: {
            const auto value = v.get<std::uint64_t>();
            if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
                break;
            out = qint64(value);
            return true;
        }
        case Value::value_t::number_float: {
            // An integral value written with a fraction or an exponent (5.0, 1e3) is accepted.
            const double value = v.get<double>();
            constexpr double limit = 9223372036854775808.0; // 2^63
            if (!std::isfinite(value) || std::trunc(value) != value || value >= limit || value < -limit)
                break;
            out = qint64(value);
            return true;
        }
        default:
            return fail(VPNRegion::TypeMismatch, "typeMismatch", key, QStringLiteral(": expected Int64"));
        }
        return fail(VPNRegion::DataCorrupted, "dataCorrupted", key, numberText(v) + QStringLiteral(" does not fit Int64"));
    }

    bool readBool(std::string_view key, const Value &v, bool &out)
    {
        if (!v.is_boolean())
            return fail(VPNRegion::TypeMismatch, "typeMismatch", key, QStringLiteral(": expected Bool"));
        out = v.get<bool>();
        return true;
    }

    bool readText(std::string_view key, const Value &v, QString &out)
    {
        if (!v.is_string())
            return fail(VPNRegion::TypeMismatch, "typeMismatch", key, QStringLiteral(": expected String"));
        const auto &text = v.get_ref<const std::string &>();
        out = QString::fromUtf8(text.data(), qsizetype(text.size()));
        return true;
    }

    static QString numberText(const Value &v)
    {
        return QStringLiteral(": number ") + QString::fromStdString(v.dump());
    }

    bool fail(VPNRegion::DecodingFailure code, const char *kind, std::string_view key, const QString &detail)
    {
        const QString description = QStringLiteral("%1: element %2, key \"%3%4\"%5")
                                        .arg(QLatin1String(kind))
                                        .arg(m_index)
                                        .arg(m_prefix, QString::fromUtf8(key.data(), qsizetype(key.size())), detail);
        m_error = Error{VPNRegion::errorDomain(), code, description};
        return false;
    }

    const Value &m_object;
    qsizetype m_index;
    std::optional<Error> &m_error;
    QString m_prefix;
};

Error listError(VPNRegion::DecodingFailure code, const QString &description)
{
    return Error{VPNRegion::errorDomain(), code, description};
}

} // namespace

VPNRegion::DecodeResult VPNRegion::decodeList(const QByteArray &body)
{
    const auto document = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded())
        return {{}, listError(DataCorrupted, QStringLiteral("dataCorrupted: the data is not valid JSON"))};
    return decodeList(document);
}

VPNRegion::DecodeResult VPNRegion::decodeList(const JSON &document)
{
    return decodeList(document.raw());
}

VPNRegion::DecodeResult VPNRegion::decodeList(const nlohmann::json &document)
{
    if (!document.is_array())
        return {{}, listError(TypeMismatch, QStringLiteral("typeMismatch: expected Array"))};

    DecodeResult result;
    result.regions.reserve(qsizetype(document.size()));
    qsizetype index = 0;
    for (const auto &element : document) {
        if (!element.is_object())
            return {{}, listError(TypeMismatch, QStringLiteral("typeMismatch: element %1: expected Object").arg(index))};
        VPNRegion region;
        ElementReader read(element, index, result.error);
        const bool ok = read.integer("id", region.id)
            && read.boolean("is_streaming", region.is_streaming)
            && read.boolean("is_free", region.is_free)
            && read.boolean("is_alive", region.is_alive)
            && read.text("server_domain", region.server_domain)
            && read.text("city", region.city)
            && read.text("country_code", region.country_code)
            && read.boolean("is_p2p", region.is_p2p)
            && read.text("ip", region.ip)
            && read.integer("load_percentage", region.load_percentage)
            && read.text("country_name", region.country_name)
            && read.optionalInteger("distance", region.distance)
            && read.boolean("is_nearest", region.is_nearest)
            && read.location("location", region.location)
            && read.text("short_name", region.short_name)
            && read.text("continent", region.continent);
        if (!ok)
            return {{}, result.error};
        result.regions.append(std::move(region));
        ++index;
    }
    return result;
}
