/*
 * Keeps the table of calls one networked object can send or receive, and passes its sends and its
 * destruction on to the layer. The layer is held by raw pointer next to a weak token, and the
 * token is tested before each use of the pointer, so an object that outlives the layer does
 * nothing.
 */
#include "engine/net/NetworkIdentity.h"

#include "engine/net/NetworkLayer.h"

namespace engine::net {

NetworkIdentity::NetworkIdentity(NetworkLayer& layer, std::uint32_t netId, int ownerConnectionId,
                                 bool isServer, bool isClient, bool hasAuthority)
    : layer_(&layer),
      layerAlive_(layer.alive_),
      netId_(netId),
      ownerConnectionId_(ownerConnectionId),
      isServer_(isServer),
      isClient_(isClient),
      hasAuthority_(hasAuthority) {}

void NetworkIdentity::RegisterCall(std::uint32_t callId, std::string name, CallDirection direction,
                                   CallHandler handler) {
    // Overwriting the entry keeps a pointer from Find valid, but it then shows the new
    // registration.
    calls_[callId] = Registration{std::move(name), direction, std::move(handler)};
}

const NetworkIdentity::Registration* NetworkIdentity::Find(std::uint32_t callId) const {
    const auto it = calls_.find(callId);
    return it == calls_.end() ? nullptr : &it->second;
}

bool NetworkIdentity::Send(std::uint32_t callId, const NetworkWriter& payload) {
    if (layerAlive_.expired()) {
        return false;
    }
    return layer_->SendCall(*this, callId, payload);
}

void NetworkIdentity::OnDestroy() {
    if (!layerAlive_.expired()) {
        layer_->IdentityDestroyed(*this);
    }
}

}  // namespace engine::net
