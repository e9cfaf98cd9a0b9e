/*
 * Takes players' bytes, cuts them into frames, answers the ones meant for the relay and forwards
 * the rest between a match's host and its client. Data enters through OnBytes, passes TakeToken
 * and HandleFrame, and leaves through the sink; registry answers arrive in callbacks that find the
 * connection and the match again by id. connections_ and matches_ point at each other by id, so
 * that link is undone before Forget erases a member. A handler that returns false has already
 * erased its connection, and the caller must not touch the reference again. Time moves only in
 * Tick, which refills and time-outs depend on.
 */
#include "relay/RelayCore.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace relay {

namespace net = engine::net;

namespace {

// Walks the id from its highest four bits to its lowest, so the name has eight digits with leading
// zeros: 0x1a2b gives "match 00001a2b".
std::string MatchName(std::uint32_t id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "match ";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text.push_back(kDigits[(id >> shift) & 0xF]);
    }
    return text;
}

std::string ConnectionName(ConnectionId id) {
    return "connection " + std::to_string(id);
}

std::string KindText(std::uint16_t kind) {
    return "kind " + std::to_string(kind);
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Info:
            return "info";
        case LogLevel::Debug:
            return "debug";
    }
    // Reached only by a value cast from outside the enum; the switch has no default, so a compiler
    // can warn when a new level is not handled.
    return "?";
}

// Splits at the last colon and accepts letters, digits, dot, dash and underscore before it. A
// second colon therefore lands in the host part and fails there, which also rules out IPv6
// literals. "ab:80" gives host "ab" and port 80.
std::optional<HostPort> ParseHostPort(std::string_view text) {
    const auto colon = text.rfind(':');
    // The colon's position is also the host's length, so this one test rejects a missing colon, an
    // empty host and a host of more than 253 characters.
    if (colon == std::string_view::npos || colon == 0 || colon > 253) {
        return std::nullopt;
    }
    const std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    for (const char c : host) {
        const bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!fine) {
            return std::nullopt;
        }
    }
    // Five digits reach 99999 at most, so the sum below cannot overflow; the range check after the
    // loop then turns away values such as 70000. Leading zeros are accepted: "00080" is port 80.
    if (portText.empty() || portText.size() > 5) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char c : portText) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) {
        return std::nullopt;
    }
    return HostPort{std::string(host), static_cast<std::uint16_t>(port)};
}

// Members are initialised in the order the class declares them: options_ is filled before seeded_
// reads the seed from it, and ownRegistry_ before registry_ takes its pointer. The sink and a
// registry passed in are not owned and must outlive the core. Registry callbacks capture this, so
// the core must still exist when they run.
RelayCore::RelayCore(RelaySink& sink, RelayOptions options, MatchRegistry* registry)
    : sink_(sink),
      options_(std::move(options)),
      ownRegistry_(registry == nullptr ? std::make_unique<InMemoryRegistry>() : nullptr),
      registry_(registry == nullptr ? ownRegistry_.get() : registry),
      seeded_(options_.seed.value_or(0)) {
    // Frames never exceed what the length field can say.
    options_.maxFrameBody = std::min(options_.maxFrameBody, net::kMaxFrameBody);
}

void RelayCore::Log(LogLevel level, const std::string& line) {
    sink_.Log(level, line);
}

template <typename Message>
void RelayCore::SendMessage(ConnectionId id, const Message& message) {
    const std::vector<std::uint8_t> bytes = net::EncodeMessage(message);
    // An empty result means the message could not be encoded into a frame. The peer gets nothing
    // in that case; only the log tells of it.
    if (bytes.empty()) {
        Log(LogLevel::Error, ConnectionName(id) + ": a reply did not fit a frame");
        return;
    }
    sink_.Send(id, bytes);
}

