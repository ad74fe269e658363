/*
 * Checks that a key name maps to its UserDefaultsKey and back, that UserDefaults::standard stores
 * values under those names and drops them when set to nothing, that rounded halves away from zero
 * at any number of places, and that ServerResponse::from yields a record only when both of its
 * members are text. One ScopedUserDefaults lives for the whole run and is cleared before every
 * test, so each test starts from an empty store.
 */
#include "core/extensions/DoubleExtensions.h"
#include "core/extensions/ResponseObjectSerializable.h"
#include "core/extensions/ServerResponse.h"
#include "core/extensions/UserDefaultsKey.h"
#include "platform/settings/UserDefaults.h"
#include "support/ScopedUserDefaults.h"

#include <QJsonDocument>
#include <QFile>
#include <QtTest>

#include <cmath>

// Fails the build, not a test, if ServerResponse stops satisfying ResponseObjectSerializable.
static_assert(ResponseObjectSerializable<ServerResponse>);

// User-defaults keys, rounding and the server reply record.
class TestExtensions : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScopedUserDefaults> m_defaults;

private Q_SLOTS:
    // One ScopedUserDefaults serves every test and is dropped at the end; init clears it, so a
    // value stored by one test, such as the 7 below, cannot spoil an absent-key test.
    void initTestCase() { m_defaults = std::make_unique<ScopedUserDefaults>(); }
    void cleanupTestCase() { m_defaults.reset(); }
    void init() { m_defaults->clear(); }

    void userDefaultsKeyFromRawValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<UserDefaultsKey>>("key");
        QTest::newRow("reviewWorthyActionCount")
            << QStringLiteral("reviewWorthyActionCount")
            << std::optional<UserDefaultsKey>(UserDefaultsKey::reviewWorthyActionCount);
        QTest::newRow("lastReviewRequestAppVersion")
            << QStringLiteral("lastReviewRequestAppVersion")
            << std::optional<UserDefaultsKey>(UserDefaultsKey::lastReviewRequestAppVersion);
        // Matching is exact: a change of case, a trailing blank or an empty string yields no key.
        QTest::newRow("lower case") << QStringLiteral("reviewworthyactioncount") << std::optional<UserDefaultsKey>();
        QTest::newRow("trailing blank") << QStringLiteral("reviewWorthyActionCount ") << std::optional<UserDefaultsKey>();
        QTest::newRow("empty") << QString() << std::optional<UserDefaultsKey>();
    }

    void userDefaultsKeyFromRawValue()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<UserDefaultsKey>, key);
        QCOMPARE(UserDefaultsKey::fromRawValue(text), key);
        // For names that are keys, rawValue must give back the very text that was parsed.
        if (key)
            QCOMPARE(key->rawValue(), text);
    }

    void userDefaultsKeysHashByRawValue()
    {
        // A key must hash exactly as its raw string does.
        QCOMPARE(qHash(UserDefaultsKey(UserDefaultsKey::reviewWorthyActionCount)),
                 qHash(QStringLiteral("reviewWorthyActionCount")));
        // Distinct keys compare unequal, here against a bare enumerator.
        QVERIFY(UserDefaultsKey(UserDefaultsKey::reviewWorthyActionCount) != UserDefaultsKey::lastReviewRequestAppVersion);
    }

    void integerForAnAbsentKeyIsZero()
    {
        // Relies on init's clear: an absent integer reads as 0, and an absent string reads as
        // nullopt rather than as empty text.
        QCOMPARE(UserDefaults::standard().integer(UserDefaultsKey::reviewWorthyActionCount), qint64(0));
        QCOMPARE(UserDefaults::standard().string(UserDefaultsKey::lastReviewRequestAppVersion), std::nullopt);
    }

    void valuesAreStoredUnderTheRawValueWithoutSynchronizing()
    {
        auto &defaults = UserDefaults::standard();
        defaults.set(qint64(7), UserDefaultsKey::reviewWorthyActionCount);
        defaults.set(std::optional<QVariant>(QStringLiteral("1.4.2")), UserDefaultsKey::lastReviewRequestAppVersion);
        QCOMPARE(defaults.integer(UserDefaultsKey::reviewWorthyActionCount), qint64(7));
        // Reading through the plain name finds the value set through the key, so storage is under
        // the raw value.
        QCOMPARE(defaults.integer(QStringLiteral("reviewWorthyActionCount")), qint64(7));
        QCOMPARE(defaults.string(UserDefaultsKey::lastReviewRequestAppVersion),
                 std::optional<QString>(QStringLiteral("1.4.2")));
        // Nothing asked for the file to be written yet.
        QFile file(UserDefaults::filePath());
        // Passes when the settings file does not exist, or exists without the key's name; set
        // alone must not write the file.
        QVERIFY(!file.exists() || (file.open(QIODevice::ReadOnly) && !file.readAll().contains("reviewWorthyActionCount")));

        // Setting an empty optional removes the entry rather than storing a null, as contains
        // confirms.
        defaults.set(std::optional<QVariant>(), UserDefaultsKey::lastReviewRequestAppVersion);
        QCOMPARE(defaults.string(UserDefaultsKey::lastReviewRequestAppVersion), std::nullopt);
        QVERIFY(!defaults.contains(QStringLiteral("lastReviewRequestAppVersion")));
    }

    void roundingHalvesAwayFromZeroInBinaryArithmetic_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("places");
        QTest::addColumn<double>("expected");
        // 1.25 scaled by 10 is exactly 12.5 in binary, so the half goes away from zero to 13,
        // giving 1.3; the negative row gives -1.3 the same way.
        QTest::newRow("1.25 to 1") << 1.25 << qint64(1) << 1.3;
        QTest::newRow("-1.25 to 1") << -1.25 << qint64(1) << -1.3;
        QTest::newRow("2.5 to 0") << 2.5 << qint64(0) << 3.0;
        QTest::newRow("-2.5 to 0") << -2.5 << qint64(0) << -3.0;
        // As the row name says, the product by 100 falls just under 100.5, so it rounds to 100,
        // giving 1.0 rather than 1.01.
        QTest::newRow("1.005 to 2 (product just below a half)") << 1.005 << qint64(2) << 1.0;
        // Negative places round left of the point: 1234.5 over 10 is 123.45, which rounds to 123,
        // giving 1230; likewise 1250 over 100 is 12.5, which goes away from zero to 13, giving
        // 1300.
        QTest::newRow("1234.5 to -1") << 1234.5 << qint64(-1) << 1230.0;
        QTest::newRow("1250 to -2") << 1250.0 << qint64(-2) << 1300.0;
        // The sum is slightly above 0.3 in binary; to two places it still comes out as 0.3.
        QTest::newRow("0.1 + 0.2 to 2") << 0.1 + 0.2 << qint64(2) << 0.3;
        QTest::newRow("pi to 4") << 3.14159265 << qint64(4) << 3.1416;
        // A small negative value rounds to zero; the expected value is written as -0.0.
        QTest::newRow("negative zero stays zero") << -0.004 << qint64(2) << -0.0;
    }

    void roundingHalvesAwayFromZeroInBinaryArithmetic()
    {
        QFETCH(double, value);
        QFETCH(qint64, places);
        QFETCH(double, expected);
        QCOMPARE(rounded(value, places), expected);
    }

    void roundingKeepsNonFiniteValues()
    {
        // NaN is checked with isnan because it compares unequal to itself; infinity must come back
        // unchanged.
        QVERIFY(std::isnan(rounded(std::nan(""), 2)));
        QCOMPARE(rounded(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
    }

    void serverResponseNeedsTextForBothMembers_data()
    {
        QTest::addColumn<QVariant>("representation");
        QTest::addColumn<bool>("valid");
        QTest::newRow("both text") << QVariant(QVariantMap{{QStringLiteral("short_name"), QStringLiteral("de-fra")},
                                                           {QStringLiteral("continent"), QStringLiteral("Europe")}})
                                   << true;
        // Members other than the two named ones, such as id, are ignored.
        QTest::newRow("extra members") << QVariant(QVariantMap{{QStringLiteral("short_name"), QStringLiteral("de-fra")},
                                                               {QStringLiteral("continent"), QStringLiteral("Europe")},
                                                               {QStringLiteral("id"), 4}})
                                       << true;
        // A QVariantHash is accepted as well as a QVariantMap.
        QTest::newRow("hash") << QVariant(QVariantHash{{QStringLiteral("short_name"), QStringLiteral("de-fra")},
                                                       {QStringLiteral("continent"), QStringLiteral("Europe")}})
                              << true;
        QTest::newRow("no continent") << QVariant(QVariantMap{{QStringLiteral("short_name"), QStringLiteral("de-fra")}})
                                      << false;
        QTest::newRow("no short name") << QVariant(QVariantMap{{QStringLiteral("continent"), QStringLiteral("Europe")}})
                                       << false;
        // Both members must be strings: a number for either member, a null QVariant, or a
        // representation that is not a map (a string, a list, an empty QVariant) gives nullopt.
        QTest::newRow("number for short name") << QVariant(QVariantMap{{QStringLiteral("short_name"), 12},
                                                                       {QStringLiteral("continent"), QStringLiteral("Europe")}})
                                               << false;
        QTest::newRow("number for continent") << QVariant(QVariantMap{{QStringLiteral("short_name"), QStringLiteral("de")},
                                                                      {QStringLiteral("continent"), 3.5}})
                                              << false;
        QTest::newRow("null member") << QVariant(QVariantMap{{QStringLiteral("short_name"), QVariant()},
                                                             {QStringLiteral("continent"), QStringLiteral("Europe")}})
                                     << false;
        QTest::newRow("not a map") << QVariant(QStringLiteral("short_name")) << false;
        QTest::newRow("list") << QVariant(QVariantList{QStringLiteral("de"), QStringLiteral("Europe")}) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }

    void serverResponseNeedsTextForBothMembers()
    {
        QFETCH(QVariant, representation);
        QFETCH(bool, valid);
        const auto response = ServerResponse::from(nullptr, representation);
        QCOMPARE(response.has_value(), valid);
        // Every valid row carries de-fra and Europe, so one pair of expected values covers them
        // all.
        if (valid) {
            QCOMPARE(response->shortName(), QStringLiteral("de-fra"));
            QCOMPARE(response->continent(), QStringLiteral("Europe"));
        }
    }

    void serverResponseFromDecodedJson()
    {
        // toVariant turns the JSON object into a QVariantMap, the same form the data rows use.
        const auto document = QJsonDocument::fromJson(R"({"short_name":"us-nyc","continent":"North America"})");
        const auto response = ServerResponse::from(nullptr, document.toVariant());
        QVERIFY(response);
        QCOMPARE(response->shortName(), QStringLiteral("us-nyc"));
        QCOMPARE(response->continent(), QStringLiteral("North America"));
        // A JSON number for continent is rejected just as in the numeric data rows.
        const auto numeric = QJsonDocument::fromJson(R"({"short_name":"us-nyc","continent":7})");
        QVERIFY(!ServerResponse::from(nullptr, numeric.toVariant()));
    }
};

QTEST_GUILESS_MAIN(TestExtensions)
#include "tst_extensions.moc"
