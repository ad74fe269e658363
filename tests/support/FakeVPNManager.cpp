/*
 * Each preference call does its bookkeeping at once and defers its outcome through later(), so
 * completions run on a later turn of this object's event loop. Load copies the stored profile into
 * the fields that current() reads. Save snapshots current() and, on success, makes that snapshot
 * the stored profile.
 */
#include "support/FakeVPNManager.h"

#include "core/vpn/VPNHelper.h"

#include "platform/vpn/NEVPNError.h"

#include <QMetaObject>

FakeVPNManager::FakeVPNManager(QObject *parent) : NEVPNManager(parent), m_connection(new FakeVPNConnection(this))
{
}

FakeVPNManager::Profile FakeVPNManager::current() const
{
    return Profile{m_protocol, m_onDemandRules, m_onDemandEnabled, m_localizedDescription, m_enabled};
}

void FakeVPNManager::later(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void FakeVPNManager::loadFromPreferences(Completion completion)
{
    ++loads;
    later([this, completion = std::move(completion)] {
        if (loadError) {
            completion(loadError);
            return;
        }
        // With nothing stored, a default Profile resets every field, e.g. protocol to none and
        // enabled to false.
        const Profile profile = stored.value_or(Profile{});
        m_protocol = profile.protocol;
        m_onDemandRules = profile.onDemandRules;
        m_onDemandEnabled = profile.onDemandEnabled;
        m_localizedDescription = profile.localizedDescription;
        m_enabled = profile.enabled;
        completion(std::nullopt);
    });
}

void FakeVPNManager::saveToPreferences(Completion completion)
{
    // The snapshot is taken at the call, so changes made before the completion runs enter neither
    // saves nor stored.
    const Profile profile = current();
    saves.append(profile);
    later([this, profile, completion = std::move(completion)] {
        if (saveError) {
            completion(saveError);
            return;
        }
        stored = profile;
        completion(std::nullopt);
    });
}

void FakeVPNManager::removeFromPreferences(Completion completion)
{
    ++removes;
    later([this, completion = std::move(completion)] {
        if (removeError) {
            completion(removeError);
            return;
        }
        // Two removes with no successful save between them make the second one fail.
        if (!stored) {
            completion(NEVPNError::make(NEVPNError::configurationInvalid,
                                        QStringLiteral("The VPN configuration is invalid: no profile is saved.")));
            return;
        }
        stored.reset();
        completion(std::nullopt);
    });
}

FakeVPNManager *FakeVPNManager::install()
{
    auto manager = std::make_unique<FakeVPNManager>();
    FakeVPNManager *installed = manager.get();
    NEVPNManager::installShared(std::move(manager));
    // Clears the helper's manager, so it no longer holds a previously installed one.
    VPNHelper::shared().setManager(nullptr);
    return installed;
}
