#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// A read-only JSON document (or a node inside one) with lookups that never fail.
//
// Looking up a member or an element that is not there gives a null document whose
// exists() is false; further lookups on it stay missing. A member that is present
// with the value null exists. The typed accessors never fail either: each has a
// fixed fall-back for values of another type (see the accessors below).
//
// Copies are cheap: every node shares the parsed document it came from.
class JSON
{
public:
    // The null document (present, value null).
    JSON();
    // Wraps a ready document.
    explicit JSON(nlohmann::json value);

    // Parses reply bytes; no value when they are not JSON text (RFC 8259, UTF-8
    // checked) or when the top level is a bare value rather than an object or array.
    static std::optional<JSON> parse(const QByteArray &bytes);
    // A document holding the JSON string `text` (for comparisons such as
    // json["code"] == JSON::fromString("E0141")).
    static JSON fromString(const QString &text);

    // The member `key` of an object; a missing document for anything else.
    JSON operator[](const QString &key) const;
    // The element at `index` of an array; a missing document when out of range or not an array.
    JSON operator[](qsizetype index) const;

    // False only for the result of a lookup that found nothing.
    bool exists() const { return m_exists; }

    bool isNull() const;
    bool isBool() const;
    bool isNumber() const;
    bool isString() const;
    bool isArray() const;
    bool isObject() const;

    // A string as is; a number as its decimal text (integral values without a
    // fraction, others in their shortest exact form, e.g. "12.5"); a boolean as
    // "true" or "false"; anything else the empty text.
    QString stringValue() const;
    // A number's integer value (fractions truncated toward zero, saturated to the
    // 64-bit range); a string holding a decimal number (surrounding blanks allowed)
    // parsed the same way, any other string 0; a boolean as 1 or 0; anything else 0.
    qint64 intValue() const;
    // A boolean as is; a number true when not zero; a string true exactly when it
    // equals "true", "y", "t", "yes" or "1" ignoring case; anything else false.
    bool boolValue() const;
    // The elements of an array; an empty list for anything else.
    QList<JSON> arrayValue() const;
    // The text of a JSON string; no value for anything else.
    std::optional<QString> string() const;

    // Same JSON value (numbers compare by value across integer and floating kinds).
    // A missing document equals null.
    bool operator==(const JSON &other) const;

    // The underlying value (a null value for a missing document).
    const nlohmann::json &raw() const { return *m_node; }

private:
    JSON(std::shared_ptr<const nlohmann::json> root, const nlohmann::json *node, bool exists);
    JSON missing() const;

    std::shared_ptr<const nlohmann::json> m_root;
    const nlohmann::json *m_node;
    bool m_exists = true;
};
