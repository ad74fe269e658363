#include "core/network/Client.h"

#include "core/network/BundleSettings.h"
#include "core/network/MultipartBody.h"
#include "core/network/ReplyGuard.h"
#include "core/network/ServiceAddresses.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/Console.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

using ReplyInterpreter::Transport;

namespace {

// A request body that can be read through once. Qt's HTTP layer re-sends a request whose
// connection closed before the answer (a GET without a body at once, on a new connection);
// a request with a body is re-sent only if the body rewinds. Refusing the rewind turns the
// re-send into ContentReSendError, so no request reaches the service twice from one call.
// An empty body (a GET's) has nothing to read: it counts as sent from the start. A 307 or
// 308 redirect asks for the same request at another address, body included: each such
// answer lets the body go out once more (whether the redirect is followed is decided after).
class OneShotBody final : public QIODevice
{
public:
    OneShotBody(QByteArray data, QNetworkAccessManager *manager)
        : QIODevice(manager)
        , m_data(std::move(data))
        , m_started(m_data.isEmpty())
    {
        open(QIODevice::ReadOnly);
    }

    // Sends `verb` with this body through its manager.
    QNetworkReply *send(const QNetworkRequest &request, const QByteArray &verb)
    {
        auto *manager = static_cast<QNetworkAccessManager *>(parent());
        QNetworkReply *reply = verb == "POST" ? manager->post(request, this) : manager->sendCustomRequest(request, verb, this);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_redirectedWithBody = status == 307 || status == 308;
        });
        return reply;
    }

    qint64 size() const override { return m_data.size(); }
    bool reset() override { return rewind() && QIODevice::reset(); }
    bool seek(qint64 pos) override { return (pos == this->pos() || rewind()) && QIODevice::seek(pos); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_data.size() - pos());
        if (count <= 0)
            return count < 0 ? -1 : 0;
        m_started = true;
        memcpy(data, m_data.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Whether the body may go out again: always before it went out, after that once per
    // redirect that keeps the body.
    bool rewind()
    {
        if (!m_started)
            return true;
        if (!m_redirectedWithBody)
            return false;
        m_redirectedWithBody = false;
        m_started = m_data.isEmpty();
        return true;
    }

    QByteArray m_data;
    bool m_started;
    bool m_redirectedWithBody = false;
};

// Failures below HTTP; the other reply errors of Qt only mirror an HTTP status,
// and a response with a status is handed on as a reply.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    if (error < QNetworkReply::ContentAccessDenied) // connection and proxy errors
        return true;
    return error == QNetworkReply::ContentReSendError || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolFailure;
}

Error transportError(QNetworkReply *reply)
{
    const auto error = reply->error();
    // Only the deadline cancels a request here (an oversized reply is told apart before),
    // so a cancelled one ran out of time.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return Error{Client::transportErrorDomain(), QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")};
    return Error{Client::transportErrorDomain(), error, reply->errorString()};
}

// No control character but the tab: CR and LF would end the header, and HTTP allows no other.
bool isCleanHeaderText(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control && c != QLatin1Char('\t'); });
}

// Sets the headers; false (and nothing set) when a name or value would break the header block.
bool setHeaders(QNetworkRequest &request, const QHash<QString, QString> &headers)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (!isCleanHeaderText(it.key()) || !isCleanHeaderText(it.value()))
            return false;
    }
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return true;
}

// `request` sent to `address` in place of its host: the host's name stays the Host header
// (HTTP/1.1 only, which carries it as given) and the name the TLS certificate must carry.
QNetworkRequest atAddress(const QNetworkRequest &request, const QHostAddress &address)
{
    QNetworkRequest copy = request;
    QUrl url = request.url();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    copy.setPeerVerifyName(url.host());
    url.setHost(address.toString());
    copy.setUrl(url);
    copy.setRawHeader("Host", host);
    copy.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return copy;
}

} // namespace

