/*
 * Keeps one link to a relay and the match played over it. Requests go out as frames and their
 * callbacks wait in queues until the matching reply comes in. NetworkPhase drives the incoming
 * side: it runs the actions put off by Later, polls the link, cuts the bytes into frames and
 * passes them to HandleFrame, which answers callbacks, raises events, builds objects or runs call
 * handlers. Callbacks and event listeners may stop the match or open another link, so
 * linkGeneration_ goes up whenever link_ is replaced or cleared, and code that goes on after such
 * a call compares it. Role, connections and networked objects belong to one match and are
 * forgotten together in ResetMatch.
 */
#include "engine/net/NetworkLayer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/net/TcpLink.h"

namespace engine::net {
namespace {

// Pads to eight digits, so 42 becomes 0x0000002A. The ten characters and the terminator fit the
// 16-byte buffer.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// For log texts only. A kind without a case here comes out as "unknown", which is why the message
// for an unexpected frame in HandleFrame adds the number as well.
const char* KindName(std::uint16_t kind) {
    switch (static_cast<Kind>(kind)) {
        case Kind::HostCall:
            return "host call";
        case Kind::ClientCall:
            return "client call";
        case Kind::Spawn:
            return "Spawn";
        case Kind::Despawn:
            return "Despawn";
        case Kind::Ready:
            return "Ready";
        case Kind::AddPlayer:
            return "AddPlayer";
        case Kind::HostTurnHash:
            return "HostTurnHash";
        case Kind::ClientTurnHash:
            return "ClientTurnHash";
        case Kind::Welcome:
            return "Welcome";
        case Kind::ListReply:
            return "ListReply";
        case Kind::CreateReply:
            return "CreateReply";
        case Kind::JoinReply:
            return "JoinReply";
        case Kind::SetListedReply:
            return "SetListedReply";
        case Kind::DropReply:
            return "DropReply";
        case Kind::PeerJoined:
            return "PeerJoined";
        case Kind::PeerLeft:
            return "PeerLeft";
        case Kind::Error:
            return "Error";
        case Kind::Pong:
            return "Pong";
        case Kind::JoinRedirect:
            return "JoinRedirect";
        default:
            return "unknown";
    }
}

}  // namespace

// Nothing is connected here; the first request or StartMatchMaker opens the link. The subscription
// captures `this`, so the destructor has to end it.
NetworkLayer::NetworkLayer(Runtime& runtime, LinkFactory makeLink)
    : runtime_(runtime),
      makeLink_(std::move(makeLink)),
      makeRedirectLink_([](const std::string& host, std::uint16_t port) -> std::unique_ptr<Link> {
          return std::make_unique<TcpLink>(host, port);
      }),
      networkPhase_(runtime.NetworkPhase().Subscribe([this] { NetworkPhase(); })) {}

// The subscription goes first, so that no network phase can call into a layer that is being taken
// down. Callbacks still waiting for a reply are not answered.
NetworkLayer::~NetworkLayer() {
    networkPhase_.Reset();
    if (link_) {
        link_->Close();
    }
}

NetworkLayer* NetworkLayer::Find(Runtime& runtime) {
    return runtime.Services().Find<NetworkLayer>();
}

// ---- relay connection ----------------------------------------------------

bool NetworkLayer::EnsureLink() {
    // A link that is still connecting counts as usable, so requests may be queued on it before it
    // opens. With dropping_ set the relay is about to close this link, so it is replaced and not
    // used again.
    if (link_ && link_->Usable() && !dropping_) {
        return true;
    }
    if (link_) {
        // A link that ended and was not noticed yet is noticed now.
        LinkLost(link_->Reason().empty() ? "connection closed" : link_->Reason());
    }
    // An empty factory and a factory that returns null both end in the warning below, with "no
    // relay configured" as the reason.
    std::unique_ptr<Link> link = makeLink_ ? makeLink_() : nullptr;
    if (!link || !link->Usable()) {
        runtime_.Logger().Warning("Could not open a connection to the relay: " +
                                  (link ? link->Reason() : std::string("no relay configured")));
        return false;
    }
    link_ = std::move(link);
    ++linkGeneration_;
    // A new parser for a new stream: half a frame left from the old link would shift every frame
    // boundary, and a parser that has failed stays failed.
    parser_ = FrameParser(kMaxIncomingFrameBody);
    welcomed_ = false;
    dropping_ = false;
    // The three clocks start together: the handshake timeout counts from here and so includes the
    // time spent connecting, and the first ping waits a full interval.
    const double now = runtime_.Time().UnscaledTime();
    linkOpenedAt_ = now;
    lastHeardAt_ = now;
    lastPingAt_ = now;
    // Requests may follow at once: the relay answers them in order after this.
    return SendToRelay(HelloMessage{});
}

void NetworkLayer::StartMatchMaker() {
    EnsureLink();
}

// Ends link and match from this side without raising a disconnect event. When a callback calls
// this during a network phase, the raised generation makes the frame loop there stop. The waiting
// callbacks are answered in the next phase, when the match state is already cleared.
void NetworkLayer::StopMatchMaker() {
    if (link_) {
        link_->Close();
        link_.reset();
        ++linkGeneration_;
    }
    ResetMatch();
    FailPending("the matchmaker was stopped");
}

// Writes the message and frames it under the kind its type declares. True means that the link took
// the bytes, not that the relay has read them.
template <typename Message>
bool NetworkLayer::SendToRelay(const Message& message) {
    NetworkWriter writer;
    Write(writer, message);
    // A message that could not be written whole is not sent at all, since the relay could not
    // decode half of one.
    if (!writer.Ok()) {
        runtime_.Logger().Warning(std::string("Could not encode ") +
                                  KindName(static_cast<std::uint16_t>(Message::kKind)) +
                                  " for the relay.");
        return false;
    }
    return SendFrame(static_cast<std::uint16_t>(Message::kKind), writer.Bytes());
}

bool NetworkLayer::SendFrame(std::uint16_t kind, std::span<const std::uint8_t> body) {
    // Says nothing in the log; the callers turn the false into an answer or a return value of
    // their own.
    if (!link_ || !link_->Usable()) {
        return false;
    }
    const std::vector<std::uint8_t> frame = EncodeFrame(kind, body);
    // Even a frame without a body has its 4 header bytes, so an empty result can only mean a body
    // over 65535 bytes.
    if (frame.empty()) {
        runtime_.Logger().Warning("A frame of " + std::to_string(body.size()) +
                                  " bytes is too long to send; dropped.");
        return false;
    }
    return link_->Send(frame);
}

// Empties the queues at once, so that no callback is left to be paired with a reply on a later
// link. Because the answers go through Later, a callback that starts a new request does so after
// the caller of this method has finished its own cleanup.
void NetworkLayer::FailPending(const std::string& why) {
    // Each waiting callback answers once, in the next network phase.
    for (auto& done : std::exchange(listWaiting_, {})) {
        // `why` is captured by value, as the caller's string may be gone when the action runs. The
        // test for an empty callback is needed because requests may be made without one.
        Later([done = std::move(done), why] {
            if (done) {
                done(false, why, {});
            }
        });
    }
    // These two queues share a callback type whose last argument is the match id, 0 on failure;
    // the pair after them takes only the result and the text.
    for (auto* queue : {&createWaiting_, &joinWaiting_}) {
        for (auto& done : std::exchange(*queue, {})) {
            Later([done = std::move(done), why] {
                if (done) {
                    done(false, why, 0);
                }
            });
        }
    }
    for (auto* queue : {&setListedWaiting_, &dropWaiting_}) {
        for (auto& done : std::exchange(*queue, {})) {
            Later([done = std::move(done), why] {
                if (done) {
                    done(false, why);
                }
            });
        }
    }
}

void NetworkLayer::LinkLost(const std::string& why) {
    // Read before the flag is cleared. After a DropReply the end of the link is the agreed finish,
    // so it brings neither a warning nor a disconnect event.
    const bool expected = dropping_;
    // Copied, because the link that holds the address is destroyed just below.
    const std::string address = link_ ? link_->Address() : std::string("the relay");
    if (link_) {
        link_->Close();
        link_.reset();
        ++linkGeneration_;
    }
    dropping_ = false;
    welcomed_ = false;
    FailPending("connection to the relay lost: " + why);
    if (expected) {
        ResetMatch();
        return;
    }
    runtime_.Logger().Warning("Relay connection to " + address + " ended: " + why);
    // Role and ids are taken before ResetMatch clears them; `own` points into connections_ and
    // must not be used after that. The events come last, so that listeners find the match already
    // gone and may start another.
    const Role role = role_;
    const int remote = RemoteId();
    const NetworkConnection* own = ClientConnection();
    const int ownId = own ? own->connectionId : -1;
    ResetMatch();
    if (role == Role::Host) {
        // One event covers the whole loss: it carries the remote client's id if there was one,
        // else the local client's. Without a match no event is raised.
        serverDisconnected_.Raise(remote >= 0 ? remote : kLocalConnectionId);
    } else if (role == Role::Client) {
        clientDisconnected_.Raise(ownId);
    }
}

// For errors in what the relay or the peer sent, and for timeouts. Listeners to networkError_ are
// told while role and connections still stand; LinkLost then ends both. The link is gone
// afterwards, so the callers return without touching it.
void NetworkLayer::Fault(const std::string& why) {
    const std::string address = link_ ? link_->Address() : std::string("the relay");
    LogError("Relay connection to " + address + " closed: " + why);
    LinkLost(why);
}

void NetworkLayer::LogError(const std::string& text) {
    runtime_.Logger().Error(text);
    networkError_.Raise(text);
}

// Forgets the match but leaves the link, the waiting callbacks and the scene objects alone.
// Objects destroyed later find no entry in identities_, so IdentityDestroyed sends no Despawn for
// them. The counters for connection and network ids run on, so ids from an earlier match are not
// handed out again.
void NetworkLayer::ResetMatch() {
    role_ = Role::None;
    matchId_ = 0;
    connections_.clear();
    relayPeerOf_.clear();
    identities_.clear();
    spawnedOnRemote_.clear();
}

void NetworkLayer::NetworkPhase() {
    // What was handed over since the last phase runs first, in order; what
    // it hands over in turn waits for the next phase.
    for (auto& action : std::exchange(later_, {})) {
        action();
    }
    // Tested after the deferred actions, so that callbacks get their failure answers even when
    // there is no link any more.
    if (!link_) {
        return;
    }
    // A frame's callback may close this link or open another. The loop below then has to stop, or
    // it would go on with a parser that belongs to a different stream.
    const std::uint64_t generation = linkGeneration_;
    link_->Poll();
    const std::vector<std::uint8_t> bytes = link_->Receive();
    const double now = runtime_.Time().UnscaledTime();
    if (!bytes.empty()) {
        // Whatever arrives counts as a sign of life, not just a Pong, so a relay busy with match
        // traffic is not taken for silent.
        lastHeardAt_ = now;
        parser_.Feed(bytes);
    }
    while (generation == linkGeneration_) {
        std::optional<Frame> frame = parser_.Next();
        if (!frame) {
            break;
        }
        HandleFrame(*frame);
    }
    if (generation != linkGeneration_ || !link_) {
        return;
    }
    // Looked at once the whole frames ahead of the bad one have been handled. The test for a
    // closed link comes later still, so that a last message sent just before closing, such as an
    // Error with its reason, is acted on first.
    if (parser_.Failed()) {
        Fault(parser_.Error());
        return;
    }
    if (!link_->Usable()) {
        // Mixing a literal and a string in the conditional makes a new string, so the reason
        // outlives the link that LinkLost destroys.
        LinkLost(link_->Reason().empty() ? "connection closed" : link_->Reason());
        return;
    }
    if (!welcomed_ && now - linkOpenedAt_ > kHandshakeTimeoutSeconds) {
        Fault("no answer from the relay within " +
              std::to_string(static_cast<int>(kHandshakeTimeoutSeconds)) + " s");
        return;
    }
    // Works together with the ping below: on a quiet link the Pong answers are what keeps
    // lastHeardAt_ fresh, so the ping interval has to stay well under the allowed silence.
    if (welcomed_ && now - lastHeardAt_ > kRelaySilenceSeconds) {
        Fault("nothing from the relay for " +
              std::to_string(static_cast<int>(kRelaySilenceSeconds)) + " s");
        return;
    }
    if (welcomed_ && link_->GetState() == Link::State::Open &&
        now - lastPingAt_ >= kPingIntervalSeconds) {
        // Set whether or not the send succeeds, so that a refused ping is tried again after a full
        // interval and not on the next tick.
        lastPingAt_ = now;
        SendToRelay(PingMessage{++pingSequence_});
    }
}

// On a malformed body the Fault has already closed the link and cleared the match, so callers just
// skip their work when they get nothing back.
template <typename Message>
std::optional<Message> NetworkLayer::Decode(const Frame& frame) {
    std::string error;
    std::optional<Message> message = DecodeMessage<Message>(frame.body, &error);
    if (!message) {
        Fault(std::string("malformed ") + KindName(frame.kind) + " (" + error + ")");
    }
    return message;
}

void NetworkLayer::HandleFrame(const Frame& frame) {
    const std::uint16_t kind = frame.kind;
    // Peer messages only come from the other side of our own match.
    const bool hostMay = role_ == Role::Host && IsClientToHost(kind);
    const bool clientMay = role_ == Role::Client && IsHostToClient(kind);
    // Call frames are judged in the dispatchers, which log and drop a call that does not fit the
    // role or the object. Only ids that cannot be decoded end the connection here.
    if (kind == kKindHostCall || kind == kKindClientCall) {
        std::string error;
        const std::optional<Call> call = DecodeCallBody(frame.body, &error);
        if (!call) {
            Fault(error);
            return;
        }
        if (kind == kKindHostCall) {
            DispatchHostCall(*call, true);
        } else {
            // The frame does not name its sender. A host has at most one remote client, so the
            // call is put down to that connection; without one the id is -1, which
            // DispatchClientCall refuses.
            DispatchClientCall(*call, role_ == Role::Host ? RemoteId() : -1);
        }
        return;
    }
    if (!IsFromRelay(kind) && !hostMay && !clientMay) {
        Fault(std::string("unexpected ") + KindName(kind) + " frame (kind " + std::to_string(kind) +
              ")");
        return;
    }
    // An Error may come in place of the Welcome when the relay turns this device away, so it is
    // let through to have its reason reported.
    if (!welcomed_ && kind != static_cast<std::uint16_t>(Kind::Welcome) &&
        kind != static_cast<std::uint16_t>(Kind::Error)) {
        Fault(std::string(KindName(kind)) + " before Welcome");
        return;
    }
    switch (static_cast<Kind>(kind)) {
        case Kind::Welcome:
            // The version has to match exactly; a newer relay is refused like an older one. Until
            // welcomed_ is set, no ping goes out and the handshake timeout applies instead of the
            // silence limit.
            if (const auto m = Decode<WelcomeMessage>(frame)) {
                if (welcomed_) {
                    Fault("a second Welcome");
                } else if (m->version != kProtocolVersion) {
                    Fault("the relay speaks version " + std::to_string(m->version) + ", not " +
                          std::to_string(kProtocolVersion));
                } else {
                    welcomed_ = true;
                }
            }
            return;
        case Kind::Error:
            if (const auto m = Decode<ErrorMessage>(frame)) {
                // The relay closes the connection after this.
                Fault("the relay said: " + m->reason);
            }
            return;
        case Kind::Pong:
            // Decoded only so that a malformed one is noticed; the arrival itself was already
            // recorded in lastHeardAt_.
            Decode<PongMessage>(frame);
            return;
        case Kind::ListReply:
            if (const auto m = Decode<ListReplyMessage>(frame)) {
                auto done = TakeWaiting(listWaiting_, "ListReply");
                // Two separate tests: this one asks whether a request was waiting for the reply,
                // the next whether its caller passed a callback at all. The other replies follow
                // the same pattern.
                if (!done) {
                    return;
                }
                if (*done) {
                    (*done)(m->success, m->extendedInfo, m->matches);
                }
            }
            return;
        case Kind::CreateReply:
            if (const auto m = Decode<CreateReplyMessage>(frame)) {
                auto done = TakeWaiting(createWaiting_, "CreateReply");
                if (!done) {
                    return;
                }
                // A reply that reports success with match id 0, or that arrives while a match is
                // already running, is passed on as a failure with id 0. The callback runs before
                // BecomeHost, so the requester has its answer before serverConnected_ is raised.
                const bool ok = m->success && m->networkId != 0 && role_ == Role::None;
                if (*done) {
                    (*done)(ok, m->extendedInfo, ok ? m->networkId : 0);
                }
                if (ok) {
                    BecomeHost(m->networkId);
                }
            }
            return;
        case Kind::JoinReply:
            if (const auto m = Decode<JoinReplyMessage>(frame)) {
                auto done = TakeWaiting(joinWaiting_, "JoinReply");
                if (!done) {
                    return;
                }
                // The request was kept only for a possible redirect, and with this answer that
                // chance is over.
                joinAsked_.reset();
                joinRedirected_ = false;
                const bool ok = m->success && m->networkId != 0 && role_ == Role::None;
                if (*done) {
                    (*done)(ok, m->extendedInfo, ok ? m->networkId : 0);
                }
                if (ok) {
                    BecomeClient(m->networkId);
                }
            }
            return;
        case Kind::JoinRedirect:
            if (const auto m = Decode<JoinRedirectMessage>(frame)) {
                FollowRedirect(*m);
            }
            return;
        case Kind::SetListedReply:
            if (const auto m = Decode<SetListedReplyMessage>(frame)) {
                auto done = TakeWaiting(setListedWaiting_, "SetListedReply");
                if (!done) {
                    return;
                }
                if (*done) {
                    (*done)(m->success, m->extendedInfo);
                }
            }
            return;
        case Kind::DropReply:
            if (const auto m = Decode<DropReplyMessage>(frame)) {
                auto done = TakeWaiting(dropWaiting_, "DropReply");
                if (!done) {
                    return;
                }
                // The relay closes the connection next; that is no loss.
                dropping_ = true;
                // The match is cleared before the callback runs, so the callback may ask for a new
                // one right away. CreateMatch then finds no role, and EnsureLink sees dropping_,
                // discards this link quietly and opens another.
                ResetMatch();
                if (*done) {
                    (*done)(m->success, m->extendedInfo);
                }
                relayDropped_.Raise(m->success, m->extendedInfo);
            }
            return;
        case Kind::PeerJoined:
            if (role_ != Role::Host) {
                Fault("PeerJoined while not hosting");
            } else if (const auto m = Decode<PeerJoinedMessage>(frame)) {
                OnPeerJoined(m->peerId);
            }
            return;
        case Kind::PeerLeft:
            if (const auto m = Decode<PeerLeftMessage>(frame)) {
                OnPeerLeft(m->peerId);
            }
            return;
        case Kind::Spawn:
            if (const auto m = Decode<SpawnMessage>(frame)) {
                OnSpawn(*m);
            }
            return;
        case Kind::Despawn:
            if (const auto m = Decode<DespawnMessage>(frame)) {
                OnDespawn(*m);
            }
            return;
        case Kind::Ready:
            if (Decode<ReadyMessage>(frame)) {
                if (NetworkConnection* remote = Remote()) {
                    // A repeated Ready changes nothing. Once the flag is set,
                    // AddPlayerForConnection announces new objects itself, so the loop only has to
                    // catch up on those built earlier.
                    if (!remote->isReady) {
                        remote->isReady = true;
                        // The client needs the objects that exist before it
                        // can take their calls.
                        for (const auto& [netId, ref] : identities_) {
                            if (NetworkIdentity* identity = ref.Get()) {
                                SpawnOnRemote(*identity);
                            }
                        }
                    }
                } else {
                    runtime_.Logger().Warning("Ready from the relay with no client connected.");
                }
            }
            return;
        case Kind::AddPlayer:
            if (const auto m = Decode<AddPlayerMessage>(frame)) {
                NetworkConnection* remote = Remote();
                // A client that is not ready has not been sent the existing objects yet, so its
                // request is dropped and not kept for later.
                if (!remote || !remote->isReady) {
                    runtime_.Logger().Warning(
                        "AddPlayer from a connection that is not ready; dropped.");
                    return;
                }
                // The layer builds nothing by itself here. The player comes into being when a
                // listener calls AddPlayerForConnection with this connection and controller id.
                playerRequested_.Raise(remote->connectionId, m->playerControllerId);
            }
            return;
        case Kind::HostTurnHash:
            if (const auto m = Decode<HostTurnHashMessage>(frame)) {
                turnHashReceived_.Raise(m->turn, m->hash);
            }
            return;
        case Kind::ClientTurnHash:
            if (const auto m = Decode<ClientTurnHashMessage>(frame)) {
                turnHashReceived_.Raise(m->turn, m->hash);
            }
            return;
        default:
            Fault(std::string("unexpected ") + KindName(kind) + " frame");
            return;
    }
}

// The message kind follows the role, which lets the receiver check the direction; on either side
// it ends in the same turnHashReceived_ event. Comparing the hashes is left to the listeners.
bool NetworkLayer::SendTurnHash(std::uint32_t turn, std::uint64_t hash) {
    if (role_ == Role::Host) {
        HostTurnHashMessage m;
        m.turn = turn;
        m.hash = hash;
        return SendToRelay(m);
    }
    if (role_ == Role::Client) {
        ClientTurnHashMessage m;
        m.turn = turn;
        m.hash = hash;
        return SendToRelay(m);
    }
    return false;
}

// ---- matchmaking ---------------------------------------------------------

void NetworkLayer::ListMatches(const ListRequestMessage& request, ListCallback done) {
    // Unlike creating and joining, listing is allowed during a match. A failure is reported
    // through Later, so the callback does not run inside this call.
    if (!EnsureLink() || !SendToRelay(request)) {
        Later([done = std::move(done)] {
            if (done) {
                done(false, "the relay could not be reached", {});
            }
        });
        return;
    }
    // Queued only after the request was handed to the link, so that the queue holds just the
    // requests a reply can come for, in the order they were sent.
    listWaiting_.push_back(std::move(done));
}

void NetworkLayer::CreateMatch(const CreateRequestMessage& request, MatchCallback done) {
    // Moves `done` away, so it may run once per call and has to be followed by a return.
    const auto refuse = [&](std::string why) {
        Later([done = std::move(done), why = std::move(why)] {
            if (done) {
                done(false, why, 0);
            }
        });
    };
    // A create or join still waiting for its answer counts as being in a match; otherwise two
    // replies could both try to set the role.
    if (role_ != Role::None || !createWaiting_.empty() || !joinWaiting_.empty()) {
        refuse("already in a match");
        return;
    }
    // The length is counted in bytes, not characters: a name of ten "é" takes 20 bytes of the
    // limit.
    if (request.name.empty() || request.name.size() > kMaxMatchNameBytes ||
        !IsValidUtf8(request.name)) {
        refuse("a match name is 1 to " + std::to_string(kMaxMatchNameBytes) + " bytes of UTF-8");
        return;
    }
    if (!EnsureLink() || !SendToRelay(request)) {
        refuse("the relay could not be reached");
        return;
    }
    createWaiting_.push_back(std::move(done));
}

void NetworkLayer::JoinMatch(const JoinRequestMessage& request, MatchCallback done) {
    const auto refuse = [&](std::string why) {
        Later([done = std::move(done), why = std::move(why)] {
            if (done) {
                done(false, why, 0);
            }
        });
    };
    if (role_ != Role::None || !createWaiting_.empty() || !joinWaiting_.empty()) {
        refuse("already in a match");
        return;
    }
    if (!EnsureLink() || !SendToRelay(request)) {
        refuse("the relay could not be reached");
        return;
    }
    joinWaiting_.push_back(std::move(done));
    // Kept so that FollowRedirect can check a redirect against it and repeat the same request at
    // the hosting relay.
    joinAsked_ = request;
    joinRedirected_ = false;
}

// Moves a waiting join to the relay that hosts the match. The caller's callback is taken out of
// the queue first and is either answered once through `fail` or queued again for the new relay, so
// the caller sees one answer whatever the route.
void NetworkLayer::FollowRedirect(const JoinRedirectMessage& message) {
    auto done = TakeWaiting(joinWaiting_, "JoinRedirect");
    if (!done) {
        return;
    }
    const auto fail = [&](const std::string& why) {
        joinAsked_.reset();
        joinRedirected_ = false;
        Later([answer = std::move(*done), why] {
            if (answer) {
                answer(false, why, 0);
            }
        });
    };
    if (!joinAsked_ || message.networkId != joinAsked_->networkId) {
        // The callback is no longer in joinWaiting_, so the FailPending inside Fault cannot answer
        // it a second time.
        fail("the relay sent this device to another match");
        Fault("a JoinRedirect for a match nobody asked to join");
        return;
    }
    // Letters, digits, dot, hyphen and underscore pass, and an empty host does not. "relay_2" is
    // accepted, while "a:b" fails at the colon, which also rules out numeric IPv6 addresses.
    bool hostFine = !message.host.empty();
    for (const char c : message.host) {
        hostFine = hostFine && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_');
    }
    if (!hostFine || message.port == 0) {
        fail("the relay sent this device to an unusable address");
        Fault("a JoinRedirect to an unusable address");
        return;
    }
    // Only the join fails in this case; the link stays open for other requests.
    if (joinRedirected_) {
        // One hop only: relays that send a join round in circles are broken.
        fail("the match moved again");
        return;
    }
    const JoinRequestMessage request = *joinAsked_;
    const auto port = static_cast<std::uint16_t>(message.port);
    const std::string where = message.host + ":" + std::to_string(port);
    runtime_.Logger().Info("The match is hosted at " + where + "; joining there.");
    // This connection has done its part; the rest of the match goes through
    // the hosting relay.
    if (link_) {
        link_->Close();
        link_.reset();
        ++linkGeneration_;
    }
    // This reaches the other requests still waiting on the old relay. The join's own callback was
    // taken out above and is not among them.
    FailPending("the relay connection moved to another relay");
    std::unique_ptr<Link> link =
        makeRedirectLink_ ? makeRedirectLink_(message.host, port) : nullptr;
    // Failing here leaves no link at all. The next request goes through EnsureLink and so back to
    // the relay of the ordinary factory.
    if (!link || !link->Usable()) {
        runtime_.Logger().Warning("Could not open a connection to the relay at " + where + ".");
        fail("the hosting relay could not be reached");
        return;
    }
    // The same fresh start as in EnsureLink; state added for a new link there is needed here too.
    link_ = std::move(link);
    ++linkGeneration_;
    parser_ = FrameParser(kMaxIncomingFrameBody);
    welcomed_ = false;
    dropping_ = false;
    const double now = runtime_.Time().UnscaledTime();
    linkOpenedAt_ = now;
    lastHeardAt_ = now;
    lastPingAt_ = now;
    // The Hello has to come first on this connection as on any other. The join follows without
    // waiting for the Welcome, since requests are answered in order.
    if (!SendToRelay(HelloMessage{}) || !SendToRelay(request)) {
        fail("the hosting relay could not be reached");
        return;
    }
    joinWaiting_.push_back(std::move(*done));
    joinAsked_ = request;
    joinRedirected_ = true;
}

void NetworkLayer::SetMatchListed(std::uint32_t networkId, bool listed, ResultCallback done) {
    // Uses the link that is there and does not open one, unlike the requests that start a match.
    if (!link_ || !link_->Usable() || dropping_ ||
        !SendToRelay(SetListedMessage{networkId, listed})) {
        Later([done = std::move(done)] {
            if (done) {
                done(false, "not connected to the relay");
            }
        });
        return;
    }
    setListedWaiting_.push_back(std::move(done));
}

void NetworkLayer::DropConnection(ResultCallback done) {
    // Only asks. Role, connections and objects stay in force until the DropReply arrives and
    // HandleFrame clears them.
    if (!link_ || !link_->Usable() || dropping_ || !SendToRelay(DropMessage{})) {
        Later([done = std::move(done)] {
            if (done) {
                done(false, "not connected to the relay");
            }
        });
        return;
    }
    dropWaiting_.push_back(std::move(done));
}

// ---- host and client -----------------------------------------------------

void NetworkLayer::BecomeHost(std::uint32_t matchId) {
    role_ = Role::Host;
    matchId_ = matchId;
    connections_.clear();
    // The host's own client is put in first and stays in front, as remote clients are appended and
    // removed behind it. ClientReady relies on this when it takes the front entry.
    connections_.push_back({kLocalConnectionId, false, "local client", true});
    serverConnected_.Raise(kLocalConnectionId);
}

void NetworkLayer::BecomeClient(std::uint32_t matchId) {
    role_ = Role::Client;
    matchId_ = matchId;
    connections_.clear();
    const int id = nextConnectionId_++;
    connections_.push_back({id, false, link_ ? link_->Address() : std::string(), false});
    // A listener to clientConnected_ may stop the client or lose the link. The default Ready and
    // AddPlayer go out only if the same link and role are still there afterwards.
    const std::uint64_t generation = linkGeneration_;
    clientConnected_.Raise(id);
    if (autoReady_ && generation == linkGeneration_ && role_ == Role::Client) {
        RunDefaultClientConnect();
    }
}

// Null on a client and on a host nobody has joined. The pointer leads into connections_ and must
// not be kept across a change to it.
NetworkConnection* NetworkLayer::Remote() {
    if (role_ != Role::Host) {
        return nullptr;
    }
    for (NetworkConnection& connection : connections_) {
        if (!connection.isLocal) {
            return &connection;
        }
    }
    return nullptr;
}

int NetworkLayer::RemoteId() const {
    if (role_ != Role::Host) {
        return -1;
    }
    for (const NetworkConnection& connection : connections_) {
        if (!connection.isLocal) {
            return connection.connectionId;
        }
    }
    return -1;
}

void NetworkLayer::OnPeerJoined(std::uint32_t peerId) {
    if (Remote()) {
        runtime_.Logger().Warning("A second client joined through the relay (peer " +
                                  std::to_string(peerId) + "); ignored.");
        return;
    }
    // Connection ids are this device's own, and relayPeerOf_ leads back to the relay's. If peer 7
    // gets connection 3, a kick of connection 3 sends 7, and a PeerLeft for 7 removes connection
    // 3.
    const int id = nextConnectionId_++;
    connections_.push_back({id, false, "relay peer " + std::to_string(peerId), false});
    relayPeerOf_[id] = peerId;
    serverConnected_.Raise(id);
}

void NetworkLayer::OnPeerLeft(std::uint32_t peerId) {
    // On a client the other side of the match is the host, so its leaving ends everything,
    // whatever the peer id. The connection id is read before ResetMatch clears it, and the event
    // is raised once the state is clean.
    if (role_ == Role::Client) {
        const int id = connections_.empty() ? -1 : connections_.front().connectionId;
        runtime_.Logger().Info("The host left the match.");
        if (link_) {
            link_->Close();
            link_.reset();
            ++linkGeneration_;
        }
        FailPending("the host left the match");
        ResetMatch();
        clientDisconnected_.Raise(id);
        return;
    }
    NetworkConnection* remote = Remote();
    if (role_ != Role::Host || !remote || relayPeerOf_[remote->connectionId] != peerId) {
        runtime_.Logger().Warning("PeerLeft for unknown peer " + std::to_string(peerId) +
                                  "; ignored.");
        return;
    }
    // Copied, because `remote` points at the entry that is erased two lines on.
    const int id = remote->connectionId;
    relayPeerOf_.erase(id);
    std::erase_if(connections_, [id](const NetworkConnection& c) { return c.connectionId == id; });
    // The next client to join has none of the objects, so its Ready must send them all again. The
    // departed player's own objects stay until DestroyPlayersForConnection removes them.
    spawnedOnRemote_.clear();
    serverDisconnected_.Raise(id);
}

// Ends the match through StopMatchMaker, so waiting list requests fail along with it, and no
// disconnect event follows. The role test keeps the call from ending a match joined as a client.
void NetworkLayer::StopHost() {
    if (role_ != Role::Host) {
        return;
    }
    StopMatchMaker();
}

void NetworkLayer::StopClient() {
    if (role_ != Role::Client) {
        return;
    }
    StopMatchMaker();
}

const NetworkConnection* NetworkLayer::Connection(int connectionId) const {
    for (const NetworkConnection& connection : connections_) {
        if (connection.connectionId == connectionId) {
            return &connection;
        }
    }
    return nullptr;
}

const NetworkConnection* NetworkLayer::ClientConnection() const {
    if (role_ == Role::Host) {
        return Connection(kLocalConnectionId);
    }
    if (role_ == Role::Client && !connections_.empty()) {
        return &connections_.front();
    }
    return nullptr;
}

void NetworkLayer::DisconnectConnection(int connectionId) {
    // The local client has no relay peer, so the host cannot disconnect itself this way. The
    // connection stays listed until the relay reports PeerLeft.
    const auto peer = relayPeerOf_.find(connectionId);
    if (role_ != Role::Host || peer == relayPeerOf_.end()) {
        runtime_.Logger().Warning("No remote connection " + std::to_string(connectionId) +
                                  " to disconnect.");
        return;
    }
    SendToRelay(KickMessage{peer->second});
}

bool NetworkLayer::ClientReady() {
    // The host's client shares the host's objects, so there is nothing to announce or to send.
    if (role_ == Role::Host) {
        connections_.front().isReady = true;
        return true;
    }
    if (role_ != Role::Client) {
        runtime_.Logger().Warning("Ready without a client running; ignored.");
        return false;
    }
    if (connections_.front().isReady) {
        return true;
    }
    if (!SendToRelay(ReadyMessage{})) {
        return false;
    }
    // Set only after the message was taken by the link, so that a failed attempt can be repeated.
    connections_.front().isReady = true;
    return true;
}

bool NetworkLayer::AddPlayer(std::int16_t playerControllerId) {
    const NetworkConnection* own = ClientConnection();
    if (!own || !own->isReady) {
        runtime_.Logger().Warning("AddPlayer before the client is ready; ignored.");
        return false;
    }
    if (role_ == Role::Host) {
        // Put off to the next phase, so that the local request reaches listeners at a tick
        // boundary like a remote one. The role is tested again because the match may have ended in
        // between.
        Later([this, playerControllerId] {
            if (role_ == Role::Host) {
                playerRequested_.Raise(kLocalConnectionId, playerControllerId);
            }
        });
        return true;
    }
    return SendToRelay(AddPlayerMessage{playerControllerId});
}

void NetworkLayer::RunDefaultClientConnect() {
    if (ClientReady()) {
        AddPlayer(0);
    }
}

// ---- networked objects ---------------------------------------------------

void NetworkLayer::RegisterPlayerType(std::string typeName, PlayerBuilder builder) {
    playerTypes_[std::move(typeName)] = std::move(builder);
}

NetworkIdentity* NetworkLayer::AddPlayerForConnection(int connectionId,
                                                      std::int16_t playerControllerId,
                                                      std::string_view typeName) {
    if (role_ != Role::Host) {
        runtime_.Logger().Warning("AddPlayerForConnection without a server running; ignored.");
        return nullptr;
    }
    const NetworkConnection* connection = Connection(connectionId);
    if (!connection) {
        runtime_.Logger().Warning("AddPlayerForConnection for unknown connection " +
                                  std::to_string(connectionId) + "; ignored.");
        return nullptr;
    }
    const auto type = playerTypes_.find(typeName);
    if (type == playerTypes_.end()) {
        LogError("No player type \"" + std::string(typeName) + "\" is registered.");
        return nullptr;
    }
    // The host alone hands out network ids, and clients take them from the Spawn message. Id 0
    // must stay unused, as OnSpawn treats it as a fault.
    const std::uint32_t netId = nextNetId_++;
    NetworkIdentity* identity = nullptr;
    const bool local = connection->isLocal;
    // The identity is added before the builder runs, so that the components the builder adds can
    // find it and register their calls. On the host the instance serves as server and client at
    // once; authority goes only to the local client's own player.
    runtime_.Build(std::string(typeName), nullptr, [&](SceneObject& object) {
        identity =
            &object.AddComponent<NetworkIdentity>(*this, netId, connectionId, true, true, local);
        identity->playerControllerId_ = playerControllerId;
        if (type->second) {
            type->second(object);
        }
    });
    identities_[netId] = identity->SelfRef<NetworkIdentity>();
    // A client that is not ready yet is skipped here and gets the object from the loop that its
    // Ready starts.
    if (const NetworkConnection* remote = Remote(); remote && remote->isReady) {
        SpawnOnRemote(*identity);
    }
    return identity;
}

void NetworkLayer::SpawnOnRemote(NetworkIdentity& identity) {
    // Sending twice would make the client's OnSpawn close the connection over a taken id.
    if (spawnedOnRemote_[identity.NetId()]) {
        return;
    }
    const NetworkConnection* remote = Remote();
    // The object's name doubles as the type name the client looks up, so it must still be the
    // registered one when this runs, which may be long after the object was built.
    auto type = std::string(identity.Object().Name());
    SpawnMessage message{identity.NetId(), type,
                         remote && identity.OwnerConnectionId() == remote->connectionId};
    // Marked only when the link took the message, since SendCall and IdentityDestroyed use the
    // mark to decide whether the client knows the object.
    if (SendToRelay(message)) {
        spawnedOnRemote_[identity.NetId()] = true;
    }
}

void NetworkLayer::OnSpawn(const SpawnMessage& message) {
    if (message.networkId == 0 || FindIdentity(message.networkId)) {
        Fault("Spawn of network id " + std::to_string(message.networkId) + " that is taken");
        return;
    }
    const auto type = playerTypes_.find(message.typeName);
    // An unregistered name costs only this object, not the connection; later calls for its id are
    // logged and dropped. Both sides therefore need the same names registered.
    if (type == playerTypes_.end()) {
        LogError("Spawn of unknown type \"" + message.typeName + "\"; dropped.");
        return;
    }
    // The host's connection ids mean nothing here, so an owned object gets the client's own id for
    // its connection and others get -1.
    const int owner = message.ownedByReceiver ? connections_.front().connectionId : -1;
    NetworkIdentity* identity = nullptr;
    runtime_.Build(message.typeName, nullptr, [&](SceneObject& object) {
        identity = &object.AddComponent<NetworkIdentity>(*this, message.networkId, owner, false,
                                                         true, message.ownedByReceiver);
        if (type->second) {
            type->second(object);
        }
    });
    identities_[message.networkId] = identity->SelfRef<NetworkIdentity>();
}

void NetworkLayer::OnDespawn(const DespawnMessage& message) {
    NetworkIdentity* identity = FindIdentity(message.networkId);
    if (!identity) {
        runtime_.Logger().Warning("Despawn of unknown network id " +
                                  std::to_string(message.networkId) + "; ignored.");
        return;
    }
    // Removed before the destruction, so that IdentityDestroyed finds no entry left and does
    // nothing.
    identities_.erase(message.networkId);
    identity->Object().Destroy();
}

void NetworkLayer::DestroyPlayersForConnection(int connectionId) {
    // Identities() returns a separate list, so destroying objects may remove entries from
    // identities_ without upsetting this loop.
    for (NetworkIdentity* identity : Identities()) {
        if (identity->IsServer() && identity->OwnerConnectionId() == connectionId) {
            identity->Object().Destroy();
        }
    }
}

void NetworkLayer::IdentityDestroyed(NetworkIdentity& identity) {
    const auto it = identities_.find(identity.NetId());
    // A leftover object from an earlier match can carry an id that a new object now holds.
    // Comparing the pointers keeps its end from removing the newer entry.
    if (it == identities_.end() || it->second.Get() != &identity) {
        return;
    }
    identities_.erase(it);
    if (role_ == Role::Host && spawnedOnRemote_[identity.NetId()]) {
        SendToRelay(DespawnMessage{identity.NetId()});
    }
    spawnedOnRemote_.erase(identity.NetId());
}

NetworkIdentity* NetworkLayer::FindIdentity(std::uint32_t netId) const {
    const auto it = identities_.find(netId);
    if (it == identities_.end()) {
        return nullptr;
    }
    NetworkIdentity* identity = it->second.Get();
    // An object marked as destroyed is treated as gone even while its entry remains, so no call
    // reaches it.
    return identity && !identity->IsDestroyed() ? identity : nullptr;
}

std::vector<NetworkIdentity*> NetworkLayer::Identities() const {
    std::vector<NetworkIdentity*> out;
    for (const auto& [netId, ref] : identities_) {
        if (NetworkIdentity* identity = FindIdentity(netId)) {
            out.push_back(identity);
        }
    }
    return out;
}

// ---- calls ---------------------------------------------------------------

bool NetworkLayer::SendCall(NetworkIdentity& identity, std::uint32_t callId,
                            const NetworkWriter& payload) {
    const NetworkIdentity::Registration* registration = identity.Find(callId);
    if (!registration) {
        LogError("Call " + Hex(callId) + " is not registered on object " +
                 std::to_string(identity.NetId()) + "; not sent.");
        return false;
    }
    if (!payload.Ok()) {
        LogError("The payload of " + registration->name + " could not be written; not sent.");
        return false;
    }
    const Call call{callId, identity.NetId(), payload.Bytes()};
    if (registration->direction == CallDirection::HostToAll) {
        if (!IsServer()) {
            LogError("RPC Function " + registration->name + " called on client.");
            return false;
        }
        // The remote client gets the call only if it was sent the object; calls made before that
        // are not repeated for it. The true returned below stands for the host's own client, which
        // takes the call in any case.
        if (spawnedOnRemote_[identity.NetId()]) {
            SendFrame(kKindHostCall, EncodeCallBody(call));
        }
        // The host's own client takes it at the next boundary, like the
        // remote one.
        Later([this, call] { DispatchHostCall(call, false); });
        return true;
    }
    if (!IsClient()) {
        LogError("Command function " + registration->name + " called on server.");
        return false;
    }
    if (IsHost()) {
        // The host does itself what the call would ask of it.
        if (hostClientCallHook_) {
            hostClientCallHook_(identity, callId, registration->name, call.payload);
        } else {
            runtime_.Logger().Warning("Command function " + registration->name +
                                      " is not sent on the host.");
        }
        return false;
    }
    // Whether this client owns the object is decided on the host, in DispatchClientCall.
    return SendFrame(kKindClientCall, EncodeCallBody(call));
}

void NetworkLayer::DispatchHostCall(const Call& call, bool fromWire) {
    NetworkIdentity* identity = FindIdentity(call.networkId);
    // The object can have gone between sending and delivery, the host's own calls being a phase
    // late, so this drops the call and keeps the connection.
    if (!identity) {
        LogError("Host call " + Hex(call.callId) + " for unknown network id " +
                 std::to_string(call.networkId) + "; dropped.");
        return;
    }
    const NetworkIdentity::Registration* registration = identity->Find(call.callId);
    // The direction is tested as well as the id, so that a host call cannot run a handler
    // registered for client calls.
    if (!registration || registration->direction != CallDirection::HostToAll) {
        LogError("Unknown host call " + Hex(call.callId) + " for object " +
                 std::to_string(call.networkId) + "; dropped.");
        return;
    }
    // From the wire only a client takes host calls; the host's own come
    // through its local client.
    const bool runsClient = fromWire ? role_ == Role::Client : IsClient();
    if (!runsClient) {
        LogError("RPC " + registration->name + " called on server.");
        return;
    }
    RunHandler(*identity, *registration, call);
}

void NetworkLayer::DispatchClientCall(const Call& call, int fromConnection) {
    NetworkIdentity* identity = FindIdentity(call.networkId);
    if (!identity) {
        LogError("Client call " + Hex(call.callId) + " for unknown network id " +
                 std::to_string(call.networkId) + "; dropped.");
        return;
    }
    const NetworkIdentity::Registration* registration = identity->Find(call.callId);
    if (!registration || registration->direction != CallDirection::ClientToHost) {
        LogError("Unknown client call " + Hex(call.callId) + " for object " +
                 std::to_string(call.networkId) + "; dropped.");
        return;
    }
    if (!IsServer()) {
        LogError("Command " + registration->name + " called on client.");
        return;
    }
    // The sender is the connection the frame came in on, not something the payload claims. If the
    // remote client is connection 3, it can act on objects owned by 3 but not on those of the
    // local client.
    if (fromConnection < 0 || identity->OwnerConnectionId() != fromConnection) {
        LogError("Command " + registration->name + " from connection " +
                 std::to_string(fromConnection) + " for object " + std::to_string(call.networkId) +
                 " it does not own; dropped.");
        return;
    }
    RunHandler(*identity, *registration, call);
}

void NetworkLayer::RunHandler(NetworkIdentity& identity,
                              const NetworkIdentity::Registration& registration, const Call& call) {
    // A copy, so that a handler may register calls or destroy its object.
    const CallHandler handler = registration.handler;
    // Needed for the log line after the handler has run, when the registration may already be
    // replaced or gone.
    const std::string name = registration.name;
    NetworkReader reader(call.payload);
    if (handler) {
        handler(reader);
    }
    // Bytes left over mean that the two ends disagree about the fields: a handler that reads 4
    // bytes of a 6-byte payload leaves 2, and this is logged although the read itself did not
    // fail.
    if (reader.Failed() || !reader.AtEnd()) {
        LogError("Call " + name + " on object " + std::to_string(identity.NetId()) +
                 " had a payload its handler could not read (" +
                 (reader.Failed() ? reader.Error()
                                  : std::to_string(reader.Remaining()) + " bytes left over") +
                 "); dropped.");
    }
}

}  // namespace engine::net
