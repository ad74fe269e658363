/*
 * Tests SecretServiceBackend directly against the session's keyring. It covers adding, lookup by
 * service and account, in-place update, removal, and reading through an item's D-Bus object path,
 * which add and copyMatching return as the persistent reference. Before and after each test,
 * removeAll clears the accounts the tests use under a service kept for tests. The wrappers around
 * the asynchronous batch calls storeEach and copyMatchingEach require the answer to arrive after
 * the call returns, and then wait for exactly one answer. Static helpers and several tests use
 * libsecret's blocking API to check what the backend does not report, such as attributes,
 * modification times and items created under a foreign schema or as duplicates.
 */
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceBackend.h"

#include <QtTest>

#include <libsecret/secret.h>

// The Secret Service backend against the test session's gnome-keyring.
class TestSecretServiceBackend : public QObject
{
    Q_OBJECT

    const QString m_service = QStringLiteral("io.korvane.linux.test-backend");
    // One backend instance shared by every test. The Keychain test installs a separate instance of
    // its own.
    SecretServiceBackend m_backend;

    void removeAll()
    {
        // This list must cover every account a test adds under m_service. Success and ItemNotFound
        // both leave the account empty, and any other status fails the test and names the status.
        for (const char *account : {"a", "b", "binary", "utf8", "other"}) {
            const int status = m_backend.remove(m_service, QString::fromLatin1(account));
            QVERIFY2(status == KeychainBackend::Success || status == KeychainBackend::ItemNotFound,
                     qPrintable(QString::number(status)));
        }
    }

    // The attributes the keyring holds for an item, read with the library's own blocking API.
    static QMap<QString, QString> attributesAt(const QByteArray &path)
    {
        GError *error = nullptr;
        // SECRET_SERVICE_NONE opens no session, which is enough for reading attributes because
        // they are not secret. Any failure returns an empty map, so the later comparisons fail on
        // their values.
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            g_clear_error(&error);
            return {};
        }
        SecretItem *item = secret_item_new_for_dbus_path_sync(service, path.constData(), SECRET_ITEM_NONE, nullptr,
                                                             &error);
        // The service reference is released right after the item lookup, and from then on only the
        // item is used.
        g_object_unref(service);
        QMap<QString, QString> result;
        if (!item) {
            g_clear_error(&error);
            return result;
        }
        // The caller owns the returned table, so each key and value is copied into QStrings before
        // the table is released.
        GHashTable *attributes = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, attributes);
        while (g_hash_table_iter_next(&iter, &key, &value))
            result.insert(QString::fromUtf8(static_cast<const char *>(key)),
                          QString::fromUtf8(static_cast<const char *>(value)));
        g_hash_table_unref(attributes);
        g_object_unref(item);
        return result;
    }

    // When the keyring last wrote the item (seconds), read with the library's own blocking API.
    static guint64 modifiedAt(const QByteArray &path)
    {
        GError *error = nullptr;
        // Returns 0 on any failure. A real item's time is positive, which the caller asserts.
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            g_clear_error(&error);
            return 0;
        }
        SecretItem *item = secret_item_new_for_dbus_path_sync(service, path.constData(), SECRET_ITEM_NONE, nullptr,
                                                             &error);
        g_object_unref(service);
        if (!item) {
            g_clear_error(&error);
            return 0;
        }
        // libsecret reports the last change in whole seconds.
        const guint64 modified = secret_item_get_modified(item);
        g_object_unref(item);
        return modified;
    }

    // Runs a batch of stores and waits for its one answer, which never comes inside the call.
    void storeEach(const QList<KeychainBackend::Write> &writes, QList<int> *statuses)
    {
        // answers counts how often the callback runs. It must still be 0 when storeEach returns,
        // and QTRY then spins the event loop for up to 5000 ms until it reaches 1.
        int answers = 0;
        m_backend.storeEach(m_service, writes, [&](const QList<int> &answer) {
            *statuses = answer;
            ++answers;
        });
        QCOMPARE(answers, 0);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 5000);
    }

    void copyMatchingEach(const QStringList &accounts, QList<KeychainBackend::Found> *found)
    {
        int answers = 0;
        // Same pattern as storeEach: there must be no answer inside the call and then exactly one
        // answer from the event loop.
        m_backend.copyMatchingEach(m_service, accounts, [&](const QList<KeychainBackend::Found> &answer) {
            *found = answer;
            ++answers;
        });
        QCOMPARE(answers, 0);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 5000);
    }

