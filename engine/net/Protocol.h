#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/Wire.h"

// The layer's own messages, beside the match calls of kinds 2 and 5. Peer
// messages travel between a match's host and client through the relay; relay
// messages go to and come from the relay itself and are never forwarded.
// Every message is one frame whose body is exactly the fields below, in order;
// a body with bytes left over is as malformed as a short one.
namespace engine::net {

// Raised whenever a message changes shape; the relay refuses other versions.
// 4: the peers tell each other each turn's state hash.
inline constexpr std::uint32_t kProtocolVersion = 4;
inline constexpr const char* kProtocolName = "tarnhollow";
inline constexpr std::uint32_t kMaxPageSize = 250;
inline constexpr std::size_t kMaxMatchNameBytes = 128;

enum class Kind : std::uint16_t {
    HostCall = kKindHostCall,
    ClientCall = kKindClientCall,
    // Peer messages, host to client.
    Spawn = 16,
    Despawn = 17,
    HostTurnHash = 20,
    // Peer messages, client to host.
    Ready = 18,
    AddPlayer = 19,
    ClientTurnHash = 21,
    // To the relay.
    Hello = 32,
    ListRequest = 34,
    CreateRequest = 36,
    JoinRequest = 38,
    SetListed = 40,
    Drop = 42,
    Kick = 46,
    Ping = 48,
    // From the relay.
    Welcome = 33,
    ListReply = 35,
    CreateReply = 37,
    JoinReply = 39,
    SetListedReply = 41,
    DropReply = 43,
    PeerJoined = 44,
    PeerLeft = 45,
    Error = 47,
    Pong = 49,
    JoinRedirect = 50,
};

// Who may send a kind, as the relay enforces it.
bool IsHostToClient(std::uint16_t kind);
bool IsClientToHost(std::uint16_t kind);
bool IsToRelay(std::uint16_t kind);
bool IsFromRelay(std::uint16_t kind);

struct SpawnMessage {
    static constexpr Kind kKind = Kind::Spawn;
    std::uint32_t networkId = 0;
    std::string typeName;
    bool ownedByReceiver = false;
};
struct DespawnMessage {
    static constexpr Kind kKind = Kind::Despawn;
    std::uint32_t networkId = 0;
};
struct ReadyMessage {
    static constexpr Kind kKind = Kind::Ready;
};
struct AddPlayerMessage {
    static constexpr Kind kKind = Kind::AddPlayer;
    std::int16_t playerControllerId = 0;
};

// A peer's hash of the match state after a turn, so that both sides see a
// divergence the turn it happens. One kind each way, as the relay routes by kind.
struct TurnHash {
    std::uint32_t turn = 0;
    std::uint64_t hash = 0;
};
struct HostTurnHashMessage : TurnHash {
    static constexpr Kind kKind = Kind::HostTurnHash;
};
struct ClientTurnHashMessage : TurnHash {
    static constexpr Kind kKind = Kind::ClientTurnHash;
};

struct HelloMessage {
    static constexpr Kind kKind = Kind::Hello;
    std::uint32_t version = kProtocolVersion;
    std::string name = kProtocolName;
};
struct WelcomeMessage {
    static constexpr Kind kKind = Kind::Welcome;
    std::uint32_t version = kProtocolVersion;
};
struct ListRequestMessage {
    static constexpr Kind kKind = Kind::ListRequest;
    std::uint32_t page = 0;
    // 0, or more than kMaxPageSize, asks for the largest page.
    std::uint32_t pageSize = 0;
    std::string nameFilter;
    bool includePrivate = false;
    std::int32_t elo = 0;
    std::uint32_t domain = 0;
};
struct MatchEntry {
    std::uint32_t networkId = 0;
    std::string name;
    std::uint32_t size = 0;
    std::uint32_t currentSize = 0;
    std::int32_t elo = 0;
};
struct ListReplyMessage {
    static constexpr Kind kKind = Kind::ListReply;
    bool success = false;
    std::string extendedInfo;
    std::vector<MatchEntry> matches;
};
struct CreateRequestMessage {
    static constexpr Kind kKind = Kind::CreateRequest;
    std::string name;
    std::uint32_t size = 2;
    bool listed = true;
    // A private match is listed only to a request naming it exactly.
    bool isPrivate = false;
    std::int32_t elo = 0;
    std::uint32_t domain = 0;
};
struct CreateReplyMessage {
    static constexpr Kind kKind = Kind::CreateReply;
    bool success = false;
    std::string extendedInfo;
    std::uint32_t networkId = 0;
};
struct JoinRequestMessage {
    static constexpr Kind kKind = Kind::JoinRequest;
    std::uint32_t networkId = 0;
    std::int32_t elo = 0;
    std::uint32_t domain = 0;
    // The match's name as listed. A private match is joined only under its
    // exact name, so its id alone (which can be guessed) does not let one in.
    std::string name;
};
struct JoinReplyMessage {
    static constexpr Kind kKind = Kind::JoinReply;
    bool success = false;
    std::string extendedInfo;
    std::uint32_t networkId = 0;
};
// The match asked for lives on another relay: join it there. The address is
// the one that relay was configured to hand out.
struct JoinRedirectMessage {
    static constexpr Kind kKind = Kind::JoinRedirect;
    std::uint32_t networkId = 0;
    std::string host;
    std::uint32_t port = 0;
};
struct SetListedMessage {
    static constexpr Kind kKind = Kind::SetListed;
    std::uint32_t networkId = 0;
    bool listed = false;
};
struct SetListedReplyMessage {
    static constexpr Kind kKind = Kind::SetListedReply;
    bool success = false;
    std::string extendedInfo;
};
struct DropMessage {
    static constexpr Kind kKind = Kind::Drop;
};
struct DropReplyMessage {
    static constexpr Kind kKind = Kind::DropReply;
    bool success = false;
    std::string extendedInfo;
};
// The host's relay connection tells it of its client, by the relay's id for it.
struct PeerJoinedMessage {
    static constexpr Kind kKind = Kind::PeerJoined;
    std::uint32_t peerId = 0;
};
struct PeerLeftMessage {
    static constexpr Kind kKind = Kind::PeerLeft;
    std::uint32_t peerId = 0;
};
// The host asks the relay to cut its client off.
struct KickMessage {
    static constexpr Kind kKind = Kind::Kick;
    std::uint32_t peerId = 0;
};
// Sent just before the relay closes a connection.
struct ErrorMessage {
    static constexpr Kind kKind = Kind::Error;
    std::string reason;
};
struct PingMessage {
    static constexpr Kind kKind = Kind::Ping;
    std::uint32_t sequence = 0;
};
struct PongMessage {
    static constexpr Kind kKind = Kind::Pong;
    std::uint32_t sequence = 0;
};

#define TARNHOLLOW_NET_MESSAGE(Type)                        \
    void Write(NetworkWriter& writer, const Type& message); \
    bool Read(NetworkReader& reader, Type& message);
TARNHOLLOW_NET_MESSAGE(SpawnMessage)
TARNHOLLOW_NET_MESSAGE(DespawnMessage)
TARNHOLLOW_NET_MESSAGE(ReadyMessage)
TARNHOLLOW_NET_MESSAGE(AddPlayerMessage)
TARNHOLLOW_NET_MESSAGE(HostTurnHashMessage)
TARNHOLLOW_NET_MESSAGE(ClientTurnHashMessage)
TARNHOLLOW_NET_MESSAGE(HelloMessage)
TARNHOLLOW_NET_MESSAGE(WelcomeMessage)
TARNHOLLOW_NET_MESSAGE(ListRequestMessage)
TARNHOLLOW_NET_MESSAGE(ListReplyMessage)
TARNHOLLOW_NET_MESSAGE(CreateRequestMessage)
TARNHOLLOW_NET_MESSAGE(CreateReplyMessage)
TARNHOLLOW_NET_MESSAGE(JoinRequestMessage)
TARNHOLLOW_NET_MESSAGE(JoinReplyMessage)
TARNHOLLOW_NET_MESSAGE(JoinRedirectMessage)
TARNHOLLOW_NET_MESSAGE(SetListedMessage)
TARNHOLLOW_NET_MESSAGE(SetListedReplyMessage)
TARNHOLLOW_NET_MESSAGE(DropMessage)
TARNHOLLOW_NET_MESSAGE(DropReplyMessage)
TARNHOLLOW_NET_MESSAGE(PeerJoinedMessage)
TARNHOLLOW_NET_MESSAGE(PeerLeftMessage)
TARNHOLLOW_NET_MESSAGE(KickMessage)
TARNHOLLOW_NET_MESSAGE(ErrorMessage)
TARNHOLLOW_NET_MESSAGE(PingMessage)
TARNHOLLOW_NET_MESSAGE(PongMessage)
#undef TARNHOLLOW_NET_MESSAGE

// A whole frame (header included) for a message.
template <typename Message>
std::vector<std::uint8_t> EncodeMessage(const Message& message) {
    NetworkWriter writer;
    Write(writer, message);
    if (!writer.Ok()) {
        return {};
    }
    return EncodeFrame(static_cast<std::uint16_t>(Message::kKind), writer.Bytes());
}

// A message from a frame body of its kind; nothing when the body is short,
// malformed or has bytes left over. `error` says why.
template <typename Message>
std::optional<Message> DecodeMessage(std::span<const std::uint8_t> body,
                                     std::string* error = nullptr) {
    NetworkReader reader(body);
    Message message;
    const bool ok = Read(reader, message);
    if (!ok || reader.Failed() || !reader.AtEnd()) {
        if (error) {
            *error = reader.Failed() ? reader.Error()
                     : ok            ? std::to_string(reader.Remaining()) + " bytes left over"
                                     : "a field out of range";
        }
        return std::nullopt;
    }
    return message;
}

}  // namespace engine::net
