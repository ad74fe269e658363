/*
 * Tests VPNRegion::decodeList, which turns a response body into a list of region records or a
 * single error; it accepts either the raw bytes or a parsed JSON document. Bodies are derived from
 * a four-element fixture read from the source tree. The mutated helper replaces or removes one key
 * of one element, and written puts a number in exactly as typed. The tables check three things. A
 * bad element fails the whole list, with a description naming the element and the dotted key.
 * Unknown keys are ignored. The document form decodes the same way as the bytes.
 */
#include "core/models/VPNRegion.h"

#include <QFile>
#include <QtTest>

#include <limits>

// Registering this type lets the optional distance be a QTest column.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

nlohmann::json fixture()
{
    // KORVANE_SOURCE_DIR must be set in the environment. If the file is missing, the run stops,
    // and a fixture that is not valid JSON makes nlohmann::json::parse throw.
    QFile file(qEnvironmentVariable("KORVANE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/regions.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the regions fixture");
    return nlohmann::json::parse(file.readAll().toStdString());
}

// Replaces (or, for an empty value, removes) `path` ("key" or "location.latitude") in element `index`.
QByteArray mutated(int index, const QString &path, const QByteArray &value)
{
    // Each call rereads the fixture, so every mutation starts from the unmodified list.
    nlohmann::json list = fixture();
    // A negative index returns the fixture re-dumped unchanged. That output is nlohmann's compact
    // form, and the replace() calls in the tables depend on it, for example the exact text "id":12
    // with no spaces.
    if (index < 0)
        return QByteArray::fromStdString(list.dump());
    nlohmann::json *object = &list[size_t(index)];
    // For "location.latitude", the keys before the last one are walked as nested objects, and
    // "latitude" is the key that gets changed.
    QStringList keys = path.split(QLatin1Char('.'));
    const std::string last = keys.takeLast().toStdString();
    for (const QString &key : keys)
        object = &(*object)[key.toStdString()];
    // An empty value means the key is removed, which is how the keyNotFound rows are made.
    if (value.isEmpty())
        object->erase(last);
    else
        (*object)[last] = nlohmann::json::parse(value.toStdString());
    return QByteArray::fromStdString(list.dump());
}

// Element `index` with `key` written exactly as `text` (a parsed document would write the
// number in its own form: -9223372036854775809 becomes -9.223372036854776e+18).
QByteArray written(int index, const char *key, const char *text)
{
    // The quoted marker is a valid JSON string, so mutated can insert it. The text replacement
    // then puts the number in raw. For example, written(0, "id", "1e3") yields "id":1e3, where a
    // dumped document would have written 1000.0 or similar.
    const QByteArray marker = "\"@written@\"";
    return mutated(index, QString::fromLatin1(key), marker).replace(marker, QByteArray(text));
}

} // namespace

