#pragma once

#include <QVariant>

#include <concepts>
#include <optional>

class QNetworkReply;

// A reply record that can be made from an HTTP response and a representation of the reply
// (usually a map decoded from JSON): `T::from(response, representation)` yields the record,
// or no record when the representation does not describe one. A type offers this by having
// the factory; it declares nothing else.
template <typename T>
concept ResponseObjectSerializable = requires(const QNetworkReply *response, const QVariant &representation) {
    { T::from(response, representation) } -> std::same_as<std::optional<T>>;
};
