#include "core/models/VPNRegion.h"

#include <QHash>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

using Value = nlohmann::json;

enum Field {
    Id,
    IsStreaming,
    IsFree,
    IsAlive,
    ServerDomain,
    City,
    CountryCode,
    IsP2p,
    Ip,
    LoadPercentage,
    CountryName,
    Distance,
    IsNearest,
    LocationField,
    ShortName,
    Continent,
    FieldCount,
    Latitude = FieldCount,
    Longitude,
    SlotCount,
    Unknown = SlotCount,
};

// The reply's keys, in the record's order (which is also the order failures are reported in).
constexpr std::array<std::string_view, SlotCount> keys{
    "id", "is_streaming", "is_free", "is_alive", "server_domain", "city", "country_code", "is_p2p", "ip",
    "load_percentage", "country_name", "distance", "is_nearest", "location", "short_name", "continent",
    "latitude", "longitude",
};

enum class Kind { Integer, OptionalInteger, Boolean, Text, Object, Real };

constexpr Kind kindOf(int slot)
{
    switch (slot) {
    case Id:
    case LoadPercentage:
        return Kind::Integer;
    case Distance:
        return Kind::OptionalInteger;
    case IsStreaming:
    case IsFree:
    case IsAlive:
    case IsP2p:
    case IsNearest:
        return Kind::Boolean;
    case LocationField:
        return Kind::Object;
    case Latitude:
    case Longitude:
        return Kind::Real;
    default:
        return Kind::Text;
    }
}

int regionField(std::string_view key)
{
    for (int field = 0; field < FieldCount; ++field) {
        if (keys[size_t(field)] == key)
            return field;
    }
    return Unknown;
}

int locationField(std::string_view key)
{
    if (key == keys[Latitude])
        return Latitude;
    if (key == keys[Longitude])
        return Longitude;
    return Unknown;
}