// Refuses at the cap and also when the id is already known, so a live connection's state is not
// overwritten. A new connection starts with a full bucket of tokens and with the time of the last
// Tick as last heard, otherwise the next Tick could time it out at once.
bool RelayCore::OnAccept(ConnectionId id) {
    if (connections_.size() >= options_.maxConnections || connections_.count(id) != 0) {
        Log(LogLevel::Warn, ConnectionName(id) + " refused: the relay is full");
        return false;
    }
    auto [it, added] = connections_.try_emplace(id, options_.maxFrameBody);
    Connection& connection = it->second;
    connection.lastHeardMs = nowMs_;
    connection.tokens = options_.burst;
    connection.refilledMs = nowMs_;
    connection.peerId = NewPeerId();
    Log(LogLevel::Debug, ConnectionName(id) + " accepted");
    return true;
}

// One call may complete several frames or none; the parser keeps the unfinished rest for the next
// call. Bytes for an unknown connection are dropped, which covers data arriving after the core has
// cut it.
void RelayCore::OnBytes(ConnectionId id, std::span<const std::uint8_t> bytes) {
    auto it = connections_.find(id);
    if (it == connections_.end() || bytes.empty()) {
        return;
    }
    Connection& connection = it->second;
    connection.parser.Feed(bytes);
    // The connection lives in a node of the map, so the reference holds while
    // other connections come and go; it is not used once this one is gone.
    while (true) {
        std::optional<net::Frame> frame = connection.parser.Next();
        if (!frame) {
            break;
        }
        // Only whole frames are traffic: a peer trickling bytes of a frame it
        // never finishes still times out.
        connection.lastHeardMs = nowMs_;
        // The token is taken before the frame is looked at, so malformed and forbidden frames
        // count against the rate too. Both returns here follow a Cut or Forget that destroyed the
        // connection along with its parser, so the loop must not go round again.
        if (!TakeToken(connection)) {
            Cut(id, "Too many frames");
            return;
        }
        if (!HandleFrame(id, connection, *frame)) {
            return;
        }
    }
    // Checked after the loop, so whole frames that came ahead of the broken one are still handled.
    if (connection.parser.Failed()) {
        Cut(id, "Bad frame: " + connection.parser.Error());
    }
}

void RelayCore::OnClosed(ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    Log(LogLevel::Debug, ConnectionName(id) + " closed by the peer");
    // Leave has to run while the connection is still in the map: it needs the peer id, and
    // EndMatch looks the host up there. The sink's Close is not called, because the transport
    // reported this closing itself.
    Leave(id, it->second);
    connections_.erase(id);
}

void RelayCore::Tick(std::int64_t nowMs) {
    // Time cannot run backwards: an earlier value than the last one leaves the clock where it is,
    // so elapsed times stay at zero or above.
    nowMs_ = std::max(nowMs_, nowMs);
    // The ids are gathered first because Cut erases from connections_, which would break the loop
    // over it. The second look below is needed since cutting a host also forgets its client, who
    // may be later in the same list.
    std::vector<ConnectionId> silent;
    for (const auto& [id, connection] : connections_) {
        if (nowMs_ - connection.lastHeardMs > options_.peerTimeoutMs) {
            silent.push_back(id);
        }
    }
    for (const ConnectionId id : silent) {
        if (connections_.count(id) != 0) {
            Cut(id, "Timed out");
        }
    }
    std::vector<std::pair<std::uint32_t, ConnectionId>> idle;
    for (const auto& [matchId, match] : matches_) {
        // Only a match without a client can go idle; one being played lasts as long as both
        // connections do. The default limit is 600000 ms, ten minutes.
        if (!match.client && nowMs_ - match.lastActiveMs > options_.matchTimeoutMs) {
            idle.emplace_back(matchId, match.host);
        }
    }
    for (const auto& [matchId, host] : idle) {
        // EndMatch comes first so the log gives the real cause. Cut then finds no match left to
        // leave and just sends the error and closes the host.
        EndMatch(matchId, "idle too long");
        Cut(host, "The match timed out");
    }
}

// A token bucket that refills by elapsed time and keeps fractions. With the defaults of 200 a
// second and a burst of 400, a gap of 5 ms adds one token and 2 seconds fill an empty bucket. The
// clock stands still between Ticks, so frames handled between two of them share a single refill.
bool RelayCore::TakeToken(Connection& connection) {
    const std::int64_t elapsed = nowMs_ - connection.refilledMs;
    if (elapsed > 0) {
        connection.tokens =
            std::min<double>(options_.burst, connection.tokens + static_cast<double>(elapsed) *
                                                                     options_.maxRate / 1000.0);
        connection.refilledMs = nowMs_;
    }
    if (connection.tokens < 1.0) {
        return false;
    }
    connection.tokens -= 1.0;
    return true;
}

