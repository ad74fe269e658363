#pragma once

#include <QObject>

#include <functional>
#include <utility>

// Subscribes `receiver` to a published property: it receives the current value
// at once, then every assignment (the owner announces each one, equal or not).
template <typename Owner, typename Getter, typename Signal, typename Functor>
QMetaObject::Connection observe(Owner *owner, Getter getter, Signal changed, QObject *context, Functor receiver)
{
    receiver(std::invoke(getter, owner));
    return QObject::connect(owner, changed, context, std::move(receiver));
}

// Assigns a published property and announces the assignment, equal value or not.
template <typename Owner, typename T, typename Value, typename Signal>
void publish(Owner *owner, T &member, Value &&value, Signal changed)
{
    member = std::forward<Value>(value);
    Q_EMIT (owner->*changed)(member);
}