Error Client::headerRefusedError()
{
    return Error{transportErrorDomain(), QNetworkReply::ProtocolInvalidOperationError,
                 QStringLiteral("The request was not sent: a header value holds a line break or another control character.")};
}

Error Client::replyTooLargeError()
{
    return Error{transportErrorDomain(), QNetworkReply::UnknownContentError,
                 QStringLiteral("The reply is larger than any reply of the service.")};
}

Client::Client(QObject *parent)
    : QObject(parent)
{
}

Client::~Client() = default;

Client &Client::shared()
{
    static Client client;
    static const bool onMainThread = [] {
        if (auto *app = QCoreApplication::instance(); app && client.thread() != app->thread())
            client.moveToThread(app->thread());
        return true;
    }();
    Q_UNUSED(onMainThread)
    return client;
}

QString Client::serverPath()
{
    return BundleSettings::serverPath();
}

QString Client::boundary()
{
    return MultipartBody::boundary();
}

QHash<QString, QString> Client::defaultHeaders() const
{
    return {
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("Cache-control"), QStringLiteral("no-cache")},
    };
}

QHash<QString, QString> Client::authHeaders() const
{
    auto headers = defaultHeaders();
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Preferences::token().value_or(QString()));
    return headers;
}

// Endpoint operations.

void Client::signup(const QString &uid, const QString &password, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("auth/signup"),
         {{QStringLiteral("uid"), uid}, {QStringLiteral("uid_password"), password}}, false, std::move(completion));
}

void Client::associateUser(const QString &email, const QString &password, const QString &uid, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("auth/email"),
         {{QStringLiteral("email"), email},
          {QStringLiteral("email_password"), password},
          {QStringLiteral("uid"), uid},
          {QStringLiteral("platform"), QStringLiteral("macSA")}},
         false, std::move(completion));
}

void Client::loginWithUid(const QString &uid, const QString &password, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("auth/login/uid"),
         {{QStringLiteral("uid"), uid}, {QStringLiteral("uid_password"), password}}, false, std::move(completion));
}

void Client::loginWithEmail(const QString &email, const QString &password, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("auth/login/email"),
         {{QStringLiteral("email"), email}, {QStringLiteral("email_password"), password}}, false, std::move(completion));
}

void Client::userInformation(JSONDataCompletion completion)
{
    getWithData(serverPath() + QStringLiteral("users/me"), true, std::move(completion));
}

void Client::userIp(JSONDataCompletion completion)
{
    getWithData(serverPath() + QStringLiteral("users/me/ip"), true, std::move(completion));
}

void Client::userPlans(JSONCompletion completion)
{
    get(serverPath() + QStringLiteral("vpn/plans"), true, std::move(completion));
}

void Client::userCurrentPlan(JSONCompletion completion)
{
    get(serverPath() + QStringLiteral("users/me/plan"), true, std::move(completion));
}

void Client::userDelete(JSONCompletion completion)
{
    get(serverPath() + QStringLiteral("users/me/delete"), true, std::move(completion));
}

void Client::userRegions(JSONCompletion completion)
{
    get(serverPath() + QStringLiteral("users/me/regions"), true, std::move(completion));
}

void Client::userRegionsWithData(JSONDataCompletion completion)
{
    getWithData(serverPath() + QStringLiteral("users/me/regions"), true, std::move(completion));
}

void Client::userBestRegions(JSONCompletion completion)
{
    get(serverPath() + QStringLiteral("users/me/regions/best"), false, std::move(completion));
}

void Client::IPSecConfiguration(const QString &prot, JSONCompletion completion)
{
    get(serverPath() + QStringLiteral("config/ipsec/") + prot, true, std::move(completion));
}

void Client::openVPNConfiguration(const QString &prot, JSONCompletion completion)
{
    get(serverPath() + QStringLiteral("config/openvpn/") + prot, true, std::move(completion));
}

void Client::codesApply(const QString &code, const QString &planId, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("codes/apply"),
         {{QStringLiteral("code"), code}, {QStringLiteral("plan_id"), planId}}, false, std::move(completion));
}