// The exact value of a JSON number as written ("5.0", "1e3", "-9223372036854775809") when it
// is an integer that fits 64 bits; no value otherwise. The text is a number of JSON's grammar.
std::optional<qint64> exactInteger(std::string_view text)
{
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    // The significant digits, without leading zeros, and the power of ten they are scaled by.
    std::string digits;
    long long scale = 0;
    bool fraction = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        const char c = text[at];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (fraction)
            --scale;
        if (c != '0' || !digits.empty())
            digits.push_back(c);
    }
    if (at < text.size()) {
        ++at;
        const bool negativeExponent = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        long long exponent = 0;
        for (; at < text.size(); ++at)
            exponent = std::min(exponent * 10 + (text[at] - '0'), 1'000'000'000LL);
        scale += negativeExponent ? -exponent : exponent;
    }
    if (digits.empty())
        return 0;
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    // A fraction that is left, or more digits than 2^63 has (19), is no 64-bit integer.
    if (scale < 0 || qsizetype(digits.size()) + scale > 19)
        return std::nullopt;
    quint64 magnitude = 0;
    for (char c : digits)
        magnitude = magnitude * 10 + quint64(c - '0');
    for (long long i = 0; i < scale; ++i)
        magnitude *= 10;
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    if (magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

// The region records of one list, built value by value. Within one object a key given twice
// counts with its last value, as in a parsed document; what is wrong with an element is
// decided when it ends, field by field in the record's order, so the first failure reported
// is the first field that fails.
class RegionListBuilder
{
public:
    enum class Structure { Object, Array };

    // Each element of the list: begin, then its members (key, then the value), then end.
    void beginElement()
    {
        m_region = VPNRegion();
        m_states.fill(State::Missing);
        m_outOfRange.clear();
    }

    // Selects the member that the next value belongs to; false for a key the record does not name.
    bool regionKey(std::string_view key)
    {
        m_slot = regionField(key);
        return m_slot != Unknown;
    }
    bool locationKey(std::string_view key)
    {
        m_slot = locationField(key);
        return m_slot != Unknown;
    }

    void null() { set(State::Null); }
    void boolean(bool value)
    {
        if (m_slot == Unknown)
            return;
        if (kindOf(m_slot) != Kind::Boolean)
            return set(State::Mismatch);
        booleanOf(m_slot) = value;
        set(State::Ready);
    }
    void integer(qint64 value)
    {
        if (m_slot == Unknown)
            return;
        switch (kindOf(m_slot)) {
        case Kind::Integer:
        case Kind::OptionalInteger:
            return setInteger(value);
        case Kind::Real:
            return setReal(double(value), [&] { return QString::number(value); });
        default:
            return set(State::Mismatch);
        }
    }
    void unsignedInteger(quint64 value)
    {
        if (value <= quint64(std::numeric_limits<qint64>::max()))
            return integer(qint64(value));
        // Beyond the signed range: a number like any other that is no 64-bit integer.
        std::string written;
        floating(double(value), [&] { return std::string_view(written = std::to_string(value)); });
    }
    // A number with a fraction or an exponent, or an integer beyond 64 bits; `written` gives
    // the number as written.
    template<typename Written>
    void floating(double value, Written written)
    {
        if (m_slot == Unknown)
            return;
        switch (kindOf(m_slot)) {
        case Kind::Integer:
        case Kind::OptionalInteger: {
            const std::string_view text = written();
            if (const auto exact = exactInteger(text))
                return setInteger(*exact);
            return setOutOfRange(QString::fromLatin1(text.data(), qsizetype(text.size())));
        }
        case Kind::Real:
            return setReal(value, [&] {
                const std::string_view text = written();
                return QString::fromLatin1(text.data(), qsizetype(text.size()));
            });
        default:
            return set(State::Mismatch);
        }
    }
    void text(std::string_view value)
    {
        if (m_slot == Unknown)
            return;
        if (kindOf(m_slot) != Kind::Text)
            return set(State::Mismatch);
        textOf(m_slot) = QString::fromUtf8(value.data(), qsizetype(value.size()));
        set(State::Ready);
    }
    // An object or an array as the value; true when it is the location object, whose members
    // follow (each a location key, then its value), and false when its content is of no use.
    bool structure(Structure structure)
    {
        if (m_slot == Unknown)
            return false;
        if (kindOf(m_slot) != Kind::Object || structure != Structure::Object) {
            set(State::Mismatch);
            return false;
        }
        // A second location replaces the first as a whole.
        m_states[Latitude] = m_states[Longitude] = State::Missing;
        set(State::Ready);
        return true;
    }

    // Ends the element: its record, or the first failure of its fields.
    std::optional<Error> endElement(qsizetype index)
    {
        for (int slot = 0; slot < FieldCount; ++slot) {
            if (auto error = check(slot, index))
                return error;
            if (slot != LocationField)
                continue;
            for (int member : {Latitude, Longitude}) {
                if (auto error = check(member, index))
                    return error;
            }
        }
        m_regions.append(std::move(m_region));
        return std::nullopt;
    }

    QList<VPNRegion> takeRegions() { return std::move(m_regions); }

    static Error listError(VPNRegion::DecodingFailure code, const QString &description)
    {
        return Error{VPNRegion::errorDomain(), code, description};
    }

private:
    enum class State : quint8 { Missing, Null, Mismatch, OutOfRange, Ready };

    void set(State state)
    {
        if (m_slot != Unknown)
            m_states[size_t(m_slot)] = state;
    }
    void setInteger(qint64 value)
    {
        (m_slot == Id ? m_region.id : m_slot == LoadPercentage ? m_region.load_percentage : m_distance) = value;
        set(State::Ready);
    }
    void setOutOfRange(const QString &written)
    {
        m_outOfRange[m_slot] = written;
        set(State::OutOfRange);
    }
    template<typename Written>
    void setReal(double value, Written written)
    {
        if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX))
            return setOutOfRange(written());
        (m_slot == Latitude ? m_region.location.latitude : m_region.location.longitude) = float(value);
        set(State::Ready);
    }

    bool &booleanOf(int slot)
    {
        switch (slot) {
        case IsStreaming: return m_region.is_streaming;
        case IsFree: return m_region.is_free;
        case IsAlive: return m_region.is_alive;
        case IsP2p: return m_region.is_p2p;
        default: return m_region.is_nearest;
        }
    }
    QString &textOf(int slot)
    {
        switch (slot) {
        case ServerDomain: return m_region.server_domain;
        case City: return m_region.city;
        case CountryCode: return m_region.country_code;
        case Ip: return m_region.ip;
        case CountryName: return m_region.country_name;
        case ShortName: return m_region.short_name;
        default: return m_region.continent;
        }
    }

    std::optional<Error> check(int slot, qsizetype index)
    {
        const State state = m_states[size_t(slot)];
        const Kind kind = kindOf(slot);
        if (kind == Kind::OptionalInteger) {
            // Missing or null: no distance.
            if (state == State::Missing || state == State::Null || state == State::Ready) {
                m_region.distance = state == State::Ready ? std::optional<qint64>(m_distance) : std::nullopt;
                return std::nullopt;
            }
        }
        switch (state) {
        case State::Ready:
            return std::nullopt;
        case State::Missing:
            return fail(VPNRegion::KeyNotFound, "keyNotFound", slot, index, QString());
        case State::Null:
            return fail(VPNRegion::ValueNotFound, "valueNotFound", slot, index, QStringLiteral(": found null"));
        case State::Mismatch:
            return fail(VPNRegion::TypeMismatch, "typeMismatch", slot, index, QStringLiteral(": expected ") + expected(kind));
        case State::OutOfRange:
            return fail(VPNRegion::DataCorrupted, "dataCorrupted", slot, index,
                        QStringLiteral(": number %1 does not fit %2").arg(m_outOfRange.value(slot), expected(kind)));
        }
        return std::nullopt;
    }

    static QString expected(Kind kind)
    {
        switch (kind) {
        case Kind::Integer:
        case Kind::OptionalInteger:
            return QStringLiteral("Int64");
        case Kind::Boolean:
            return QStringLiteral("Bool");
        case Kind::Object:
            return QStringLiteral("Object");
        case Kind::Real:
            return QStringLiteral("Float");
        case Kind::Text:
            break;
        }
        return QStringLiteral("String");
    }

    static Error fail(VPNRegion::DecodingFailure code, const char *kind, int slot, qsizetype index, const QString &detail)
    {
        const std::string_view key = keys[size_t(slot)];
        const QString path = (slot == Latitude || slot == Longitude ? QStringLiteral("location.") : QString())
            + QString::fromLatin1(key.data(), qsizetype(key.size()));
        return listError(code, QStringLiteral("%1: element %2, key \"%3\"%4").arg(QLatin1String(kind)).arg(index).arg(path, detail));
    }

    QList<VPNRegion> m_regions;
    VPNRegion m_region;
    qint64 m_distance = 0;
    std::array<State, SlotCount> m_states{};
    QHash<int, QString> m_outOfRange;
    int m_slot = Unknown;
};