class TestVPNRegion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // This checks the fixture decoded as plain bytes. The first record is compared field by field
    // as a whole record. The later checks cover an absent or null distance, a non-ASCII city name
    // read from UTF-8, and float coordinates.
    void fixtureDecodesIntoRecords()
    {
        QFile file(qEnvironmentVariable("KORVANE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/regions.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto result = VPNRegion::decodeList(file.readAll());
        // The error is read only when ok() is false, because the message expression checks ok()
        // first.
        QVERIFY2(result.ok(), result.ok() ? "" : qPrintable(result.error->description));
        QCOMPARE(result.regions.size(), 4);

        VPNRegion frankfurt;
        frankfurt.id = 12;
        frankfurt.is_streaming = true;
        frankfurt.is_free = false;
        frankfurt.is_alive = true;
        frankfurt.server_domain = QStringLiteral("de-fra-01.vpn.example.net");
        frankfurt.city = QStringLiteral("Frankfurt");
        frankfurt.country_code = QStringLiteral("DE");
        frankfurt.is_p2p = true;
        frankfurt.ip = QStringLiteral("198.51.100.12");
        frankfurt.load_percentage = 37;
        frankfurt.country_name = QStringLiteral("Germany");
        frankfurt.distance = 412;
        frankfurt.is_nearest = true;
        frankfurt.location = Location{50.1109f, 8.6821f};
        frankfurt.short_name = QStringLiteral("DE-FRA");
        frankfurt.continent = QStringLiteral("Europe");
        QCOMPARE(result.regions[0], frankfurt);

        QCOMPARE(result.regions[1].distance, std::nullopt);
        QCOMPARE(result.regions[2].distance, std::nullopt);
        QCOMPARE(result.regions[2].city, QStringLiteral("T\u014dky\u014d"));
        QCOMPARE(result.regions[2].location.latitude, 35.0f);
        QCOMPARE(result.regions[3].location.longitude, -0.1278f);
    }

    // An empty error column means the list must decode. The element, id and distance columns are
    // then checked. Their defaults of id 12 and distance 412 match element 0 of the fixture.
    void listDecodesAllOrNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");          // empty: the list decodes
        QTest::addColumn<int>("element");            // element to check when the list decodes
        QTest::addColumn<qint64>("id");
        QTest::addColumn<std::optional<qint64>>("distance");

        const std::optional<qint64> none;
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        auto row = [](const char *name, QByteArray body, const char *error, int element = 0, qint64 id = 12,
                      std::optional<qint64> distance = 412) {
            QTest::newRow(name) << body << QString::fromUtf8(error) << element << id << distance;
        };
        auto key = [](int element, const char *path, const char *value) {
            return mutated(element, QString::fromLatin1(path), QByteArray(value));
        };

        row("the fixture", mutated(-1, {}, {}), "");
        row("an empty list", "[]", "");

        // Required keys.
        row("missing continent in a later element", key(3, "continent", ""), R"(keyNotFound: element 3, key "continent")");
        // The error text has the form "code: element N, key "path": detail", where a nested key is
        // written with a dot.
        row("missing id", key(0, "id", ""), R"(keyNotFound: element 0, key "id")");
        row("missing location", key(1, "location", ""), R"(keyNotFound: element 1, key "location")");
        row("missing latitude", key(2, "location.latitude", ""), R"(keyNotFound: element 2, key "location.latitude")");
        row("null city", key(0, "city", "null"), R"(valueNotFound: element 0, key "city": found null)");
        row("null is_free", key(0, "is_free", "null"), R"(valueNotFound: element 0, key "is_free": found null)");

        // Booleans only as JSON booleans.
        row("is_alive as number 1", key(0, "is_alive", "1"), R"(typeMismatch: element 0, key "is_alive": expected Bool)");
        row("is_p2p as text", key(1, "is_p2p", R"("true")"), R"(typeMismatch: element 1, key "is_p2p": expected Bool)");

        // Texts only as strings.
        row("city as number", key(0, "city", "5"), R"(typeMismatch: element 0, key "city": expected String)");
        row("ip as array", key(0, "ip", "[]"), R"(typeMismatch: element 0, key "ip": expected String)");

        // Integral numbers that fit 64 bits.
        row("id 12.5", key(0, "id", "12.5"), R"(dataCorrupted: element 0, key "id": number 12.5 does not fit Int64)");
        row("id 1e30", key(0, "id", "1e30"), R"(dataCorrupted: element 0, key "id": number 1e+30 does not fit Int64)");
        row("id 2^63", key(0, "id", "9223372036854775808"),
            R"(dataCorrupted: element 0, key "id": number 9223372036854775808 does not fit Int64)");
        row("id as text", key(0, "id", R"("12")"), R"(typeMismatch: element 0, key "id": expected Int64)");
        row("load_percentage as boolean", key(0, "load_percentage", "true"),
            R"(typeMismatch: element 0, key "load_percentage": expected Int64)");
        row("id int64 max", key(0, "id", "9223372036854775807"), "", 0, max);
        row("id int64 min", key(0, "id", "-9223372036854775808"), "", 0, min);
        // 5.0 is accepted because it has no fractional part.
        row("id written 5.0", key(0, "id", "5.0"), "", 0, 5);
        row("id written 1e3", written(0, "id", "1e3"), "", 0, 1000);
        // 12.50e1 is 125 exactly, so it is accepted even though it is written with a fraction.
        row("id written 12.50e1", written(0, "id", "12.50e1"), "", 0, 125);
        // As a double, this text would round to 2^63, which does not fit. The row expects int64
        // max, so the fit is judged from the written digits. The same holds for the tiny-fraction
        // row below: it would round to 1.0 but is refused.
        row("id int64 max written 9223372036854775807.0", written(0, "id", "9223372036854775807.0"), "", 0, max);
        row("id int64 min written -9223372036854775808.0", written(0, "id", "-9223372036854775808.0"), "", 0, min);
        // Rows made with written() echo the number exactly as it was typed.
        row("load_percentage below 64 bits", written(0, "load_percentage", "-9223372036854775809"),
            R"(dataCorrupted: element 0, key "load_percentage": number -9223372036854775809 does not fit Int64)");
        row("load_percentage far below 64 bits", written(2, "load_percentage", "-100000000000000000000"),
            R"(dataCorrupted: element 2, key "load_percentage": number -100000000000000000000 does not fit Int64)");
        row("id 2^64", written(0, "id", "18446744073709551616"),
            R"(dataCorrupted: element 0, key "id": number 18446744073709551616 does not fit Int64)");
        row("id 2^63 written 9.223372036854775808e18", written(0, "id", "9.223372036854775808e18"),
            R"(dataCorrupted: element 0, key "id": number 9.223372036854775808e18 does not fit Int64)");
        row("id with a tiny fraction", written(0, "id", "1.0000000000000000001"),
            R"(dataCorrupted: element 0, key "id": number 1.0000000000000000001 does not fit Int64)");

        // The optional distance.
        row("distance missing", key(0, "distance", ""), "", 0, 12, none);
        row("distance null", key(0, "distance", "null"), "", 0, 12, none);
        row("distance int64 max", key(0, "distance", "9223372036854775807"), "", 0, 12, max);
        row("distance 12.5", key(0, "distance", "12.5"),
            R"(dataCorrupted: element 0, key "distance": number 12.5 does not fit Int64)");
        row("distance as text", key(0, "distance", R"("12")"), R"(typeMismatch: element 0, key "distance": expected Int64)");
        row("distance below 64 bits", written(1, "distance", "-9223372036854775809"),
            R"(dataCorrupted: element 1, key "distance": number -9223372036854775809 does not fit Int64)");

        // The nested position.
        row("location as array", key(0, "location", "[50,8]"), R"(typeMismatch: element 0, key "location": expected Object)");
        row("longitude as text", key(0, "location.longitude", R"("8.6")"),
            R"(typeMismatch: element 0, key "location.longitude": expected Float)");
        // 1e300 is a valid double but is beyond float range.
        row("latitude beyond float", key(0, "location.latitude", "1e300"),
            R"(dataCorrupted: element 0, key "location.latitude": number 1e+300 does not fit Float)");

        // QByteArray::replace changes every occurrence, so each element gains an earlier, complete
        // location before its own. Element 0's own latitude is then removed. The expected error
        // shows that the last location given is the one that counts.
        row("location given twice, the last one without latitude",
            mutated(-1, {}, {}).replace(R"("location":{)", R"("location":{"latitude":1,"longitude":2},"location":{)")
                .replace(R"("latitude":50.1109,)", ""),
            R"(keyNotFound: element 0, key "location.latitude")");

        // Unknown keys are ignored.
        row("an extra flag", key(0, "is_premium", "true"), "");
        row("an extra nested object", key(0, "meta", R"({"a":[1,{"b":null}]})"), "");
        row("an extra key inside location", key(0, "location.altitude", R"({"m":[1e300,{"latitude":"x"}]})"), "");
        // A key given twice counts with its last value, as in a parsed document.
        row("id given twice, the last one valid", mutated(-1, {}, {}).replace(R"("id":12)", R"("id":"x","id":12)"), "");
        row("id given twice, the last one null", mutated(-1, {}, {}).replace(R"("id":12)", R"("id":12,"id":null)"),
            R"(valueNotFound: element 0, key "id": found null)");

        // Bodies that are not a list of objects.
        row("an error object", R"({"errors":{},"message":"Unauthenticated."})", "typeMismatch: expected Array");
        row("a string", R"("regions")", "typeMismatch: expected Array");
        row("an element that is not an object", "[1]", "typeMismatch: element 0: expected Object");
        row("a null element", "[null]", "typeMismatch: element 0: expected Object");
        row("an empty body", "", "dataCorrupted: the data is not valid JSON");
        row("an HTML page", "<html><body>502 Bad Gateway</body></html>", "dataCorrupted: the data is not valid JSON");
        // chopped(3) cuts the closing brackets, leaving unbalanced JSON.
        row("a truncated list", mutated(-1, {}, {}).chopped(3), "dataCorrupted: the data is not valid JSON");
        // Element 0 has a bad city, but the body as a whole is invalid JSON. The expected error is
        // the parse failure, so the whole body is checked as JSON before any element is decoded.
        row("a failing element, then text that is not JSON", key(0, "city", "5").chopped(1) + ",]",
            "dataCorrupted: the data is not valid JSON");
        row("an object, then text that is not JSON", R"({"errors":{}} x)", "dataCorrupted: the data is not valid JSON");
    }

    // On failure, regions must be empty and the error must belong to VPNRegion's own domain. No
    // partial list is returned.
    void listDecodesAllOrNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(int, element);
        QFETCH(qint64, id);
        QFETCH(std::optional<qint64>, distance);

        const auto result = VPNRegion::decodeList(body);
        if (!error.isEmpty()) {
            QVERIFY(!result.ok());
            QCOMPARE(result.error->domain, VPNRegion::errorDomain());
            QCOMPARE(result.error->description, error);
            QVERIFY(result.regions.isEmpty());
            return;
        }
        QVERIFY2(result.ok(), result.ok() ? "" : qPrintable(result.error->description));
        // "[]" has no element to index, so it returns early. Every other row that succeeds has the
        // fixture's four elements.
        if (body == "[]") {
            QVERIFY(result.regions.isEmpty());
            return;
        }
        QCOMPARE(result.regions.size(), 4);
        QCOMPARE(result.regions[element].id, id);
        QCOMPARE(result.regions[element].distance, distance);
    }

    // decodeList also accepts a parsed JSON document. Each row here is valid JSON, and the
    // document form must agree with the byte form on success, on the regions returned, and on
    // which element and key fail.
    void parsedDocumentDecodesLikeItsBytes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        auto key = [](int element, const char *path, const char *value) {
            return mutated(element, QString::fromLatin1(path), QByteArray(value));
        };
        QTest::newRow("the fixture") << mutated(-1, {}, {}) << true;
        QTest::newRow("id written 1e3") << written(0, "id", "1e3") << true;
        QTest::newRow("distance null") << key(2, "distance", "null") << true;
        QTest::newRow("load_percentage below 64 bits") << written(0, "load_percentage", "-9223372036854775809") << false;
        QTest::newRow("id 2^63") << written(0, "id", "9223372036854775808") << false;
        QTest::newRow("id 12.5") << key(0, "id", "12.5") << false;
        QTest::newRow("missing longitude") << key(3, "location.longitude", "") << false;
        QTest::newRow("location as array") << key(1, "location", "[1,2]") << false;
        QTest::newRow("null short_name") << key(0, "short_name", "null") << false;
        QTest::newRow("is_free as text") << key(0, "is_free", R"("no")") << false;
    }
    void parsedDocumentDecodesLikeItsBytes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        const auto document = JSON::parse(body);
        // Every body must parse, because the document form needs a parsed document to decode.
        QVERIFY(document);
        const auto fromDocument = VPNRegion::decodeList(*document);
        const auto fromBytes = VPNRegion::decodeList(body);
        QCOMPARE(fromBytes.ok(), decodes);
        QCOMPARE(fromDocument.ok(), decodes);
        QCOMPARE(fromDocument.regions, fromBytes.regions);
        // The same failure of the same element and key (a document writes numbers its own way).
        if (!decodes) {
            QCOMPARE(fromDocument.error->code, fromBytes.error->code);
            // section() keeps the text up to the key name, for example dataCorrupted: element 0,
            // key "load_percentage. The number after it is ignored, because a document may print
            // it differently.
            QCOMPARE(fromDocument.error->description.section(QLatin1Char('"'), 0, 1),
                     fromBytes.error->description.section(QLatin1Char('"'), 0, 1));
        }
    }
};

QTEST_GUILESS_MAIN(TestVPNRegion)
#include "tst_vpnregion.moc"