void Client::receiptValidate(const QString &receipt, bool isSubscription, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("receipt-validator/itunes"),
         {{QStringLiteral("receipt"), receipt},
          {QStringLiteral("is_subscription"), isSubscription ? QStringLiteral("1") : QStringLiteral("0")}},
         false, std::move(completion));
}

void Client::resetPassword(const QString &email, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("auth/reset-password"), {{QStringLiteral("email"), email}}, false,
         std::move(completion));
}

void Client::resetPasswordWithCode(const QString &email, const QString &code, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("auth/verify-code"),
         {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}}, false, std::move(completion));
}

void Client::resetPasswordWithNewPassword(const QString &email, const QString &password, JSONCompletion completion)
{
    Q_UNUSED(email)
    post(serverPath() + QStringLiteral("auth/update-password"),
         {{QStringLiteral("password"), password}, {QStringLiteral("password_confirmation"), password}}, true,
         std::move(completion));
}

void Client::validateReceipt(const QByteArray &receipt, JSONCompletion completion)
{
    postData(serverPath() + QStringLiteral("receipt-validator/itunes"), QStringLiteral("receipt"), receipt, true,
             std::move(completion));
}

void Client::redeemCodeByEmail(const QString &email, const QString &code, JSONStatusCompletion completion)
{
    postWithResultCode(serverPath() + QStringLiteral("codes/applyByEmail"),
                       {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}}, false, std::move(completion));
}

void Client::isTrialPossible(const QString &uid, JSONCompletion completion)
{
    post(serverPath() + QStringLiteral("users/me/istrialpossible"), {{QStringLiteral("uid"), uid}}, true,
         std::move(completion));
}

// Transports.

void Client::get(const QString &path, bool auth, JSONCompletion completion)
{
    sendGet(path, auth, Transport::JSONGet, [completion = std::move(completion)](const ReplyInterpreter::Outcome &outcome) {
        if (outcome.sessionReset) {
            resetSession();
            return;
        }
        if (completion)
            completion(outcome.error, outcome.json);
    });
}

void Client::getWithData(const QString &path, bool auth, JSONDataCompletion completion)
{
    sendGet(path, auth, Transport::DataGet, [completion = std::move(completion)](const ReplyInterpreter::Outcome &outcome) {
        if (completion)
            completion(outcome.error, outcome.json, outcome.data);
    });
}

void Client::post(const QString &path, const QHash<QString, QString> &params, bool auth, JSONCompletion completion)
{
    sendPost(path, MultipartBody::fromForm(params), auth, Transport::Post,
             [completion = std::move(completion)](const ReplyInterpreter::Outcome &outcome) {
                 if (completion)
                     completion(outcome.error, outcome.json);
             });
}

void Client::postData(const QString &path, const QString &key, const QByteArray &data, bool auth, JSONCompletion completion)
{
    sendPost(path, MultipartBody::fromData(key, data), auth, Transport::Post,
             [completion = std::move(completion)](const ReplyInterpreter::Outcome &outcome) {
                 if (completion)
                     completion(outcome.error, outcome.json);
             });
}

void Client::postWithResultCode(const QString &path, const QHash<QString, QString> &params, bool auth,
                                JSONStatusCompletion completion)
{
    sendPost(path, MultipartBody::fromForm(params), auth, Transport::PostWithResultCode,
             [completion = std::move(completion)](const ReplyInterpreter::Outcome &outcome) {
                 if (completion)
                     completion(outcome.error, outcome.json, outcome.status);
             });
}

// Plumbing.

QNetworkAccessManager *Client::newNetwork()
{
    auto *manager = new QNetworkAccessManager(QCoreApplication::instance());
    if (!QCoreApplication::instance())
        manager->setParent(this);
    return manager;
}

