/*
 * Wraps nlohmann::json for reading. A constructor or parse() owns the document through a shared
 * pointer. Each lookup returns a JSON that shares that owner and holds a raw pointer to the node
 * inside it, so a child stays valid while any copy of it lives. A failed lookup points at one
 * static null node with exists false, so accessors can read m_node without checking. Typed
 * accessors switch on the node's type and apply fixed conversions, using helpers for saturating
 * numbers, number text and decimal strings.
 */
#include "core/json/JSON.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A function-local static that is built on first use and never freed, so every missing node can
// point at it for as long as the program runs.
const nlohmann::json &nullNode()
{
    static const nlohmann::json node;
    return node;
}

// Truncates toward zero and saturates to the 64-bit range; NaN gives 0.
qint64 saturatingTruncate(double value)
{
    // Converting NaN or an out-of-range double to an integer is undefined, so those cases are
    // settled before the cast.
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double while qint64's maximum is not. So 1e19 saturates to the maximum,
    // anything below -2^63 saturates to the minimum, and -2^63 itself truncates exactly.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

QString doubleText(double value)
{
    // Integral doubles below 2^53 are exact, so they print without a fraction: 12.0 gives "12".
    // Larger or fractional values take to_chars' shortest round-trip form, so 12.5 gives "12.5".
    constexpr double exactIntegers = 9007199254740992.0; // 2^53
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < exactIntegers)
        return QString::number(static_cast<qint64>(value));
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

// A decimal number in the whole text (surrounding blanks allowed): an optional sign,
// digits with an optional fraction, an optional exponent. No value for anything else.
std::optional<qint64> decimalTextValue(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    const char *start = p;
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    const char *digitsStart = p;
    while (p != end && *p >= '0' && *p <= '9')
        ++p;
    // Counts integer and fraction digits together, so ".5" and "5." are accepted and a lone "." is
    // not.
    qsizetype digits = p - digitsStart;
    bool integral = true;
    if (p != end && *p == '.') {
        integral = false;
        ++p;
        const char *fractionStart = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        digits += p - fractionStart;
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" give no
    // value.
    if (p != end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        const char *exponentStart = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        if (p == exponentStart)
            return std::nullopt;
    }
    // Any byte left over, such as the x in "12x", rejects the whole text.
    if (p != end)
        return std::nullopt;

    // Integers are built digit by digit rather than through a double, so values above 2^53 keep
    // every digit. In this branch everything from digitsStart to end is a digit.
    if (integral) {
        const bool negative = *start == '-';
        quint64 magnitude = 0;
        // The cap is 2^63, the magnitude of qint64's minimum. So "-9223372036854775808" gives
        // exactly that minimum, and "9223372036854775808" saturates to the maximum.
        constexpr quint64 cap = quint64(std::numeric_limits<qint64>::max()) + 1;
        for (const char *d = digitsStart; d != end; ++d) {
            magnitude = magnitude * 10 + quint64(*d - '0');
            if (magnitude > cap) {
                magnitude = cap;
                break;
            }
        }
        if (negative)
            return magnitude >= cap ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
        return magnitude >= cap ? std::numeric_limits<qint64>::max() : qint64(magnitude);
    }
    // A fraction or exponent goes through strtod on the trimmed bytes and is then truncated:
    // "2.9e1" gives 29 and "-0.5" gives 0.
    return saturatingTruncate(std::strtod(bytes.constData(), nullptr));
}

} // namespace

JSON::JSON()
    : m_root(std::make_shared<const nlohmann::json>())
    , m_node(m_root.get())
{
}

JSON::JSON(nlohmann::json value)
    : m_root(std::make_shared<const nlohmann::json>(std::move(value)))
    , m_node(m_root.get())
{
}

// node must point into root's document or at the static null node, and root keeps the document
// alive for as long as this JSON exists.
JSON::JSON(std::shared_ptr<const nlohmann::json> root, const nlohmann::json *node, bool exists)
    : m_root(std::move(root))
    , m_node(node)
    , m_exists(exists)
{
}

JSON JSON::missing() const
{
    // Keeps the current root even though the node is static. The false flag is the only thing that
    // marks the lookup as missing.
    return JSON(m_root, &nullNode(), false);
}

std::optional<JSON> JSON::parse(const QByteArray &bytes)
{
    // With exceptions turned off, malformed input gives a discarded value instead of throwing.
    auto value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    // A reply is an object or an array; a bare value ("null", "true", 5) is no reply document.
    if (value.is_discarded() || !(value.is_object() || value.is_array()))
        return std::nullopt;
    return JSON(std::move(value));
}

JSON JSON::fromString(const QString &text)
{
    return JSON(nlohmann::json(text.toStdString()));
}

JSON JSON::operator[](const QString &key) const
{
    if (!m_node->is_object())
        return missing();
    // A missing key differs from a present null only through exists(). For {"a":null}, ["a"]
    // exists and ["b"] does not.
    const auto it = m_node->find(key.toStdString());
    if (it == m_node->end())
        return missing();
    return JSON(m_root, &*it, true);
}

JSON JSON::operator[](qsizetype index) const
{
    // The negative check comes before the size_t cast, so a negative index cannot wrap into a huge
    // one.
    if (!m_node->is_array() || index < 0 || size_t(index) >= m_node->size())
        return missing();
    return JSON(m_root, &(*m_node)[size_t(index)], true);
}

bool JSON::isNull() const { return m_node->is_null(); }
bool JSON::isBool() const { return m_node->is_boolean(); }
bool JSON::isNumber() const { return m_node->is_number(); }
bool JSON::isString() const { return m_node->is_string(); }
bool JSON::isArray() const { return m_node->is_array(); }
bool JSON::isObject() const { return m_node->is_object(); }

QString JSON::stringValue() const
{
    switch (m_node->type()) {
    case nlohmann::json::value_t::string:
        return QString::fromStdString(m_node->get_ref<const std::string &>());
    case nlohmann::json::value_t::number_integer:
        return QString::number(m_node->get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(m_node->get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return doubleText(m_node->get<double>());
    case nlohmann::json::value_t::boolean:
        return m_node->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

qint64 JSON::intValue() const
{
    switch (m_node->type()) {
    case nlohmann::json::value_t::number_integer:
        return m_node->get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto value = m_node->get<std::uint64_t>();
        // Values above qint64's maximum saturate: 18446744073709551615 gives 9223372036854775807.
        return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(value);
    }
    case nlohmann::json::value_t::number_float:
        return saturatingTruncate(m_node->get<double>());
    case nlohmann::json::value_t::string:
        // A string that is no decimal number, such as "12abc" or "", gives 0.
        return decimalTextValue(QString::fromStdString(m_node->get_ref<const std::string &>())).value_or(0);
    case nlohmann::json::value_t::boolean:
        return m_node->get<bool>() ? 1 : 0;
    default:
        return 0;
    }
}

bool JSON::boolValue() const
{
    switch (m_node->type()) {
    case nlohmann::json::value_t::boolean:
        return m_node->get<bool>();
    case nlohmann::json::value_t::number_integer:
        return m_node->get<std::int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned:
        return m_node->get<std::uint64_t>() != 0;
    case nlohmann::json::value_t::number_float:
        return m_node->get<double>() != 0.0;
    case nlohmann::json::value_t::string: {
        // The text is lower-cased first, so "YES" and "True" are true, while "on" and "2" are
        // false.
        const QString text = QString::fromStdString(m_node->get_ref<const std::string &>()).toLower();
        return text == QLatin1String("true") || text == QLatin1String("y") || text == QLatin1String("t")
            || text == QLatin1String("yes") || text == QLatin1String("1");
    }
    default:
        return false;
    }
}

QList<JSON> JSON::arrayValue() const
{
    QList<JSON> elements;
    if (!m_node->is_array())
        return elements;
    elements.reserve(qsizetype(m_node->size()));
    for (const auto &element : *m_node)
        elements.append(JSON(m_root, &element, true));
    return elements;
}

std::optional<QString> JSON::string() const
{
    if (!m_node->is_string())
        return std::nullopt;
    return QString::fromStdString(m_node->get_ref<const std::string &>());
}

bool JSON::operator==(const JSON &other) const
{
    // Only node values are compared, so a missing lookup equals a present null, and nodes from
    // different documents can be equal.
    return *m_node == *other.m_node;
}