// Runs in two stages: until the connection is welcomed nothing but a matching Hello is accepted;
// afterwards the kind decides between the relay's own messages and forwarding. Anything out of
// place cuts the connection.
bool RelayCore::HandleFrame(ConnectionId id, Connection& connection, const net::Frame& frame) {
    const std::uint16_t kind = frame.kind;
    if (!connection.welcomed) {
        if (kind != static_cast<std::uint16_t>(net::Kind::Hello)) {
            Cut(id, "Expected Hello, got " + KindText(kind));
            return false;
        }
        std::string error;
        const auto hello = net::DecodeMessage<net::HelloMessage>(frame.body, &error);
        if (!hello) {
            Cut(id, "Malformed Hello: " + error);
            return false;
        }
        if (hello->name != net::kProtocolName || hello->version != net::kProtocolVersion) {
            Cut(id, "This relay speaks " + std::string(net::kProtocolName) + " version " +
                        std::to_string(net::kProtocolVersion));
            return false;
        }
        connection.welcomed = true;
        SendMessage(id, net::WelcomeMessage{});
        return true;
    }
    if (net::IsToRelay(kind)) {
        return HandleRelayMessage(id, connection, frame);
    }
    const bool fromHost = net::IsHostToClient(kind);
    const bool fromClient = net::IsClientToHost(kind);
    // Each direction has its own kinds, and the sender must hold the matching role. A connection
    // outside a match has role None, so it fails here for both directions, as does a kind that
    // belongs to neither.
    if ((fromHost && connection.role != Role::Host) ||
        (fromClient && connection.role != Role::Client) || (!fromHost && !fromClient)) {
        Cut(id, KindText(kind) + " is not allowed from this connection");
        return false;
    }
    auto match = matches_.find(connection.matchId);
    if (match == matches_.end()) {
        // A member always has its match; refuse rather than trust a broken link.
        Cut(id, "No match");
        return false;
    }
    std::optional<ConnectionId> to;
    // Host frames count as activity even while no client is there to receive them; they are then
    // dropped without an error. Client frames need no such mark, since a match with a client
    // cannot go idle and Leave restarts the idle time.
    if (fromHost) {
        match->second.lastActiveMs = nowMs_;
        to = match->second.client;
    } else {
        to = match->second.host;
    }
    if (to) {
        // The body is passed on undecoded, so the relay does not check what the two players say to
        // each other.
        sink_.Send(*to, net::EncodeFrame(kind, frame.body));
    }
    return true;
}

