#pragma once

#include "core/json/JSON.h"
#include "core/models/Location.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One region of the service (one VPN server), as the region list describes it.
// The field names are the reply's keys.
struct VPNRegion {
    qint64 id = 0;
    bool is_streaming = false;
    bool is_free = false;
    bool is_alive = false;
    QString server_domain;
    QString city;
    QString country_code;
    bool is_p2p = false;
    QString ip;
    qint64 load_percentage = 0;
    QString country_name;
    std::optional<qint64> distance;
    bool is_nearest = false;
    Location location;
    QString short_name;
    QString continent;

    bool operator==(const VPNRegion &) const = default;

    // The result of decoding a region list: every record, or none and the error.
    struct DecodeResult {
        QList<VPNRegion> regions;
        std::optional<Error> error;

        bool ok() const { return !error.has_value(); }
    };

    // The error domain of decoding failures; the code is one of the DecodingFailure values.
    static QString errorDomain() { return QStringLiteral("DecodingError"); }
    enum DecodingFailure {
        TypeMismatch = 1,   // a value of the wrong JSON type (or a body that is not an array)
        ValueNotFound = 2,  // a required value is null
        KeyNotFound = 3,    // a required key is missing
        DataCorrupted = 4,  // not JSON, or a number that does not fit its field
    };

    // Decodes a region-list reply, a JSON array of region objects, all or nothing.
    // Every key but "distance" is required and must not be null; ids and loads are
    // integral numbers that fit 64 bits, judged by the number as written (5.0 and 1e3
    // are integers, -9223372036854775809 does not fit); flags are JSON booleans; texts
    // are JSON strings; "location" is an object of two numbers. "distance" may be
    // missing or null. Unknown keys are ignored; a key given twice counts with its last
    // value. The error names the failing element and key, e.g. keyNotFound: element 3,
    // key "continent"; a body that is not JSON fails as such. The records are read
    // straight from the parser, with no document in between.
    static DecodeResult decodeList(const QByteArray &body);
    // The same, for a reply already parsed. A parsed document keeps a number that is not
    // a 64-bit integer only as a double, so its shortest form stands for how it was
    // written: an integer beyond 64 bits fails, as from the bytes, and so does an
    // integral double at the edge of the range (-2^63 written as -9223372036854775808.0).
    static DecodeResult decodeList(const JSON &document);
    static DecodeResult decodeList(const nlohmann::json &document);
};