void Client::openConnectionAhead()
{
    const QUrl base(serverPath());
    const bool encrypted = base.scheme() == QLatin1String("https");
    if (!base.isValid() || base.host().isEmpty() || (!encrypted && base.scheme() != QLatin1String("http")))
        return;
    dropConnectionAhead();
    m_ahead = newNetwork();
    m_aheadOrigin = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    m_aheadOpened.start();
    // The TLS handshake, certificate check included, happens now, as for any request.
    if (encrypted)
        m_ahead->connectToHostEncrypted(base.host(), quint16(base.port(443)));
    else
        m_ahead->connectToHost(base.host(), quint16(base.port(80)));
}

void Client::dropConnectionAhead()
{
    if (m_ahead)
        m_ahead->deleteLater();
    m_ahead = nullptr;
}

QNetworkAccessManager *Client::networkFor(const QUrl &url)
{
    // Taken only while it is young: a server may close a connection that stays idle (often
    // after 5 s), and a request written just as it closes would fail rather than go out twice.
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    if (m_ahead && origin == m_aheadOrigin && !m_aheadOpened.hasExpired(m_limits.connectionAheadLifetime.count())) {
        QNetworkAccessManager *manager = m_ahead;
        m_ahead = nullptr;
        return manager;
    }
    dropConnectionAhead();
    return newNetwork();
}

QNetworkRequest Client::makeRequest(const QString &path) const
{
    QNetworkRequest request{QUrl(path)};
    ReplyGuard::prepare(request, m_limits.idleTimeout);
    return request;
}

void Client::refuse(Transport transport, Handler handler)
{
    ReplyInterpreter::Reply raw;
    raw.transportError = headerRefusedError();
    QMetaObject::invokeMethod(
        this,
        [transport, handler = std::move(handler), raw]() {
            const ReplyInterpreter::Outcome outcome = ReplyInterpreter::interpret(transport, raw);
            for (const QString &line : outcome.printedLines)
                Console::printLine(line);
            handler(outcome);
        },
        Qt::QueuedConnection);
}

void Client::sendGet(const QString &path, bool auth, Transport transport, Handler handler)
{
    QNetworkRequest request = makeRequest(path);
    if (!setHeaders(request, auth ? authHeaders() : defaultHeaders())) {
        refuse(transport, std::move(handler));
        return;
    }
    // Sent like a POST, on a connection of its own with a body that cannot be rewound (an
    // empty one: the request carries "Content-Length: 0" and nothing else), so that Qt
    // cannot send it a second time.
    dispatch(request, oneShot(QByteArray(), QByteArrayLiteral("GET")), transport, std::move(handler));
}

void Client::sendPost(const QString &path, const QByteArray &body, bool auth, Transport transport, Handler handler)
{
    QNetworkRequest request = makeRequest(path);
    // Set by hand and spelled as the service has always received them; Qt keeps a
    // header it finds under any letter case and adds no second Content-Length or
    // Content-Type.
    QHash<QString, QString> headers{
        {QStringLiteral("Content-type"), QStringLiteral("multipart/form-data; boundary=") + boundary()},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("Cache-control"), QStringLiteral("no-cache")},
        {QStringLiteral("Content-length"), QString::number(body.size())},
    };
    if (auth)
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Preferences::token().value_or(QString()));
    if (!setHeaders(request, headers)) {
        refuse(transport, std::move(handler));
        return;
    }
    // A manager of its own: the POST never rides on a kept-alive connection that the
    // server may already be closing, and the manager goes with the reply.
    dispatch(request, oneShot(body, QByteArrayLiteral("POST")), transport, std::move(handler));
}

// The attempts of one request: to the host by name first, then, when the name cannot be
// looked up, to the service's kept addresses. The deadline covers them all.
struct Client::Attempts {
    QNetworkRequest request;
    Sender send;
    QDeadlineTimer deadline;
    QList<QHostAddress> addressesLeft;
    // The name's failure, handed on when no kept address takes the request.
    std::optional<ReplyInterpreter::Reply> nameFailure;
};