bool RelayCore::HandleRelayMessage(ConnectionId id, Connection& connection,
                                   const net::Frame& frame) {
    const auto kind = static_cast<net::Kind>(frame.kind);
    std::string error;
    // Reads error by reference, so it is meant for use right after a failed decode. It returns
    // false because Cut has destroyed the connection.
    auto malformed = [&](const char* what) {
        Cut(id, std::string("Malformed ") + what + ": " + error);
        return false;
    };
    // Ping is left out on purpose of this idle count: it keeps the connection alive through
    // lastHeardMs, but a host that does nothing else still loses its waiting match after
    // matchTimeoutMs.
    if (connection.role == Role::Host && kind != net::Kind::Ping) {
        if (auto match = matches_.find(connection.matchId); match != matches_.end()) {
            match->second.lastActiveMs = nowMs_;
        }
    }
    switch (kind) {
        case net::Kind::Hello:
            Cut(id, "Hello sent twice");
            return false;
        case net::Kind::Ping: {
            const auto ping = net::DecodeMessage<net::PingMessage>(frame.body, &error);
            if (!ping) {
                return malformed("Ping");
            }
            SendMessage(id, net::PongMessage{ping->sequence});
            return true;
        }
        case net::Kind::ListRequest: {
            const auto request = net::DecodeMessage<net::ListRequestMessage>(frame.body, &error);
            if (!request) {
                return malformed("ListRequest");
            }
            HandleList(id, *request);
            return true;
        }
        case net::Kind::CreateRequest: {
            const auto request = net::DecodeMessage<net::CreateRequestMessage>(frame.body, &error);
            if (!request) {
                return malformed("CreateRequest");
            }
            HandleCreate(id, connection, *request);
            return true;
        }
        case net::Kind::JoinRequest: {
            const auto request = net::DecodeMessage<net::JoinRequestMessage>(frame.body, &error);
            if (!request) {
                return malformed("JoinRequest");
            }
            HandleJoin(id, connection, *request);
            return true;
        }
        case net::Kind::SetListed: {
            const auto request = net::DecodeMessage<net::SetListedMessage>(frame.body, &error);
            if (!request) {
                return malformed("SetListed");
            }
            HandleSetListed(id, connection, *request);
            return true;
        }
        case net::Kind::Kick: {
            const auto request = net::DecodeMessage<net::KickMessage>(frame.body, &error);
            if (!request) {
                return malformed("Kick");
            }
            return HandleKick(id, connection, *request);
        }
        case net::Kind::Drop: {
            // The body is decoded just to check its form. The reply must be sent before Forget
            // closes the connection, and the result is false because the connection is gone
            // although nothing went wrong.
            if (!net::DecodeMessage<net::DropMessage>(frame.body, &error)) {
                return malformed("Drop");
            }
            Leave(id, connection);
            SendMessage(id, net::DropReplyMessage{true, ""});
            Log(LogLevel::Debug, ConnectionName(id) + " dropped");
            Forget(id);
            return false;
        }
        default:
            Cut(id, KindText(frame.kind) + " is not allowed from this connection");
            return false;
    }
}

void RelayCore::HandleList(ConnectionId id, const net::ListRequestMessage& request) {
    registry_->List(
        request, [this, id](bool ok, const std::string& why, std::vector<net::MatchEntry> matches) {
            // The answer may come after the player has gone, so the callback carries the id and
            // looks again instead of holding a reference.
            if (connections_.count(id) == 0) {
                return;
            }
            net::ListReplyMessage reply;
            reply.success = ok;
            // The reason stays in our log; the player only learns it failed.
            if (!ok) {
                Log(LogLevel::Warn, ConnectionName(id) + ": list failed: " + why);
            }
            reply.extendedInfo = ok ? "" : "The match registry cannot be reached";
            reply.matches = std::move(matches);
            SendMessage(id, reply);
        });
}

// Stores the match and the host's role before publishing, so CreatePublished finds both even if
// the registry answers before Publish returns. The success reply is not sent here but once the
// registry has accepted the entry; refusals are answered at once and leave the connection open.
void RelayCore::HandleCreate(ConnectionId id, Connection& connection,
                             const net::CreateRequestMessage& request) {
    auto refuse = [&](const char* why) { SendMessage(id, net::CreateReplyMessage{false, why, 0}); };
    if (connection.role != Role::None) {
        return refuse("Already in a match");
    }
    if (request.size != 2) {
        return refuse("A match has two players");
    }
    if (request.name.empty()) {
        return refuse("A match needs a name");
    }
    if (matches_.size() >= options_.maxMatches) {
        Log(LogLevel::Warn, ConnectionName(id) + ": match refused, the relay is full");
        return refuse("The relay is full");
    }
    Match match;
    match.id = NewMatchId();
    match.name = request.name;
    match.size = request.size;
    match.listed = request.listed;
    match.isPrivate = request.isPrivate;
    match.elo = request.elo;
    match.domain = request.domain;
    match.host = id;
    match.createdOrder = nextOrder_++;
    match.lastActiveMs = nowMs_;
    const std::uint32_t matchId = match.id;
    matches_.emplace(matchId, std::move(match));
    connection.role = Role::Host;
    connection.matchId = matchId;
    PublishCreated(id, matchId);
}

