#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/net/Frame.h"
#include "engine/net/Link.h"
#include "engine/net/NetworkIdentity.h"
#include "engine/net/Protocol.h"

namespace engine {
class Runtime;
class SceneObject;
}  // namespace engine

namespace engine::net {

// One end of a match as the host's server or this device's client sees it.
struct NetworkConnection {
    int connectionId = -1;
    bool isReady = false;
    std::string address;
    bool isLocal = false;
};

// The game's side of online play, one per Runtime: the matchmaking client, a
// host (server plus local client) or a client over one relay connection,
// networked player objects and their calls. Everything it hands over (replies,
// notifications, calls) runs on the main thread in the Runtime's network
// phase, never inside the call that asked for it.
class NetworkLayer {
  public:
    using LinkFactory = std::function<std::unique_ptr<Link>()>;
    // A link to the relay that hosts a match this device was sent to.
    using AddressLinkFactory =
        std::function<std::unique_ptr<Link>(const std::string& host, std::uint16_t port)>;
    using ListCallback = std::function<void(bool success, const std::string& extendedInfo,
                                            const std::vector<MatchEntry>& matches)>;
    // Create and join answer the match's network id.
    using MatchCallback =
        std::function<void(bool success, const std::string& extendedInfo, std::uint32_t networkId)>;
    using ResultCallback = std::function<void(bool success, const std::string& extendedInfo)>;
    using PlayerBuilder = std::function<void(SceneObject& object)>;
    // What the host does with a client-to-host call of its own instead of
    // sending it.
    using HostClientCallHook =
        std::function<void(NetworkIdentity& identity, std::uint32_t callId, const std::string& name,
                           std::span<const std::uint8_t> payload)>;

    static constexpr int kLocalConnectionId = 0;
    static constexpr double kPingIntervalSeconds = 2.0;
    // From opening the relay connection to its Welcome.
    static constexpr double kHandshakeTimeoutSeconds = 5.0;
    // A relay that sends nothing for this long (pongs included) is gone.
    static constexpr double kRelaySilenceSeconds = 10.0;
    // Frames from the relay: a full list answer fits well below this.
    static constexpr std::size_t kMaxIncomingFrameBody = kMaxFrameBody;

    NetworkLayer(Runtime& runtime, LinkFactory makeLink);
    NetworkLayer(const NetworkLayer&) = delete;
    NetworkLayer& operator=(const NetworkLayer&) = delete;
    ~NetworkLayer();

    // The Runtime's layer, if one was added to its services.
    static NetworkLayer* Find(Runtime& runtime);

    // Matchmaking. Each request opens the relay connection when none is open;
    // its callback runs once, at a later tick boundary, also when the request
    // could not be sent or the connection was lost meanwhile.
    void StartMatchMaker();
    // Closes the relay connection; the host or client stops without
    // notifications, and waiting callbacks answer as failed.
    void StopMatchMaker();
    bool MatchMakerRunning() const { return link_ != nullptr; }
    void ListMatches(const ListRequestMessage& request, ListCallback done);
    // On success this device becomes the match's host.
    void CreateMatch(const CreateRequestMessage& request, MatchCallback done);
    // On success this device becomes the match's client. When the relay
    // answers that another relay hosts the match, the layer goes there and
    // asks again, once.
    void JoinMatch(const JoinRequestMessage& request, MatchCallback done);
    // How links to such a relay are made: TCP unless set.
    void SetRedirectLinkFactory(AddressLinkFactory factory) {
        makeRedirectLink_ = std::move(factory);
    }
    void SetMatchListed(std::uint32_t networkId, bool listed, ResultCallback done);
    // Leaves the match and the relay; RelayDropped follows the answer.
    void DropConnection(ResultCallback done);
    // The network id of the match created or joined, 0 when none.
    std::uint32_t CurrentMatchId() const { return matchId_; }

    // Roles. The host runs the server and a local client.
    bool IsServer() const { return role_ == Role::Host; }
    bool IsClient() const { return role_ == Role::Host || role_ == Role::Client; }
    bool IsHost() const { return role_ == Role::Host; }
    // Stopping leaves the relay, which tells the other side; no notification
    // is raised here.
    void StopHost();
    void StopClient();

    // The host's server connections (its local one first), or the client's
    // one connection to the host.
    const std::vector<NetworkConnection>& Connections() const { return connections_; }
    const NetworkConnection* Connection(int connectionId) const;
    // The connection of this device's own client: the local one on the host.
    const NetworkConnection* ClientConnection() const;
    // Host: cuts a remote client off; ServerDisconnected follows.
    void DisconnectConnection(int connectionId);

    // This device's client marks itself ready, then asks for a player object.
    bool ClientReady();
    bool AddPlayer(std::int16_t playerControllerId);
    // Ready and AddPlayer(0); run after ClientConnected unless turned off.
    void RunDefaultClientConnect();
    void SetAutoReadyOnConnect(bool on) { autoReady_ = on; }
    bool AutoReadyOnConnect() const { return autoReady_; }

    // Player objects. Both sides register the same type names; the host
    // builds one for a connection and the client builds its copy from the
    // name in the spawn message.
    void RegisterPlayerType(std::string typeName, PlayerBuilder builder);
    NetworkIdentity* AddPlayerForConnection(int connectionId, std::int16_t playerControllerId,
                                            std::string_view typeName);
    void DestroyPlayersForConnection(int connectionId);
    NetworkIdentity* FindIdentity(std::uint32_t netId) const;
    std::vector<NetworkIdentity*> Identities() const;

