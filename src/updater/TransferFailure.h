#pragma once

#include <QString>

#include <optional>

class QNetworkReply;

// Why a finished download failed, in words that fit after "...: ": a redirect to another
// origin that was not followed, the server's HTTP status when it refused, else the
// transport's error (without a closing full stop). No value for a reply that succeeded.
std::optional<QString> transferFailure(const QNetworkReply &reply);