// Built afresh for each publish, so the registry gets the current listed flag. The instance and
// address come from this relay's options and tell other relays where to send a joining player.
RegistryEntry RelayCore::EntryOf(const Match& match) const {
    RegistryEntry entry;
    entry.id = match.id;
    entry.name = match.name;
    entry.size = match.size;
    entry.listed = match.listed;
    entry.isPrivate = match.isPrivate;
    entry.elo = match.elo;
    entry.domain = match.domain;
    entry.instance = options_.instanceId;
    entry.address = options_.publicAddress;
    entry.createdOrder = match.createdOrder;
    return entry;
}

void RelayCore::PublishCreated(ConnectionId id, std::uint32_t matchId) {
    // Both callers insert the match just before, so at() finds it. The reference must not be used
    // after Publish, because an answer given within the call may already have moved or erased the
    // match.
    Match& match = matches_.at(matchId);
    ++match.publishAttempts;
    registry_->Publish(EntryOf(match),
                       [this, id, matchId](RegistryResult result, const std::string& why) {
                           CreatePublished(id, matchId, result, why);
                       });
}

void RelayCore::CreatePublished(ConnectionId id, std::uint32_t matchId, RegistryResult result,
                                const std::string& why) {
    auto it = matches_.find(matchId);
    auto connection = connections_.find(id);
    if (it == matches_.end() || it->second.host != id || connection == connections_.end()) {
        return;  // the host left meanwhile; its match is gone from the registry too
    }
    Match& match = it->second;
    // The attempt count moves along with the match to its new id. Taken on attempts 1, 2 and 3
    // draws again; on the fourth the creation is refused, so four ids are tried at most.
    if (result == RegistryResult::Taken && match.publishAttempts < 4) {
        // Another relay drew the same id: draw again.
        Match moved = std::move(match);
        matches_.erase(it);
        moved.id = NewMatchId();
        const std::uint32_t newId = moved.id;
        matches_.emplace(newId, std::move(moved));
        // The host must point to the new id before anything else arrives from it, or HandleFrame
        // would find no match and cut it.
        connection->second.matchId = newId;
        PublishCreated(id, newId);
        return;
    }
    if (result != RegistryResult::Ok) {
        Log(LogLevel::Warn, ConnectionName(id) + ": match refused, the registry " +
                                (result == RegistryResult::Taken ? "had no free id" : why));
        matches_.erase(it);
        // A write that did arrive, unanswered in time, must not list it later.
        registry_->Remove(matchId);
        // Back to no role, so the host can send another CreateRequest on the same connection.
        connection->second.role = Role::None;
        connection->second.matchId = 0;
        SendMessage(id, net::CreateReplyMessage{false, "The match registry cannot be reached", 0});
        return;
    }
    // From here on HandleJoin lets a client in and Republish may write the entry again.
    match.published = true;
    // Private names are password digests: they stay out of the log.
    Log(LogLevel::Info, MatchName(matchId) + " created by " + ConnectionName(id) +
                            (match.isPrivate ? " (private)" : "") +
                            (match.listed ? "" : " (unlisted)"));
    SendMessage(id, net::CreateReplyMessage{true, "", matchId});
}

void RelayCore::Republish(const Match& match) {
    if (!match.published || match.client) {
        return;
    }
    const std::uint32_t matchId = match.id;
    registry_->Publish(
        EntryOf(match), [this, matchId](RegistryResult result, const std::string& why) {
            if (result != RegistryResult::Ok) {
                Log(LogLevel::Warn, MatchName(matchId) + " could not be listed again: " + why);
            }
        });
}

