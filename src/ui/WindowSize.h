#pragma once

#include <QSize>

// The redeem-code sheet's size limits.
struct WindowSize {
    WindowSize() = delete;

    static constexpr QSize min{400, 250};
    static constexpr QSize max{600, 350};
};
