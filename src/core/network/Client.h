#pragma once

#include "core/json/JSON.h"
#include "core/network/ReplyInterpreter.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The HTTP client of the service API. Every request is asynchronous; its completion
// runs exactly once on the main thread, always after the call that started it has
// returned (except a JSON GET answered with the session-invalid code "E0112", which
// erases the stored account, stops the tunnel and calls no completion).
//
// Requests are plain GETs or multipart/form-data POSTs with a 10-second idle time-out,
// an overall deadline and a bound on the reply body (see Limits); TLS certificates are
// always verified. Redirects are followed only within the origin of the request (the
// service's own); any other ends the request with a transport error and nothing goes
// there. Every request, GET or POST, reaches the service at most once per call: it goes
// over a connection of its own, and a connection closed before the answer is a transport
// error, never a second send. A request whose header would carry a control character
// other than the tab (e.g. a stored token with a line break or DEL) is not sent at all and
// fails with headerRefusedError().
// The HTTP status never decides success: a JSON body is delivered whatever the status,
// and service errors travel inside it ("errors", "message", "code").
//
// A service host whose name cannot be looked up (as while the kill switch's block sends DNS
// nowhere) is reached at the addresses it was last found at (ServiceAddresses), one after the
// other, with its name kept as the Host header and as the name its TLS certificate must carry;
// the next address is tried only while nothing of the request has been sent. When no address
// takes the request, the outcome is the name's failure.
class Client : public QObject
{
    Q_OBJECT
public:
    using JSONCompletion = std::function<void(std::optional<Error>, std::optional<JSON>)>;
    using JSONDataCompletion = std::function<void(std::optional<Error>, std::optional<JSON>, std::optional<QByteArray>)>;
    using JSONStatusCompletion = std::function<void(std::optional<Error>, std::optional<JSON>, std::optional<qint64>)>;

    // Form and reply keys of the service API.
    struct Keys {
        Keys() = delete;
        static inline const QString id = QStringLiteral("id");
        static inline const QString uid = QStringLiteral("uid");
        static inline const QString uidPassword = QStringLiteral("uid_password");
        static inline const QString name = QStringLiteral("name");
        static inline const QString email = QStringLiteral("email");
        static inline const QString emailPassword = QStringLiteral("email_password");
        static inline const QString code = QStringLiteral("code");
        static inline const QString errors = QStringLiteral("errors");
        static inline const QString message = QStringLiteral("message");
        static inline const QString regionName = QStringLiteral("region_name");
        static inline const QString countryName = QStringLiteral("country_name");
        static inline const QString isAlive = QStringLiteral("is_alive");
        static inline const QString countryCode = QStringLiteral("country_code");
        static inline const QString serverDomain = QStringLiteral("server_domain");
        static inline const QString accesToken = QStringLiteral("access_token");
        static inline const QString planId = QStringLiteral("plan_id");
        static inline const QString isSubscription = QStringLiteral("is_subscription");
        static inline const QString receipt = QStringLiteral("receipt");
        static inline const QString passwordConfirmation = QStringLiteral("password_confirmation");
        static inline const QString password = QStringLiteral("password");
        static inline const QString radiusLogin = QStringLiteral("radius_login");
        static inline const QString radiusPassword = QStringLiteral("radius_password");
        static inline const QString ca = QStringLiteral("ca");
        static inline const QString cert = QStringLiteral("cert");
        static inline const QString key = QStringLiteral("key");
    };

    // The one client of the process, created on first use.
    static Client &shared();

    // The base URL of every request (the bundle's ServerPath, "https://<host>/api/").
    static QString serverPath();
    // The fixed multipart boundary.
    static QString boundary();
    // The error domain of transport failures; the code is a QNetworkReply::NetworkError.
    static QString transportErrorDomain() { return QStringLiteral("QNetworkReply"); }
    // The failure of a request that was not sent because a header value held a control character.
    static Error headerRefusedError();
    // The failure of a request whose reply body grew past Limits::maxReplyBytes.
    static Error replyTooLargeError();