private Q_SLOTS:
    // Clearing before each test removes leftovers from an earlier failed run, and clearing after
    // it keeps the keyring tidy.
    void init() { removeAll(); }
    void cleanup() { removeAll(); }

    void addedItemReadsBackWithItsPath()
    {
        QByteArray reference;
        // add reports the new item's D-Bus object path, which sits under a keyring collection.
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "secret", &reference), int(KeychainBackend::Success));
        QVERIFY2(reference.startsWith("/org/freedesktop/secrets/collection/"), reference.constData());

        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::Success));
        // A lookup by account gives back the same path as the item's persistent reference,
        // together with its data.
        QCOMPARE(item.persistentReference, reference);
        QCOMPARE(item.data, QByteArray("secret"));
    }

    void itemCarriesServiceAccountAndSchemaAttributes()
    {
        QByteArray reference;
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "secret", &reference), int(KeychainBackend::Success));
        // Every item carries service, account and xdg:schema attributes. The schema attribute is
        // what lets lookups skip another program's items that have equal service and account.
        const auto attributes = attributesAt(reference);
        QCOMPARE(attributes.value(QStringLiteral("service")), m_service);
        QCOMPARE(attributes.value(QStringLiteral("account")), QStringLiteral("a"));
        QCOMPARE(attributes.value(QStringLiteral("xdg:schema")), QString::fromLatin1(SecretServiceBackend::schemaName()));
    }

    void rewritingKeepsTheSameDBusPath()
    {
        QByteArray reference;
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "first", &reference), int(KeychainBackend::Success));
        // update replaces the secret in place: the path from add still names the item, and
        // copyData through that path sees the new data.
        QCOMPARE(m_backend.update(m_service, QStringLiteral("a"), "second"), int(KeychainBackend::Success));

        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.persistentReference, reference);
        QCOMPARE(item.data, QByteArray("second"));

        QByteArray data;
        QCOMPARE(m_backend.copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, QByteArray("second"));
    }

    void keychainSetTwiceKeepsTheSamePath()
    {
        // Keychain is exercised with this backend installed. Setting an existing account a second
        // time must keep the item's persistent reference unchanged.
        KeychainBackend::install(std::make_unique<SecretServiceBackend>());
        Keychain keychain(m_service);
        QVERIFY(!keychain.set(QStringLiteral("one"), QStringLiteral("a"), true));
        KeychainBackend::Item first;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &first), int(KeychainBackend::Success));
        QVERIFY(!keychain.set(QStringLiteral("two"), QStringLiteral("a"), true));
        KeychainBackend::Item second;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &second), int(KeychainBackend::Success));
        QCOMPARE(second.persistentReference, first.persistentReference);
        QCOMPARE(keychain[QStringLiteral("a")], std::optional<QString>(QStringLiteral("two")));
        KeychainBackend::install(nullptr);
    }

    void storeEachAddsMissingItemsAndReplacesOthersInPlace()
    {
        QByteArray reference;
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "old", &reference), int(KeychainBackend::Success));
        QList<int> statuses;
        // One batch mixes three cases: an existing account a, which is updated and keeps its path;
        // a missing account b, which is created; and empty data for utf8. Statuses come back one
        // per write, in write order.
        storeEach({{QStringLiteral("a"), "new"}, {QStringLiteral("b"), "fresh"}, {QStringLiteral("utf8"), ""}}, &statuses);
        // storeEach's own QCOMPARE failures return only from the helper, so the test stops here
        // instead of checking statuses that were never filled.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(statuses, (QList<int>{KeychainBackend::Success, KeychainBackend::Success, KeychainBackend::Success}));

        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.persistentReference, reference);
        QCOMPARE(item.data, QByteArray("new"));
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("b"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("fresh"));
        QCOMPARE(attributesAt(item.persistentReference).value(QStringLiteral("account")), QStringLiteral("b"));
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("utf8"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray(""));
    }

    // Writing the data an item already holds leaves the item untouched (the keyring notes no
    // change); other data is written.
    void anItemThatHoldsTheDataIsNotWrittenAgain()
    {
        QByteArray reference;
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "same", &reference), int(KeychainBackend::Success));
        // The add time becomes the baseline. A positive value also shows that modifiedAt found the
        // item.
        const guint64 added = modifiedAt(reference);
        QVERIFY(added > 0);
        // The keyring counts in whole seconds.
        QTest::qWait(1100);

        // Both the synchronous update and the batch store, given the same bytes, leave the
        // modification time exactly at the baseline.
        QCOMPARE(m_backend.update(m_service, QStringLiteral("a"), "same"), int(KeychainBackend::Success));
        QList<int> statuses;
        storeEach({{QStringLiteral("a"), "same"}}, &statuses);
        QCOMPARE(statuses, QList<int>{KeychainBackend::Success});
        QCOMPARE(modifiedAt(reference), added);

        storeEach({{QStringLiteral("a"), "other"}}, &statuses);
        QCOMPARE(statuses, QList<int>{KeychainBackend::Success});
        // Different data moves the time forward, which the wait of more than one second before it
        // makes visible.
        QVERIFY(modifiedAt(reference) > added);
        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("other"));
    }

    void copyMatchingEachAnswersEveryAccountInOrder()
    {
        QByteArray a;
        QByteArray b;
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "one", &a), int(KeychainBackend::Success));
        // The data starts with a zero byte, so its length of 4 must be given explicitly. The
        // lookup must return all 4 bytes.
        QCOMPARE(m_backend.add(m_service, QStringLiteral("b"), QByteArray("\x00two", 4), &b), int(KeychainBackend::Success));
        QList<KeychainBackend::Found> found;
        // Answers come one per requested account, in request order, including the not-found
        // account in the middle.
        copyMatchingEach({QStringLiteral("b"), QStringLiteral("other"), QStringLiteral("a")}, &found);
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].status, int(KeychainBackend::Success));
        QCOMPARE(found[0].item.persistentReference, b);
        QCOMPARE(found[0].item.data, QByteArray("\x00two", 4));
        QCOMPARE(found[1].status, int(KeychainBackend::ItemNotFound));
        QCOMPARE(found[2].status, int(KeychainBackend::Success));
        QCOMPARE(found[2].item.persistentReference, a);
        QCOMPARE(found[2].item.data, QByteArray("one"));
    }

    // Items are matched by their schema too: another program's item with the same service and
    // account is neither read nor written.
    void batchesLeaveAnotherSchemasItemAlone()
    {
        // A second schema with the same attribute names, so the only difference from the backend's
        // items is the schema name.
        static const SecretSchema foreign = {"org.example.Other",
                                             SECRET_SCHEMA_NONE,
                                             {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
        const QByteArray service = m_service.toUtf8();
        GError *error = nullptr;
        QVERIFY(secret_password_store_sync(&foreign, SECRET_COLLECTION_DEFAULT, "other", "foreign secret", nullptr, &error,
                                           "service", service.constData(), "account", "other", nullptr));
        QList<KeychainBackend::Found> found;
        copyMatchingEach({QStringLiteral("other")}, &found);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().status, int(KeychainBackend::ItemNotFound));

        QList<int> statuses;
        // The store finds no item of its own for the account and creates one, while the foreign
        // item keeps its secret.
        storeEach({{QStringLiteral("other"), "ours"}}, &statuses);
        QCOMPARE(statuses, QList<int>{KeychainBackend::Success});
        gchar *kept = secret_password_lookup_sync(&foreign, nullptr, &error, "service", service.constData(), "account",
                                                  "other", nullptr);
        QCOMPARE(QByteArray(kept), QByteArray("foreign secret"));
        secret_password_free(kept);
        // The foreign item is cleared here because removeAll goes through the backend, which
        // matches only its own schema.
        QVERIFY(secret_password_clear_sync(&foreign, nullptr, &error, "service", service.constData(), "account", "other",
                                           nullptr));
        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("other"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("ours"));
    }

    // Two items of the same account (made by another writer): a store writes both, as update()
    // does, and a lookup answers with one of them.
    void storeEachWritesEveryItemOfTheAccount()
    {
        const QByteArray service = m_service.toUtf8();
        GError *error = nullptr;
        // Opens a session because creating items transfers secret values.
        SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        QVERIFY(secretService);
        SecretCollection *collection = secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        QVERIFY(collection);
        // The same schema name and attributes as the backend's, so the backend treats these items
        // as its own.
        static const SecretSchema ours = {SecretServiceBackend::schemaName(),
                                          SECRET_SCHEMA_NONE,
                                          {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
        QStringList paths;
        // Without SECRET_ITEM_CREATE_REPLACE, each pass creates a separate item with identical
        // attributes, which gives two paths for account a.
        for (const char *data : {"first", "second"}) {
            GHashTable *attributes = secret_attributes_build(&ours, "service", service.constData(), "account", "a", nullptr);
            SecretValue *value = secret_value_new(data, -1, "application/octet-stream");
            SecretItem *item = secret_item_create_sync(collection, &ours, attributes, "a", value, SECRET_ITEM_CREATE_NONE,
                                                       nullptr, &error);
            secret_value_unref(value);
            g_hash_table_unref(attributes);
            QVERIFY(item);
            // The object path is copied into a QString before the item proxy is released.
            paths.append(QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))));
            g_object_unref(item);
        }
        g_object_unref(collection);
        g_object_unref(secretService);
        QCOMPARE(paths.size(), 2);
        QVERIFY(paths.first() != paths.last());

        QList<int> statuses;
        storeEach({{QStringLiteral("a"), "both"}}, &statuses);
        QCOMPARE(statuses, QList<int>{KeychainBackend::Success});
        // Both items now hold the new data, so a single store writes every item of the account.
        for (const QString &path : std::as_const(paths)) {
            QByteArray data;
            QCOMPARE(m_backend.copyData(path.toUtf8(), &data), int(KeychainBackend::Success));
            QCOMPARE(data, QByteArray("both"));
        }
        QList<KeychainBackend::Found> found;
        copyMatchingEach({QStringLiteral("a")}, &found);
        QCOMPARE(found.first().status, int(KeychainBackend::Success));
        // Which of the two items the lookup returns is not fixed, so only membership in the list
        // is checked.
        QVERIFY(paths.contains(QString::fromUtf8(found.first().item.persistentReference)));
        QCOMPARE(found.first().item.data, QByteArray("both"));
    }

    void addingAnExistingItemIsADuplicate()
    {
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "x", nullptr), int(KeychainBackend::Success));
        // A second add for an existing account answers DuplicateItem and leaves the first data in
        // place.
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "y", nullptr), int(KeychainBackend::DuplicateItem));
        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("x"));
    }

    void missingItemIsNotFoundForEveryCall()
    {
        KeychainBackend::Item item;
        // With no item present, lookup, update and remove each answer ItemNotFound rather than
        // creating anything.
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::ItemNotFound));
        QCOMPARE(m_backend.update(m_service, QStringLiteral("a"), "x"), int(KeychainBackend::ItemNotFound));
        QCOMPARE(m_backend.remove(m_service, QStringLiteral("a")), int(KeychainBackend::ItemNotFound));
    }

    void removalDeletesTheItemAndItsReference()
    {
        QByteArray reference;
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "x", &reference), int(KeychainBackend::Success));
        // After removal, both the account lookup and the old path answer ItemNotFound.
        QCOMPARE(m_backend.remove(m_service, QStringLiteral("a")), int(KeychainBackend::Success));
        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::ItemNotFound));
        QByteArray data;
        QCOMPARE(m_backend.copyData(reference, &data), int(KeychainBackend::ItemNotFound));
    }

    void itemsAreKeptApartByServiceAndAccount()
    {
        // Service and account together select an item. otherService is outside removeAll's reach,
        // so the test removes that item itself at the end.
        const QString otherService = m_service + QStringLiteral(".other");
        QCOMPARE(m_backend.add(m_service, QStringLiteral("a"), "one", nullptr), int(KeychainBackend::Success));
        QCOMPARE(m_backend.add(m_service, QStringLiteral("b"), "two", nullptr), int(KeychainBackend::Success));
        QCOMPARE(m_backend.add(otherService, QStringLiteral("a"), "three", nullptr), int(KeychainBackend::Success));

        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("a"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("one"));
        QCOMPARE(m_backend.remove(m_service, QStringLiteral("a")), int(KeychainBackend::Success));
        QCOMPARE(m_backend.copyMatching(otherService, QStringLiteral("a"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("three"));
        QCOMPARE(m_backend.copyMatching(m_service, QStringLiteral("b"), &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("two"));
        QCOMPARE(m_backend.remove(otherService, QStringLiteral("a")), int(KeychainBackend::Success));
    }

    void dataRoundTripsByteForByte_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QStringLiteral("a") << QByteArray("");
        QTest::newRow("binary with zero bytes") << QStringLiteral("binary") << QByteArray("\x00\x01\xff\x00z", 5);
        QTest::newRow("utf-8 text") << QStringLiteral("utf8") << QStringLiteral("Wireguard\u00AE \u00e9\u4e2d").toUtf8();
        // 64 * 1024 = 65536 bytes of one character check that large data is neither truncated nor
        // split.
        QTest::newRow("64 KiB") << QStringLiteral("b") << QByteArray(64 * 1024, 'k');
    }

    void dataRoundTripsByteForByte()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, data);
        QByteArray reference;
        // The data must come back unchanged both through the account lookup and through the path
        // returned by add.
        QCOMPARE(m_backend.add(m_service, account, data, &reference), int(KeychainBackend::Success));
        KeychainBackend::Item item;
        QCOMPARE(m_backend.copyMatching(m_service, account, &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, data);
        QByteArray viaReference;
        QCOMPARE(m_backend.copyData(reference, &viaReference), int(KeychainBackend::Success));
        QCOMPARE(viaReference, data);
    }

    void malformedReferenceIsAParameterError_data()
    {
        QTest::addColumn<QByteArray>("reference");
        // None of these is a valid D-Bus object path: empty, relative, containing a blank, ending
        // in a slash, or containing a zero byte.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("relative") << QByteArray("org/freedesktop/secrets/collection/login/1");
        QTest::newRow("blank inside") << QByteArray("/org/freedesktop/secrets/collection/login/1 2");
        QTest::newRow("trailing slash") << QByteArray("/org/freedesktop/secrets/collection/login/");
        // The explicit length of 19 (16 characters, the zero byte, then 2 more) keeps the zero
        // byte, which a plain C string would end at.
        QTest::newRow("zero byte") << QByteArray("/org/freedesktop\0/x", 19);
    }

    void malformedReferenceIsAParameterError()
    {
        QFETCH(QByteArray, reference);
        QByteArray data = "untouched";
        // A malformed path answers Param and leaves the output buffer exactly as it was.
        QCOMPARE(m_backend.copyData(reference, &data), int(KeychainBackend::Param));
        QCOMPARE(data, QByteArray("untouched"));
    }

    void referenceToNoItemIsNotFound()
    {
        QByteArray data;
        // Well-formed paths that name no item, including a path that is no item at all, answer
        // ItemNotFound rather than Param.
        QCOMPARE(m_backend.copyData("/org/freedesktop/secrets/collection/login/987654", &data),
                 int(KeychainBackend::ItemNotFound));
        QCOMPARE(m_backend.copyData("/org/freedesktop/secrets", &data), int(KeychainBackend::ItemNotFound));
    }

    void referenceToAnotherApplicationsItemIsNotAnswered()
    {
        // An item stored by some other program under its own schema.
        static const SecretSchema foreign = {
            "org.example.Other", SECRET_SCHEMA_NONE, {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
        GError *error = nullptr;
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        QVERIFY(service);
        SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        QVERIFY(collection);
        GHashTable *attributes = secret_attributes_build(&foreign, "account", "other", nullptr);
        SecretValue *value = secret_value_new("foreign secret", -1, "text/plain");
        // SECRET_ITEM_CREATE_REPLACE overwrites an existing item with these attributes instead of
        // adding a second one.
        SecretItem *item = secret_item_create_sync(collection, &foreign, attributes, "other", value,
                                                   SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        QVERIFY(item);
        const QByteArray path(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));

        QByteArray data;
        // The status is saved and compared only after the foreign item is deleted and the proxies
        // are released, so a failing comparison does not leave the item in the keyring.
        const int status = m_backend.copyData(path, &data);
        secret_item_delete_sync(item, nullptr, nullptr);
        g_object_unref(item);
        g_object_unref(collection);
        g_object_unref(service);
        QCOMPARE(status, int(KeychainBackend::ItemNotFound));
        QVERIFY(data.isEmpty());
    }
};

// Creates a core application without a GUI, which gives the event loop that the batch calls answer
// on.
QTEST_GUILESS_MAIN(TestSecretServiceBackend)
#include "tst_secretservicebackend.moc"