// Matches hosted here are settled at once from matches_; any other id goes to the registry and is
// finished in JoinLookedUp. The request is copied into the callback because the reference does not
// outlive this call.
void RelayCore::HandleJoin(ConnectionId id, Connection& connection,
                           const net::JoinRequestMessage& request) {
    auto refuse = [&](const char* why) {
        SendMessage(id, net::JoinReplyMessage{false, why, request.networkId});
    };
    auto it = matches_.find(request.networkId);
    if (it != matches_.end() && it->second.host == id) {
        return refuse("You host that match");
    }
    if (connection.role != Role::None) {
        return refuse("Already in a match");
    }
    if (it == matches_.end()) {
        // Perhaps another relay hosts it.
        registry_->Lookup(
            request.networkId,
            [this, id, request](bool ok, const std::string&, std::optional<RegistryEntry> entry) {
                JoinLookedUp(id, request, ok, entry);
            });
        return;
    }
    // A private match under another name, or a match of another domain, is
    // answered as no match at all, so a guessed id learns nothing.
    if (!it->second.published || it->second.domain != request.domain ||
        (it->second.isPrivate && it->second.name != request.name)) {
        return refuse("No such match");
    }
    // Fullness is tested after name and domain, so a player without the right name or domain
    // cannot tell a full match from a missing one.
    Match& match = it->second;
    if (match.client) {
        return refuse("The match is full");
    }
    match.client = id;
    connection.role = Role::Client;
    connection.matchId = match.id;
    // A full match leaves the registry here and returns through Republish when its client leaves
    // or is kicked.
    registry_->Remove(match.id);
    Log(LogLevel::Info, MatchName(match.id) + " joined by " + ConnectionName(id));
    SendMessage(id, net::JoinReplyMessage{true, "", match.id});
    SendMessage(match.host, net::PeerJoinedMessage{connection.peerId});
}

void RelayCore::JoinLookedUp(ConnectionId id, const net::JoinRequestMessage& request, bool ok,
                             const std::optional<RegistryEntry>& entry) {
    auto connection = connections_.find(id);
    if (connection == connections_.end()) {
        return;
    }
    auto refuse = [&](const char* why) {
        SendMessage(id, net::JoinReplyMessage{false, why, request.networkId});
    };
    // Tested again because the player may have created or joined a match while the lookup was
    // under way.
    if (connection->second.role != Role::None) {
        return refuse("Already in a match");
    }
    if (!ok) {
        return refuse("The match registry cannot be reached");
    }
    // The same rules as for a match of our own; an entry naming this relay
    // is one it has already forgotten.
    if (!entry || entry->instance == options_.instanceId || entry->domain != request.domain ||
        (entry->isPrivate && entry->name != request.name)) {
        return refuse("No such match");
    }
    // The address was written by another relay, so it is parsed before a player is sent there. The
    // redirect leaves this connection open and without a role.
    const std::optional<HostPort> address = ParseHostPort(entry->address);
    if (!address) {
        Log(LogLevel::Warn, MatchName(request.networkId) + ": instance " + entry->instance +
                                " has no usable public address");
        return refuse("No such match");
    }
    Log(LogLevel::Info, MatchName(request.networkId) + ": " + ConnectionName(id) +
                            " sent to instance " + entry->instance + " at " + entry->address);
    SendMessage(id, net::JoinRedirectMessage{request.networkId, address->host, address->port});
}

// A wrong id or role gets a failed reply, not a cut. Asking for the state the match already has
// succeeds without a registry write. While a client is present the new flag is just stored, and
// goes out with the next Republish.
void RelayCore::HandleSetListed(ConnectionId id, const Connection& connection,
                                const net::SetListedMessage& request) {
    auto it = matches_.find(request.networkId);
    if (connection.role != Role::Host || it == matches_.end() || it->second.host != id) {
        SendMessage(id, net::SetListedReplyMessage{false, "Not the host of that match"});
        return;
    }
    if (it->second.listed != request.listed) {
        it->second.listed = request.listed;
        Log(LogLevel::Info, MatchName(it->first) + (request.listed ? " listed" : " unlisted"));
        Republish(it->second);
    }
    SendMessage(id, net::SetListedReplyMessage{true, ""});
}

bool RelayCore::HandleKick(ConnectionId id, const Connection& connection,
                           const net::KickMessage& request) {
    if (connection.role != Role::Host) {
        Cut(id, "Only a host may kick");
        return false;
    }
    auto it = matches_.find(connection.matchId);
    if (it == matches_.end() || !it->second.client) {
        return true;  // the client may have left on its own meanwhile
    }
    Match& match = it->second;
    const ConnectionId clientId = *match.client;
    auto client = connections_.find(clientId);
    // The peer id must match the present client, so a late kick aimed at an earlier client does
    // not hit the one who took its place.
    if (client == connections_.end() || client->second.peerId != request.peerId) {
        return true;
    }
    // This does by hand what Leave does for a client: the place must be free before Republish,
    // which skips full matches, and before Forget, which does not touch matches_. Each side is
    // told the other's peer id.
    match.client.reset();
    match.lastActiveMs = nowMs_;
    Republish(match);
    SendMessage(clientId, net::PeerLeftMessage{connection.peerId});
    Forget(clientId);
    Log(LogLevel::Info, MatchName(match.id) + ": " + ConnectionName(clientId) + " kicked");
    SendMessage(id, net::PeerLeftMessage{request.peerId});
    return true;
}

