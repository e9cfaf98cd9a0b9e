#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "engine/core/Component.h"
#include "engine/net/Wire.h"

namespace engine::net {

class NetworkLayer;

enum class CallDirection {
    // Sent by the host, applied by every peer, the host's own client included.
    HostToAll,
    // Sent by the object's owner client, applied by the host.
    ClientToHost,
};

// Reads a call's payload. It reads every field first and acts only when the
// reader has not failed; a payload it could not read fully is logged and
// dropped by the layer.
using CallHandler = std::function<void(NetworkReader& payload)>;

// Marks a scene object as networked: both sides know it by the same network
// id and the same owner connection. Components route their calls through it.
class NetworkIdentity : public Component {
  public:
    NetworkIdentity(NetworkLayer& layer, std::uint32_t netId, int ownerConnectionId, bool isServer,
                    bool isClient, bool hasAuthority);

    std::uint32_t NetId() const { return netId_; }
    // The host's id for the owner connection; on a client, its connection to
    // the host when it owns the object, else -1.
    int OwnerConnectionId() const { return ownerConnectionId_; }
    // The instance the host's server holds (on the host it is also the local
    // client's).
    bool IsServer() const { return isServer_; }
    bool IsClient() const { return isClient_; }
    // The instance on the owner's device.
    bool HasAuthority() const { return hasAuthority_; }
    // The id the owner asked for its player with; host side only.
    std::int16_t PlayerControllerId() const { return playerControllerId_; }

    // One handler per call id; registering an id again replaces it.
    void RegisterCall(std::uint32_t callId, std::string name, CallDirection direction,
                      CallHandler handler);
    bool HasCall(std::uint32_t callId) const { return calls_.contains(callId); }

    // Sends a registered call with the given payload. False when it was not
    // sent: an unknown call id, a call sent from the wrong side (logged with
    // the game's texts), or no connection.
    bool Send(std::uint32_t callId, const NetworkWriter& payload);
    bool Send(std::uint32_t callId) { return Send(callId, NetworkWriter{}); }

  protected:
    void OnDestroy() override;

  private:
    friend class NetworkLayer;
    struct Registration {
        std::string name;
        CallDirection direction;
        CallHandler handler;
    };
    const Registration* Find(std::uint32_t callId) const;

    NetworkLayer* layer_;
    std::weak_ptr<void> layerAlive_;
    std::uint32_t netId_;
    int ownerConnectionId_;
    bool isServer_;
    bool isClient_;
    bool hasAuthority_;
    std::int16_t playerControllerId_ = 0;
    std::map<std::uint32_t, Registration> calls_;
};

}  // namespace engine::net