    struct Limits {
        // No byte in either direction for this long ends the request (as a time-out).
        std::chrono::milliseconds idleTimeout{10'000};
        // The whole exchange, however busy, ends after this long (as a time-out).
        std::chrono::milliseconds deadline{60'000};
        // The largest reply body taken in; a region list of 10,000 regions is about 4 MB.
        qint64 maxReplyBytes = 16 * 1024 * 1024;
        // How long a connection opened ahead (openConnectionAhead) waits for its request.
        std::chrono::milliseconds connectionAheadLifetime{3'000};
    };
    Limits limits() const { return m_limits; }
    // For tests that cannot wait a minute; applies to requests started afterwards.
    void setLimits(const Limits &limits) { m_limits = limits; }

    ~Client() override;

    // "Accept": "application/json", "Cache-control": "no-cache".
    virtual QHash<QString, QString> defaultHeaders() const;
    // defaultHeaders() plus "Authorization": "Bearer " + the stored token (empty when none).
    virtual QHash<QString, QString> authHeaders() const;

    // Endpoint operations: each builds its path (and form) and hands the completion
    // to one transport unchanged.
    virtual void signup(const QString &uid, const QString &password, JSONCompletion completion);
    virtual void associateUser(const QString &email, const QString &password, const QString &uid, JSONCompletion completion);
    virtual void loginWithUid(const QString &uid, const QString &password, JSONCompletion completion);
    virtual void loginWithEmail(const QString &email, const QString &password, JSONCompletion completion);
    virtual void userInformation(JSONDataCompletion completion);
    virtual void userIp(JSONDataCompletion completion);
    virtual void userPlans(JSONCompletion completion);
    virtual void userCurrentPlan(JSONCompletion completion);
    virtual void userDelete(JSONCompletion completion);
    virtual void userRegions(JSONCompletion completion);
    virtual void userRegionsWithData(JSONDataCompletion completion);
    virtual void userBestRegions(JSONCompletion completion);
    virtual void IPSecConfiguration(const QString &prot, JSONCompletion completion);
    virtual void openVPNConfiguration(const QString &prot, JSONCompletion completion);
    virtual void codesApply(const QString &code, const QString &planId, JSONCompletion completion);
    virtual void receiptValidate(const QString &receipt, bool isSubscription, JSONCompletion completion);
    virtual void resetPassword(const QString &email, JSONCompletion completion);
    virtual void resetPasswordWithCode(const QString &email, const QString &code, JSONCompletion completion);
    // `email` is not sent: the form holds the new password and its confirmation.
    virtual void resetPasswordWithNewPassword(const QString &email, const QString &password, JSONCompletion completion);

    // Transports. `path` is the whole URL (serverPath() + endpoint path); `auth`
    // adds the bearer token.
    // GET with a JSON reply; "E0112" in the reply's "code" resets the session.
    virtual void get(const QString &path, bool auth, JSONCompletion completion);
    // GET with a JSON reply and the raw body.
    virtual void getWithData(const QString &path, bool auth, JSONDataCompletion completion);

    virtual void validateReceipt(const QByteArray &receipt, JSONCompletion completion);

    // Multipart POST of the form.
    virtual void post(const QString &path, const QHash<QString, QString> &params, bool auth, JSONCompletion completion);
    // Multipart POST of one part `key` holding the Base64 text of `data`.
    virtual void postData(const QString &path, const QString &key, const QByteArray &data, bool auth, JSONCompletion completion);
    // Multipart POST that also hands back the HTTP status code (printed as a line).
    // A reply without a JSON body completes with the unknown-reply error and the status.
    virtual void postWithResultCode(const QString &path, const QHash<QString, QString> &params, bool auth,
                                    JSONStatusCompletion completion);

    virtual void redeemCodeByEmail(const QString &email, const QString &code, JSONStatusCompletion completion);
    virtual void isTrialPossible(const QString &uid, JSONCompletion completion);

    // Requests sent and not finished yet (a reply still on its way).
    int requestsInFlight() const { return m_inFlight; }

    // Opens a connection to the service (the TLS handshake included) for a request that is
    // about to be made, e.g. while the VPN profile loads before the credentials request. The
    // next request to the service within connectionAheadLifetime goes over it instead of a
    // new one: it is still the only request on its connection and goes out once. Opening
    // another one drops the one before.
    void openConnectionAhead();

protected:
    explicit Client(QObject *parent = nullptr);

private:
    using Handler = std::function<void(const ReplyInterpreter::Outcome &)>;
    // Sends one request and returns its reply, with the manager of its own that goes with it.
    using Sender = std::function<std::pair<QNetworkReply *, QNetworkAccessManager *>(const QNetworkRequest &)>;
    struct Attempts;

    QNetworkAccessManager *newNetwork();
    // The manager for a request to `url`: the connection opened ahead when it is for the same
    // origin and still young, else a new one.
    QNetworkAccessManager *networkFor(const QUrl &url);
    void dropConnectionAhead();
    Sender oneShot(const QByteArray &body, const QByteArray &verb);
    QNetworkRequest makeRequest(const QString &path) const;
    void refuse(ReplyInterpreter::Transport transport, Handler handler);
    void sendGet(const QString &path, bool auth, ReplyInterpreter::Transport transport, Handler handler);
    void sendPost(const QString &path, const QByteArray &body, bool auth, ReplyInterpreter::Transport transport,
                  Handler handler);
    void dispatch(const QNetworkRequest &request, Sender send, ReplyInterpreter::Transport transport, Handler handler);
    void track(QNetworkReply *reply, QNetworkAccessManager *ownedManager, const std::shared_ptr<Attempts> &attempts,
               ReplyInterpreter::Transport transport, Handler handler);
    static ReplyInterpreter::Reply readReply(QNetworkReply *reply);
    static void resetSession();

    Limits m_limits;
    int m_inFlight = 0;
    QPointer<QNetworkAccessManager> m_ahead;
    QUrl m_aheadOrigin;
    QElapsedTimer m_aheadOpened;
};
