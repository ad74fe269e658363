/*
 * Unit tests for the JSON wrapper. They check how each accessor converts a value of every JSON
 * type, then cover lookups that find nothing, exact 64-bit integers, equality, which byte strings
 * parse, whether nodes still work after their document is gone, and the type predicates. The table
 * rows reach their value through the member helper, which wraps the text as the member of a
 * one-key object. This is needed because the parse rows below show that a top-level scalar such as
 * 5 or "x" is refused.
 */
#include "core/json/JSON.h"

#include <QtTest>

#include <limits>

// Registering the optional type lets it serve as a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The member "v" of {"v": <valueText>}, or the missing member when valueText is empty.
JSON member(const QByteArray &valueText)
{
    // An empty text yields "{}", so the lookup of "v" gives the missing member. Any other text is
    // spliced in, so "5" becomes {"v":5}.
    const QByteArray document = valueText.isEmpty() ? QByteArray("{}") : "{\"v\":" + valueText + "}";
    const auto parsed = JSON::parse(document);
    // A row whose text does not parse stops the whole run here rather than failing one row, so
    // every row's value text must be valid JSON.
    if (!parsed)
        qFatal("not JSON: %s", document.constData());
    return (*parsed)[QStringLiteral("v")];
}

// These bounds are the expected intValue for values out of range. The rows show saturation: "1e30"
// and the text "99999999999999999999" give the maximum, and "-1e30" gives the minimum.
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

} // namespace

