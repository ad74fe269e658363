#pragma once

#include <QMetaType>

// The outcome of the last log-in or sign-up attempt.
enum class Status {
    none,
    logInTrue,
    logInFalse,
    signUpTrue,
    signUpFalse,
};

Q_DECLARE_METATYPE(Status)