Error notAnArray()
{
    return RegionListBuilder::listError(VPNRegion::TypeMismatch, QStringLiteral("typeMismatch: expected Array"));
}

Error notAnObject(qsizetype index)
{
    return RegionListBuilder::listError(VPNRegion::TypeMismatch,
                                        QStringLiteral("typeMismatch: element %1: expected Object").arg(index));
}

// Decodes straight from the parser's events, with no document in between. Every event is
// read to the end, so that a body that is not JSON fails as such even after a failed element.
class RegionListReader
{
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    bool null() { return scalar([&] { m_builder.null(); }); }
    bool boolean(bool value) { return scalar([&] { m_builder.boolean(value); }); }
    bool number_integer(number_integer_t value) { return scalar([&] { m_builder.integer(value); }); }
    bool number_unsigned(number_unsigned_t value) { return scalar([&] { m_builder.unsignedInteger(value); }); }
    bool number_float(number_float_t value, const string_t &written)
    {
        return scalar([&] { m_builder.floating(value, [&] { return std::string_view(written); }); });
    }
    bool string(string_t &value) { return scalar([&] { m_builder.text(value); }); }
    bool binary(binary_t &) { return scalar([] {}); }

    bool start_object(std::size_t) { return open(RegionListBuilder::Structure::Object); }
    bool start_array(std::size_t) { return open(RegionListBuilder::Structure::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t &key)
    {
        if (m_error || m_skipped)
            return true;
        if (m_depth == RegionDepth)
            m_builder.regionKey(key);
        else if (m_depth == LocationDepth)
            m_builder.locationKey(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        m_invalid = true;
        return false;
    }

    VPNRegion::DecodeResult result()
    {
        if (m_invalid)
            return {{}, RegionListBuilder::listError(VPNRegion::DataCorrupted, QStringLiteral("dataCorrupted: the data is not valid JSON"))};
        if (m_error)
            return {{}, m_error};
        return {m_builder.takeRegions(), std::nullopt};
    }

private:
    // Depths of the open containers: the list, an element, its location.
    enum { ListDepth = 1, RegionDepth = 2, LocationDepth = 3 };

    template<typename Apply>
    bool scalar(Apply apply)
    {
        if (m_error || m_skipped)
            return true;
        if (m_depth == 0)
            m_error = notAnArray();
        else if (m_depth == ListDepth)
            m_error = notAnObject(m_index);
        else
            apply();
        return true;
    }

    bool open(RegionListBuilder::Structure structure)
    {
        ++m_depth;
        if (m_error)
            return true;
        if (m_skipped) {
            ++m_skipped;
            return true;
        }
        switch (m_depth) {
        case ListDepth:
            if (structure != RegionListBuilder::Structure::Array)
                m_error = notAnArray();
            break;
        case RegionDepth:
            if (structure != RegionListBuilder::Structure::Object)
                m_error = notAnObject(m_index);
            else
                m_builder.beginElement();
            break;
        case LocationDepth:
            if (!m_builder.structure(structure))
                m_skipped = 1;
            break;
        default:
            m_builder.structure(structure);
            m_skipped = 1;
        }
        return true;
    }

    bool close()
    {
        --m_depth;
        if (m_error)
            return true;
        if (m_skipped) {
            --m_skipped;
            return true;
        }
        if (m_depth == ListDepth) {
            m_error = m_builder.endElement(m_index);
            ++m_index;
        }
        return true;
    }

    RegionListBuilder m_builder;
    std::optional<Error> m_error;
    bool m_invalid = false;
    int m_depth = 0;
    int m_skipped = 0; // open containers whose content is of no use
    qsizetype m_index = 0;
};

// Hands the members of one parsed object to the builder: values of keys the record names,
// and the members of the location object.
void readObject(const Value &object, RegionListBuilder &builder, bool location)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!(location ? builder.locationKey(it.key()) : builder.regionKey(it.key())))
            continue;
        const Value &value = it.value();
        switch (value.type()) {
        case Value::value_t::null:
            builder.null();
            break;
        case Value::value_t::boolean:
            builder.boolean(value.get<bool>());
            break;
        case Value::value_t::number_integer:
            builder.integer(value.get<std::int64_t>());
            break;
        case Value::value_t::number_unsigned:
            builder.unsignedInteger(value.get<std::uint64_t>());
            break;
        case Value::value_t::number_float: {
            // The document keeps the number, not how it was written: its shortest form stands
            // for it (-9223372036854775809 was read as -9.223372036854776e+18, beyond 64 bits).
            std::string written;
            builder.floating(value.get<double>(), [&] { return std::string_view(written = value.dump()); });
            break;
        }
        case Value::value_t::string:
            builder.text(value.get_ref<const std::string &>());
            break;
        case Value::value_t::object:
            if (builder.structure(RegionListBuilder::Structure::Object) && !location)
                readObject(value, builder, true);
            break;
        default:
            builder.structure(RegionListBuilder::Structure::Array);
        }
    }
}

} // namespace

VPNRegion::DecodeResult VPNRegion::decodeList(const QByteArray &body)
{
    RegionListReader reader;
    nlohmann::json::sax_parse(body.constBegin(), body.constEnd(), &reader);
    return reader.result();
}

VPNRegion::DecodeResult VPNRegion::decodeList(const JSON &document)
{
    return decodeList(document.raw());
}

VPNRegion::DecodeResult VPNRegion::decodeList(const nlohmann::json &document)
{
    if (!document.is_array())
        return {{}, notAnArray()};
    RegionListBuilder builder;
    qsizetype index = 0;
    for (const auto &element : document) {
        if (!element.is_object())
            return {{}, notAnObject(index)};
        builder.beginElement();
        readObject(element, builder, false);
        if (auto error = builder.endElement(index))
            return {{}, error};
        ++index;
    }
    return {builder.takeRegions(), std::nullopt};
}