class TestJSON : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives one member and the results of all five accessors on it. For text, intValue
    // allows surrounding blanks, fractions and exponents (" 42 " gives 42, "12.9" gives 12, "1e3"
    // gives 1000), but gives 0 for trailing letters or hex. For numbers, intValue truncates toward
    // zero (-12.5 gives -12) and boolValue is true for any nonzero value.
    void accessorsFallBackByType_data()
    {
        // The value is given as raw JSON text, so "abc" in quotes is a string while 5 is a number.
        QTest::addColumn<QByteArray>("value"); // JSON text of the member; empty for a missing member
        QTest::addColumn<QString>("stringValue");
        QTest::addColumn<qint64>("intValue");
        QTest::addColumn<bool>("boolValue");
        QTest::addColumn<std::optional<QString>>("string");
        QTest::addColumn<int>("arrayCount");

        // string() is set only for JSON strings, so every other row expects none. The empty string
        // still gives text(""), which is distinct from none.
        const std::optional<QString> none;
        auto text = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };

        // Strings.
        QTest::newRow("plain text") << QByteArray(R"("abc")") << "abc" << qint64(0) << false << text("abc") << 0;
        // An empty string reads as 0 and false, while string() still reports a present empty text.
        QTest::newRow("empty text") << QByteArray(R"("")") << "" << qint64(0) << false << text("") << 0;
        QTest::newRow("decimal text") << QByteArray(R"("12")") << "12" << qint64(12) << false << text("12") << 0;
        QTest::newRow("negative text") << QByteArray(R"("-7")") << "-7" << qint64(-7) << false << text("-7") << 0;
        QTest::newRow("text with blanks") << QByteArray(R"(" 42 ")") << " 42 " << qint64(42) << false << text(" 42 ") << 0;
        QTest::newRow("fraction text") << QByteArray(R"("12.9")") << "12.9" << qint64(12) << false << text("12.9") << 0;
        QTest::newRow("exponent text") << QByteArray(R"("1e3")") << "1e3" << qint64(1000) << false << text("1e3") << 0;
        QTest::newRow("number then letters") << QByteArray(R"("12abc")") << "12abc" << qint64(0) << false << text("12abc") << 0;
        QTest::newRow("hex text") << QByteArray(R"("0x10")") << "0x10" << qint64(0) << false << text("0x10") << 0;
        QTest::newRow("int64 max text") << QByteArray(R"("9223372036854775807")") << "9223372036854775807" << int64Max
                                        << false << text("9223372036854775807") << 0;
        QTest::newRow("too large text") << QByteArray(R"("99999999999999999999")") << "99999999999999999999" << int64Max
                                        << false << text("99999999999999999999") << 0;
        // In these rows, text counts as true for "true", "True", "YES", "y", "T" and "1". The rows
        // for "2", "false" and "on" expect false.
        QTest::newRow("true text") << QByteArray(R"("true")") << "true" << qint64(0) << true << text("true") << 0;
        QTest::newRow("True text") << QByteArray(R"("True")") << "True" << qint64(0) << true << text("True") << 0;
        QTest::newRow("YES text") << QByteArray(R"("YES")") << "YES" << qint64(0) << true << text("YES") << 0;
        QTest::newRow("y text") << QByteArray(R"("y")") << "y" << qint64(0) << true << text("y") << 0;
        QTest::newRow("T text") << QByteArray(R"("T")") << "T" << qint64(0) << true << text("T") << 0;
        QTest::newRow("1 text") << QByteArray(R"("1")") << "1" << qint64(1) << true << text("1") << 0;
        QTest::newRow("2 text") << QByteArray(R"("2")") << "2" << qint64(2) << false << text("2") << 0;
        QTest::newRow("false text") << QByteArray(R"("false")") << "false" << qint64(0) << false << text("false") << 0;
        QTest::newRow("on text") << QByteArray(R"("on")") << "on" << qint64(0) << false << text("on") << 0;

        // Numbers.
        QTest::newRow("integer") << QByteArray("5") << "5" << qint64(5) << true << none << 0;
        QTest::newRow("zero") << QByteArray("0") << "0" << qint64(0) << false << none << 0;
        QTest::newRow("negative integer") << QByteArray("-3") << "-3" << qint64(-3) << true << none << 0;
        QTest::newRow("fraction") << QByteArray("12.5") << "12.5" << qint64(12) << true << none << 0;
        QTest::newRow("negative fraction") << QByteArray("-12.5") << "-12.5" << qint64(-12) << true << none << 0;
        // A double with no fraction prints without ".0", so 5.0 reads back as "5". The huge
        // doubles print in exponent form, as "1e+30".
        QTest::newRow("integral double") << QByteArray("5.0") << "5" << qint64(5) << true << none << 0;
        QTest::newRow("small fraction") << QByteArray("0.1") << "0.1" << qint64(0) << true << none << 0;
        QTest::newRow("zero double") << QByteArray("0.0") << "0" << qint64(0) << false << none << 0;
        QTest::newRow("huge double") << QByteArray("1e30") << "1e+30" << int64Max << true << none << 0;
        QTest::newRow("huge negative double") << QByteArray("-1e30") << "-1e+30" << int64Min << true << none << 0;
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << "9223372036854775807" << int64Max << true << none << 0;
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << "-9223372036854775808" << int64Min << true << none << 0;
        QTest::newRow("uint64 max") << QByteArray("18446744073709551615") << "18446744073709551615" << int64Max << true << none << 0;

        // Booleans, null, containers, absence.
        QTest::newRow("true") << QByteArray("true") << "true" << qint64(1) << true << none << 0;
        QTest::newRow("false") << QByteArray("false") << "false" << qint64(0) << false << none << 0;
        // Null, containers and the missing member all read as an empty string, 0 and false. Only
        // an array reports a size, which counts its elements of any type.
        QTest::newRow("null") << QByteArray("null") << "" << qint64(0) << false << none << 0;
        QTest::newRow("array") << QByteArray("[1,\"a\",null]") << "" << qint64(0) << false << none << 3;
        QTest::newRow("empty array") << QByteArray("[]") << "" << qint64(0) << false << none << 0;
        QTest::newRow("object") << QByteArray(R"({"a":1})") << "" << qint64(0) << false << none << 0;
        QTest::newRow("missing member") << QByteArray() << "" << qint64(0) << false << none << 0;
    }

    // All accessors run on the same node, so one row checks every conversion of that value.
    void accessorsFallBackByType()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, stringValue);
        QFETCH(qint64, intValue);
        QFETCH(bool, boolValue);
        QFETCH(std::optional<QString>, string);
        QFETCH(int, arrayCount);

        // The value comes from member(), so each check runs on a looked-up member as the rows
        // describe.
        const JSON json = member(value);
        QCOMPARE(json.stringValue(), stringValue);
        QCOMPARE(json.intValue(), intValue);
        QCOMPARE(json.boolValue(), boolValue);
        QCOMPARE(json.string(), string);
        QCOMPARE(json.arrayValue().size(), arrayCount);
    }

    // A member that is explicitly null exists. Every failed lookup instead yields a node equal to
    // a default JSON(): it does not exist and reads as null.
    void missingMemberIsNullAndDoesNotExist()
    {
        const JSON json = *JSON::parse(R"({"errors":null,"list":[1],"text":"x"})");
        QVERIFY(json.exists());
        QVERIFY(json[QStringLiteral("errors")].exists());
        QVERIFY(json[QStringLiteral("errors")].isNull());

        // These lookups cover a chain through an absent key, a key used on a string or array, an
        // index past the end, a negative index, and a position used on an object. Each must fail
        // quietly rather than throw.
        const JSON lookups[] = {
            json[QStringLiteral("absent")],
            json[QStringLiteral("absent")][QStringLiteral("deeper")][3],
            json[QStringLiteral("text")][QStringLiteral("member of a string")],
            json[QStringLiteral("list")][QStringLiteral("member of an array")],
            json[QStringLiteral("list")][1],
            json[QStringLiteral("list")][-1],
            json[0],
        };
        for (const JSON &missing : lookups) {
            QVERIFY(!missing.exists());
            QVERIFY(missing.isNull());
            QVERIFY(missing == JSON());
            QCOMPARE(missing.stringValue(), QString());
        }
        // Index 0 of the same one-element list works, so index 1 fails only because it is out of
        // range.
        QCOMPARE(json[QStringLiteral("list")][0].intValue(), 1);
        QVERIFY(json[QStringLiteral("list")][0].exists());
    }

    // The extreme int64 values must come back exactly in intValue and stringValue, without
    // rounding through a double. The raw document must also dump back byte for byte to the input
    // text.
    void sixtyFourBitIntegersStayExact()
    {
        const QByteArray text = R"({"id":9223372036854775807,"low":-9223372036854775808})";
        const JSON json = *JSON::parse(text);
        QCOMPARE(json[QStringLiteral("id")].intValue(), int64Max);
        QCOMPARE(json[QStringLiteral("id")].stringValue(), QStringLiteral("9223372036854775807"));
        QCOMPARE(json[QStringLiteral("low")].intValue(), int64Min);
        QCOMPARE(QByteArray::fromStdString(json.raw().dump()), text);
    }

    void equalityComparesJsonValues()
    {
        const JSON json = *JSON::parse(R"({"code":"E0141","number":141,"ratio":1.0,"none":null})");
        QVERIFY(json[QStringLiteral("code")] == JSON::fromString(QStringLiteral("E0141")));
        QVERIFY(!(json[QStringLiteral("code")] == JSON::fromString(QStringLiteral("e0141"))));
        QVERIFY(!(json[QStringLiteral("number")] == JSON::fromString(QStringLiteral("141"))));
        QVERIFY(!(json[QStringLiteral("absent")] == JSON::fromString(QStringLiteral(""))));
        QVERIFY(json[QStringLiteral("none")] == JSON());
        QVERIFY(json[QStringLiteral("ratio")] == JSON(nlohmann::json(1)));
        QVERIFY(JSON::fromString(QStringLiteral("\u00e9t\u00e9")) == (*JSON::parse("[\"\\u00e9t\\u00e9\"]"))[0]);
    }

    // Only an object or an array parses, with blanks around it allowed. Empty or blank input
    // fails, as do truncated input, trailing text, bad UTF-8, a number beyond double range and any
    // top-level scalar.
    void parseRefusesWhatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("parses");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blank") << QByteArray("  \n") << false;
        QTest::newRow("html") << QByteArray("<html><body>Bad Gateway</body></html>") << false;
        QTest::newRow("truncated") << QByteArray("{\"a\":[1,2") << false;
        QTest::newRow("trailing garbage") << QByteArray("{} x") << false;
        QTest::newRow("bad utf-8") << QByteArray("\"\xc3\x28\"") << false;
        QTest::newRow("number beyond double") << QByteArray("1e400") << false;
        QTest::newRow("object") << QByteArray(R"({"a":1})") << true;
        QTest::newRow("top-level number") << QByteArray("5") << false;
        QTest::newRow("top-level string") << QByteArray(R"("x")") << false;
        QTest::newRow("top-level null") << QByteArray("null") << false;
        QTest::newRow("top-level true") << QByteArray("true") << false;
        QTest::newRow("array") << QByteArray("[]") << true;
        QTest::newRow("surrounding blanks") << QByteArray(" [1] \r\n") << true;
    }

    void parseRefusesWhatIsNotJson()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, parses);
        QCOMPARE(JSON::parse(bytes).has_value(), parses);
    }

    // The parsed document is destroyed at the closing brace, and the nodes taken from it are read
    // only afterwards. The nodes therefore have to keep or share their own data.
    void nodesOutliveTheDocumentTheyCameFrom()
    {
        QList<JSON> elements;
        JSON name;
        {
            const auto parsed = JSON::parse(R"([{"name":"Oslo"},{"name":"Riga"}])");
            elements = parsed->arrayValue();
            name = (*parsed)[1][QStringLiteral("name")];
        }
        QCOMPARE(elements.size(), 2);
        QCOMPARE(elements[0][QStringLiteral("name")].stringValue(), QStringLiteral("Oslo"));
        QCOMPARE(name.string(), QStringLiteral("Riga"));
    }

    // Each predicate is true for its own type only. The number 1 is not a string, and a string is
    // not null.
    void typePredicatesFollowTheValue()
    {
        const JSON json = *JSON::parse(R"({"s":"x","a":[],"o":{},"n":null,"b":true,"i":1})");
        QVERIFY(json.isObject());
        QVERIFY(json[QStringLiteral("s")].isString());
        QVERIFY(json[QStringLiteral("a")].isArray());
        QVERIFY(json[QStringLiteral("o")].isObject());
        QVERIFY(json[QStringLiteral("n")].isNull());
        QVERIFY(json[QStringLiteral("b")].isBool());
        QVERIFY(json[QStringLiteral("i")].isNumber());
        QVERIFY(!json[QStringLiteral("i")].isString());
        QVERIFY(!json[QStringLiteral("s")].isNull());
    }
};

QTEST_GUILESS_MAIN(TestJSON)
#include "tst_json.moc"
