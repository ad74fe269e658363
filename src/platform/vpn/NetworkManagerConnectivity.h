#pragma once

#include "platform/vpn/NetworkConnectivity.h"

#include <gio/gio.h>

// NetworkManager's "Connectivity" property, followed over D-Bus: only "none" (1) is offline;
// NetworkManager not running or not answering reads as online (a start then fails on its own).
class NetworkManagerConnectivity final : public NetworkConnectivity
{
    Q_OBJECT
public:
    explicit NetworkManagerConnectivity(QObject *parent = nullptr);
    ~NetworkManagerConnectivity() override;

    bool isOnline() const override { return m_state != noConnectivity; }

private:
    static constexpr guint32 noConnectivity = 1;

    static void busReady(GObject *, GAsyncResult *result, gpointer data);
    static void propertyRead(GObject *source, GAsyncResult *result, gpointer data);
    static void propertiesChanged(GDBusConnection *, const char *, const char *, const char *, const char *,
                                  GVariant *parameters, gpointer data);
    void setState(guint32 state);
    void readProperty();

    GCancellable *m_cancellable = g_cancellable_new();
    GDBusConnection *m_bus = nullptr;
    guint m_subscription = 0;
    guint m_watch = 0;
    guint32 m_state = 0;
};