// Sends `verb` with `body` on a manager (so a connection) of its own, through a body that
// cannot be rewound: Qt can never send the request a second time. The connection opened ahead
// for the service is such a connection of its own.
Client::Sender Client::oneShot(const QByteArray &body, const QByteArray &verb)
{
    return [this, body, verb](const QNetworkRequest &request) {
        QNetworkAccessManager *manager = networkFor(request.url());
        auto *device = new OneShotBody(body, manager);
        return std::pair<QNetworkReply *, QNetworkAccessManager *>(device->send(request, verb), manager);
    };
}

void Client::dispatch(const QNetworkRequest &request, Sender send, Transport transport, Handler handler)
{
    auto attempts = std::make_shared<Attempts>(Attempts{request, std::move(send), QDeadlineTimer(m_limits.deadline), {}, {}});
    const auto [reply, manager] = attempts->send(request);
    track(reply, manager, attempts, transport, std::move(handler));
}

void Client::track(QNetworkReply *reply, QNetworkAccessManager *ownedManager, const std::shared_ptr<Attempts> &attempts,
                   Transport transport, Handler handler)
{
    ++m_inFlight;
    // The overall deadline and the body bound end the reply by aborting it.
    const QPointer<ReplyGuard> guard = ReplyGuard::watch(
        reply, std::chrono::milliseconds(std::max<qint64>(attempts->deadline.remainingTime(), 0)), m_limits.maxReplyBytes);
    auto sent = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::requestSent, this, [sent] { *sent = true; });

    // The reply is read as soon as it finishes; interpreting it and the completion
    // run in a later turn of the main event loop, never inside the call that started it.
    auto finish = [this, reply, transport, guard, sent, attempts, ownedManager, handler = std::move(handler)]() mutable {
        ReplyInterpreter::Reply raw;
        if (guard && guard->isTooLarge())
            raw.transportError = replyTooLargeError();
        else
            raw = readReply(reply);
        reply->disconnect(this);
        --m_inFlight;
        // A manager of the request's own takes its reply with it.
        if (ownedManager)
            ownedManager->deleteLater();
        else
            reply->deleteLater();

        // Nothing went out: the next address of the service may take the request.
        if (raw.transportError && !*sent) {
            if (!attempts->nameFailure && reply->error() == QNetworkReply::HostNotFoundError) {
                attempts->addressesLeft = ServiceAddresses::addressesOf(attempts->request.url().host());
                if (!attempts->addressesLeft.isEmpty())
                    attempts->nameFailure = raw;
            }
            if (attempts->nameFailure && !attempts->addressesLeft.isEmpty() && attempts->deadline.remainingTime() != 0) {
                const auto [next, manager] = attempts->send(atAddress(attempts->request, attempts->addressesLeft.takeFirst()));
                track(next, manager, attempts, transport, std::move(handler));
                return;
            }
            if (attempts->nameFailure)
                raw = *attempts->nameFailure;
        }
        QMetaObject::invokeMethod(
            this,
            [transport, handler, raw]() {
                const ReplyInterpreter::Outcome outcome = ReplyInterpreter::interpret(transport, raw);
                for (const QString &line : outcome.printedLines)
                    Console::printLine(line);
                handler(outcome);
            },
            Qt::QueuedConnection);
    };
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, std::move(finish), Qt::QueuedConnection);
    else
        connect(reply, &QNetworkReply::finished, this, std::move(finish), Qt::SingleShotConnection);
}

ReplyInterpreter::Reply Client::readReply(QNetworkReply *reply)
{
    ReplyInterpreter::Reply raw;
    if (isTransportFailure(reply->error())) {
        raw.transportError = transportError(reply);
        return raw;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        raw.httpStatus = status.toLongLong();
    } else if (reply->error() != QNetworkReply::NoError) {
        // An error without a response to show for it.
        raw.transportError = transportError(reply);
        return raw;
    }
    raw.body = reply->readAll();
    return raw;
}

void Client::resetSession()
{
    Preferences::setEmail(std::nullopt);
    Preferences::setToken(std::nullopt);
    Preferences::setPassword(std::nullopt);
    VPNHelper::shared().stopTunnel();
}