    void SetHostClientCallHook(HostClientCallHook hook) { hostClientCallHook_ = std::move(hook); }

    // Notifications, raised at tick boundaries.
    Event<int>& ServerConnected() { return serverConnected_; }
    Event<int>& ClientConnected() { return clientConnected_; }
    Event<int, std::int16_t>& PlayerRequested() { return playerRequested_; }
    Event<int>& ServerDisconnected() { return serverDisconnected_; }
    Event<int>& ClientDisconnected() { return clientDisconnected_; }
    Event<bool, const std::string&>& RelayDropped() { return relayDropped_; }
    // Every error line of the layer itself (a broken, refused or malformed
    // connection or call), raised after it is logged: what the game counts
    // as a broken connection, apart from its other errors.
    Event<const std::string&>& NetworkError() { return networkError_; }
    // The other peer's hash of the match state after a turn.
    Event<std::uint32_t, std::uint64_t>& TurnHashReceived() { return turnHashReceived_; }
    // Tells the other peer this device's hash of a turn; false with no peer.
    bool SendTurnHash(std::uint32_t turn, std::uint64_t hash);

  private:
    friend class NetworkIdentity;
    enum class Role { None, Host, Client };

    void NetworkPhase();
    bool EnsureLink();
    template <typename Message>
    bool SendToRelay(const Message& message);
    bool SendFrame(std::uint16_t kind, std::span<const std::uint8_t> body);
    void Later(std::function<void()> action) { later_.push_back(std::move(action)); }
    void HandleFrame(const Frame& frame);
    template <typename Message>
    std::optional<Message> Decode(const Frame& frame);
    // The oldest request waiting for this kind of reply, taken off its queue;
    // nothing (and the link faulted) when no request waits.
    template <class Callback>
    std::optional<Callback> TakeWaiting(std::deque<Callback>& waiting, const char* reply) {
        if (waiting.empty()) {
            Fault(std::string("a ") + reply + " nobody asked for");
            return std::nullopt;
        }
        Callback done = std::move(waiting.front());
        waiting.pop_front();
        return done;
    }
    void Fault(const std::string& why);
    void LinkLost(const std::string& why);
    void FailPending(const std::string& why);
    void ResetMatch();
    void BecomeHost(std::uint32_t matchId);
    void BecomeClient(std::uint32_t matchId);
    void FollowRedirect(const JoinRedirectMessage& message);
    void OnPeerJoined(std::uint32_t peerId);
    void OnPeerLeft(std::uint32_t peerId);
    void OnSpawn(const SpawnMessage& message);
    void OnDespawn(const DespawnMessage& message);
    void SpawnOnRemote(NetworkIdentity& identity);
    NetworkConnection* Remote();
    int RemoteId() const;

    bool SendCall(NetworkIdentity& identity, std::uint32_t callId, const NetworkWriter& payload);
    void DispatchHostCall(const Call& call, bool fromWire);
    void DispatchClientCall(const Call& call, int fromConnection);
    void RunHandler(NetworkIdentity& identity, const NetworkIdentity::Registration& registration,
                    const Call& call);
    void IdentityDestroyed(NetworkIdentity& identity);
    void LogError(const std::string& text);

    Runtime& runtime_;
    LinkFactory makeLink_;
    AddressLinkFactory makeRedirectLink_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<Link> link_;
    // Raised whenever link_ is replaced or dropped, so that a handler that
    // stops the link mid-way is noticed.
    std::uint64_t linkGeneration_ = 0;
    FrameParser parser_{kMaxIncomingFrameBody};
    bool welcomed_ = false;
    bool dropping_ = false;
    double linkOpenedAt_ = 0.0;
    double lastHeardAt_ = 0.0;
    double lastPingAt_ = 0.0;
    std::uint32_t pingSequence_ = 0;

    std::deque<ListCallback> listWaiting_;
    std::deque<MatchCallback> createWaiting_;
    std::deque<MatchCallback> joinWaiting_;
    // The join being asked, and whether it was sent on from another relay.
    std::optional<JoinRequestMessage> joinAsked_;
    bool joinRedirected_ = false;
    std::deque<ResultCallback> setListedWaiting_;
    std::deque<ResultCallback> dropWaiting_;
    std::vector<std::function<void()>> later_;

    Role role_ = Role::None;
    std::uint32_t matchId_ = 0;
    std::vector<NetworkConnection> connections_;
    std::map<int, std::uint32_t> relayPeerOf_;  // host: connection id to the relay's peer id
    int nextConnectionId_ = 1;
    bool autoReady_ = true;

    std::map<std::string, PlayerBuilder, std::less<>> playerTypes_;
    std::map<std::uint32_t, Ref<NetworkIdentity>> identities_;
    std::map<std::uint32_t, bool> spawnedOnRemote_;
    std::uint32_t nextNetId_ = 1;
    HostClientCallHook hostClientCallHook_;

    Event<int> serverConnected_;
    Event<int> clientConnected_;
    Event<int, std::int16_t> playerRequested_;
    Event<int> serverDisconnected_;
    Event<int> clientDisconnected_;
    Event<bool, const std::string&> relayDropped_;
    Event<const std::string&> networkError_;
    Event<std::uint32_t, std::uint64_t> turnHashReceived_;
    ScopedSubscription networkPhase_;
};

}  // namespace engine::net
