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