// The order matters: the error is queued before Forget closes the sink's side, and Leave runs
// while the connection still exists. Any reference to this connection is dead afterwards; an
// unknown id is ignored.
void RelayCore::Cut(ConnectionId id, const std::string& reason) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    Log(LogLevel::Warn, ConnectionName(id) + " cut: " + reason);
    SendMessage(id, net::ErrorMessage{reason});
    Leave(id, it->second);
    Forget(id);
}

// Clears the connection's own link first, then deals with the match by the role it had. A host
// ends the match for both; a client frees its place, restarts the idle time and lets the match be
// listed again. The connection itself stays, and the caller erases it.
void RelayCore::Leave(ConnectionId id, Connection& connection) {
    const Role role = connection.role;
    const std::uint32_t matchId = connection.matchId;
    connection.role = Role::None;
    connection.matchId = 0;
    auto it = matches_.find(matchId);
    if (role == Role::None || it == matches_.end()) {
        return;
    }
    Match& match = it->second;
    if (role == Role::Host) {
        EndMatch(matchId, "its host left");
        return;
    }
    match.client.reset();
    match.lastActiveMs = nowMs_;
    Republish(match);
    Log(LogLevel::Info, MatchName(matchId) + " left by " + ConnectionName(id));
    SendMessage(match.host, net::PeerLeftMessage{connection.peerId});
}

void RelayCore::EndMatch(std::uint32_t matchId, const char* why) {
    auto it = matches_.find(matchId);
    if (it == matches_.end()) {
        return;
    }
    // The match is moved out and erased first, so nothing called below can find it half ended.
    const Match match = std::move(it->second);
    matches_.erase(it);
    registry_->Remove(matchId);
    if (!match.published) {
        return;  // its creation was never answered: nobody knew of it
    }
    Log(LogLevel::Info, MatchName(matchId) + " ended: " + why);
    if (match.client) {
        // NewPeerId never gives 0, so 0 here means that the host was already gone.
        std::uint32_t hostPeerId = 0;
        if (auto host = connections_.find(match.host); host != connections_.end()) {
            hostPeerId = host->second.peerId;
        }
        if (auto client = connections_.find(*match.client); client != connections_.end()) {
            // The client's role is cleared before Forget, and its connection is closed with the
            // match; it is not put back to waiting.
            client->second.role = Role::None;
            client->second.matchId = 0;
            SendMessage(*match.client, net::PeerLeftMessage{hostPeerId});
            Forget(*match.client);
        }
    }
}

// Leaves matches_ alone, so callers must have undone the link to a match already. A later OnClosed
// for the same id finds nothing and is ignored.
void RelayCore::Forget(ConnectionId id) {
    sink_.Close(id);
    connections_.erase(id);
}

// Counted by a walk over all matches, including those whose publish has not been answered yet.
std::size_t RelayCore::WaitingCount() const {
    std::size_t count = 0;
    for (const auto& [id, match] : matches_) {
        count += match.client ? 0 : 1;
    }
    return count;
}

// Draws until the id is free among this relay's own matches; a clash with another relay shows up
// as Taken when publishing. 0 is skipped because a connection's matchId of 0 stands for no match.
std::uint32_t RelayCore::NewMatchId() {
    while (true) {
        const auto id = static_cast<std::uint32_t>(options_.seed ? seeded_() : entropy_());
        if (id != 0 && matches_.count(id) == 0) {
            return id;
        }
    }
}

std::uint32_t RelayCore::NewPeerId() {
    ++nextPeerId_;
    // After 4294967295 the counter wraps to 0, which is passed over, so the next id is 1.
    if (nextPeerId_ == 0) {
        ++nextPeerId_;
    }
    return nextPeerId_;
}

}  // namespace relay
