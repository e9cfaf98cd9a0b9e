/*
 * Turns each message struct into frame body bytes and back, and sorts frame kinds by who sends
 * them to whom. Every message has a Write and a Read overload that handle its fields in the same
 * order, and that order is what matches a value to its field, so the two must change together. The
 * readers pull values through Take and stop at the first one that is missing or out of range,
 * answering false. A message whose Read failed may be partly filled and must not be used.
 */
#include "engine/net/Protocol.h"

namespace engine::net {

namespace {

// Compares raw numbers, so a kind from the wire that matches no enumerator simply answers false
// and never has to be cast to Kind first.
bool Is(std::uint16_t kind, std::initializer_list<Kind> kinds) {
    for (const Kind k : kinds) {
        if (static_cast<std::uint16_t>(k) == kind) {
            return true;
        }
    }
    return false;
}

// Moves a reader's answer into a field; an empty answer leaves the field as it was. T is deduced
// from both arguments, so the field's type must be exactly the one the reader call yields, or the
// call doesn't compile.
template <typename T>
bool Take(std::optional<T> value, T& into) {
    if (!value) {
        return false;
    }
    into = *value;
    return true;
}

// The limit counts bytes, not characters, and a name of exactly kMaxMatchNameBytes passes. A
// longer one has already been stored in the field when false comes back.
bool TakeName(NetworkReader& reader, std::string& into) {
    if (!Take(reader.ReadString(), into)) {
        return false;
    }
    return into.size() <= kMaxMatchNameBytes;
}

}  // namespace

// The four direction tests share no kind. A kind added to the protocol answers false in all of
// them until it is put in one of the lists.
bool IsHostToClient(std::uint16_t kind) {
    return Is(kind, {Kind::HostCall, Kind::Spawn, Kind::Despawn, Kind::HostTurnHash});
}
bool IsClientToHost(std::uint16_t kind) {
    return Is(kind, {Kind::ClientCall, Kind::Ready, Kind::AddPlayer, Kind::ClientTurnHash});
}
bool IsToRelay(std::uint16_t kind) {
    return Is(kind, {Kind::Hello, Kind::ListRequest, Kind::CreateRequest, Kind::JoinRequest,
                     Kind::SetListed, Kind::Drop, Kind::Kick, Kind::Ping});
}
bool IsFromRelay(std::uint16_t kind) {
    return Is(kind, {Kind::Welcome, Kind::ListReply, Kind::CreateReply, Kind::JoinReply,
                     Kind::SetListedReply, Kind::DropReply, Kind::PeerJoined, Kind::PeerLeft,
                     Kind::Error, Kind::Pong, Kind::JoinRedirect});
}

void Write(NetworkWriter& w, const SpawnMessage& m) {
    w.WritePackedUInt32(m.networkId);
    w.WriteString(m.typeName);
    w.WriteBool(m.ownedByReceiver);
}
bool Read(NetworkReader& r, SpawnMessage& m) {
    return Take(r.ReadPackedUInt32(), m.networkId) && Take(r.ReadString(), m.typeName) &&
           Take(r.ReadBool(), m.ownedByReceiver);
}

void Write(NetworkWriter& w, const DespawnMessage& m) {
    w.WritePackedUInt32(m.networkId);
}
bool Read(NetworkReader& r, DespawnMessage& m) {
    return Take(r.ReadPackedUInt32(), m.networkId);
}

// The frame's kind is the whole message, so there is nothing to write, and reading succeeds
// without touching the reader.
void Write(NetworkWriter&, const ReadyMessage&) {}
bool Read(NetworkReader&, ReadyMessage&) {
    return true;
}

void Write(NetworkWriter& w, const AddPlayerMessage& m) {
    // Going through 16 unsigned bits keeps a negative id in the range Read accepts: -1 is sent as
    // 65535. Widened directly it would become 4294967295 and be refused.
    w.WritePackedUInt32(static_cast<std::uint16_t>(m.playerControllerId));
}
bool Read(NetworkReader& r, AddPlayerMessage& m) {
    std::uint32_t bits = 0;
    // Larger values are refused because the narrowing below would wrap them onto a valid id, 65536
    // becoming 0.
    if (!Take(r.ReadPackedUInt32(), bits) || bits > 0xFFFF) {
        return false;
    }
    // Restores the sign: 65535 becomes -1 again.
    m.playerControllerId = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
    return true;
}

void Write(NetworkWriter& w, const HelloMessage& m) {
    w.WritePackedUInt32(m.version);
    w.WriteString(m.name);
}
bool Read(NetworkReader& r, HelloMessage& m) {
    return Take(r.ReadPackedUInt32(), m.version) && Take(r.ReadString(), m.name);
}

void Write(NetworkWriter& w, const WelcomeMessage& m) {
    w.WritePackedUInt32(m.version);
}
bool Read(NetworkReader& r, WelcomeMessage& m) {
    return Take(r.ReadPackedUInt32(), m.version);
}

void Write(NetworkWriter& w, const ListRequestMessage& m) {
    w.WritePackedUInt32(m.page);
    w.WritePackedUInt32(m.pageSize);
    w.WriteString(m.nameFilter);
    w.WriteBool(m.includePrivate);
    w.WritePackedInt32(m.elo);
    w.WritePackedUInt32(m.domain);
}
bool Read(NetworkReader& r, ListRequestMessage& m) {
    return Take(r.ReadPackedUInt32(), m.page) && Take(r.ReadPackedUInt32(), m.pageSize) &&
           TakeName(r, m.nameFilter) && Take(r.ReadBool(), m.includePrivate) &&
           Take(r.ReadPackedInt32(), m.elo) && Take(r.ReadPackedUInt32(), m.domain);
}

void Write(NetworkWriter& w, const ListReplyMessage& m) {
    w.WriteBool(m.success);
    w.WriteString(m.extendedInfo);
    w.WritePackedUInt32(static_cast<std::uint32_t>(m.matches.size()));
    for (const MatchEntry& e : m.matches) {
        w.WritePackedUInt32(e.networkId);
        w.WriteString(e.name);
        w.WritePackedUInt32(e.size);
        w.WritePackedUInt32(e.currentSize);
        w.WritePackedInt32(e.elo);
    }
}
bool Read(NetworkReader& r, ListReplyMessage& m) {
    std::uint32_t count = 0;
    // The count is checked before the resize, so a corrupt number can't trigger a huge allocation.
    // A count of 0 is a valid, empty list, and a full kMaxPageSize still passes.
    if (!Take(r.ReadBool(), m.success) || !Take(r.ReadString(), m.extendedInfo) ||
        !Take(r.ReadPackedUInt32(), count) || count > kMaxPageSize) {
        return false;
    }
    m.matches.resize(count);
    for (MatchEntry& e : m.matches) {
        // Failing here leaves the list at its full announced length, with the remaining entries
        // not read.
        if (!Take(r.ReadPackedUInt32(), e.networkId) || !TakeName(r, e.name) ||
            !Take(r.ReadPackedUInt32(), e.size) || !Take(r.ReadPackedUInt32(), e.currentSize) ||
            !Take(r.ReadPackedInt32(), e.elo)) {
            return false;
        }
    }
    return true;
}

void Write(NetworkWriter& w, const CreateRequestMessage& m) {
    w.WriteString(m.name);
    w.WritePackedUInt32(m.size);
    w.WriteBool(m.listed);
    w.WriteBool(m.isPrivate);
    w.WritePackedInt32(m.elo);
    w.WritePackedUInt32(m.domain);
}
// The two flags sit side by side with the same type, so swapping them on one side only would still
// decode, with the meanings exchanged.
bool Read(NetworkReader& r, CreateRequestMessage& m) {
    return TakeName(r, m.name) && Take(r.ReadPackedUInt32(), m.size) &&
           Take(r.ReadBool(), m.listed) && Take(r.ReadBool(), m.isPrivate) &&
           Take(r.ReadPackedInt32(), m.elo) && Take(r.ReadPackedUInt32(), m.domain);
}

void Write(NetworkWriter& w, const CreateReplyMessage& m) {
    w.WriteBool(m.success);
    w.WriteString(m.extendedInfo);
    w.WritePackedUInt32(m.networkId);
}
bool Read(NetworkReader& r, CreateReplyMessage& m) {
    return Take(r.ReadBool(), m.success) && Take(r.ReadString(), m.extendedInfo) &&
           Take(r.ReadPackedUInt32(), m.networkId);
}

void Write(NetworkWriter& w, const JoinRequestMessage& m) {
    w.WritePackedUInt32(m.networkId);
    w.WritePackedInt32(m.elo);
    w.WritePackedUInt32(m.domain);
    w.WriteString(m.name);
}
bool Read(NetworkReader& r, JoinRequestMessage& m) {
    return Take(r.ReadPackedUInt32(), m.networkId) && Take(r.ReadPackedInt32(), m.elo) &&
           Take(r.ReadPackedUInt32(), m.domain) && TakeName(r, m.name);
}

// The network id is written for a failed join too, since Read expects it whatever the success flag
// says.
void Write(NetworkWriter& w, const JoinReplyMessage& m) {
    w.WriteBool(m.success);
    w.WriteString(m.extendedInfo);
    w.WritePackedUInt32(m.networkId);
}
bool Read(NetworkReader& r, JoinReplyMessage& m) {
    return Take(r.ReadBool(), m.success) && Take(r.ReadString(), m.extendedInfo) &&
           Take(r.ReadPackedUInt32(), m.networkId);
}

void Write(NetworkWriter& w, const JoinRedirectMessage& m) {
    w.WritePackedUInt32(m.networkId);
    w.WriteString(m.host);
    w.WritePackedUInt32(m.port);
}
// Each limit is tested right after its own field is read. The port travels as a 32-bit number, and
// the 65535 bound lets it be narrowed to 16 bits later without loss.
bool Read(NetworkReader& r, JoinRedirectMessage& m) {
    return Take(r.ReadPackedUInt32(), m.networkId) && Take(r.ReadString(), m.host) &&
           m.host.size() <= 253 && Take(r.ReadPackedUInt32(), m.port) && m.port <= 65535;
}

void Write(NetworkWriter& w, const SetListedMessage& m) {
    w.WritePackedUInt32(m.networkId);
    w.WriteBool(m.listed);
}
bool Read(NetworkReader& r, SetListedMessage& m) {
    return Take(r.ReadPackedUInt32(), m.networkId) && Take(r.ReadBool(), m.listed);
}

void Write(NetworkWriter& w, const SetListedReplyMessage& m) {
    w.WriteBool(m.success);
    w.WriteString(m.extendedInfo);
}
bool Read(NetworkReader& r, SetListedReplyMessage& m) {
    return Take(r.ReadBool(), m.success) && Take(r.ReadString(), m.extendedInfo);
}

void Write(NetworkWriter&, const DropMessage&) {}
bool Read(NetworkReader&, DropMessage&) {
    return true;
}

void Write(NetworkWriter& w, const DropReplyMessage& m) {
    w.WriteBool(m.success);
    w.WriteString(m.extendedInfo);
}
bool Read(NetworkReader& r, DropReplyMessage& m) {
    return Take(r.ReadBool(), m.success) && Take(r.ReadString(), m.extendedInfo);
}

// This body has the same layout as PeerLeft and Kick, a single peer id, so only the frame's kind
// tells them apart.
void Write(NetworkWriter& w, const PeerJoinedMessage& m) {
    w.WritePackedUInt32(m.peerId);
}
bool Read(NetworkReader& r, PeerJoinedMessage& m) {
    return Take(r.ReadPackedUInt32(), m.peerId);
}

void Write(NetworkWriter& w, const PeerLeftMessage& m) {
    w.WritePackedUInt32(m.peerId);
}
bool Read(NetworkReader& r, PeerLeftMessage& m) {
    return Take(r.ReadPackedUInt32(), m.peerId);
}

void Write(NetworkWriter& w, const KickMessage& m) {
    w.WritePackedUInt32(m.peerId);
}
bool Read(NetworkReader& r, KickMessage& m) {
    return Take(r.ReadPackedUInt32(), m.peerId);
}

void Write(NetworkWriter& w, const ErrorMessage& m) {
    w.WriteString(m.reason);
}
bool Read(NetworkReader& r, ErrorMessage& m) {
    return Take(r.ReadString(), m.reason);
}

void Write(NetworkWriter& w, const PingMessage& m) {
    w.WritePackedUInt32(m.sequence);
}
bool Read(NetworkReader& r, PingMessage& m) {
    return Take(r.ReadPackedUInt32(), m.sequence);
}

void Write(NetworkWriter& w, const PongMessage& m) {
    w.WritePackedUInt32(m.sequence);
}
bool Read(NetworkReader& r, PongMessage& m) {
    return Take(r.ReadPackedUInt32(), m.sequence);
}

namespace {
// The hash goes out as two 32-bit halves, high half first: 0x0123456789ABCDEF is sent as
// 0x01234567, then 0x89ABCDEF.
void WriteTurnHash(NetworkWriter& w, const TurnHash& m) {
    w.WritePackedUInt32(m.turn);
    w.WriteInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(m.hash >> 32)));
    w.WriteInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(m.hash)));
}
// Reads all three values before storing any, so a short body leaves the message unchanged.
bool ReadTurnHash(NetworkReader& r, TurnHash& m) {
    const auto turn = r.ReadPackedUInt32();
    const auto high = r.ReadInt32();
    const auto low = r.ReadInt32();
    if (!turn || !high || !low) {
        return false;
    }
    m.turn = *turn;
    // Each half must become unsigned before it is widened. As a signed number 0x89ABCDEF is
    // negative and would widen to 0xFFFFFFFF89ABCDEF, overwriting the high half with ones.
    m.hash = (std::uint64_t{static_cast<std::uint32_t>(*high)} << 32) |
             std::uint64_t{static_cast<std::uint32_t>(*low)};
    return true;
}
}  // namespace

// The host's and the client's hash share one layout but have separate kinds, so the direction
// tests can tell which side sent it.
void Write(NetworkWriter& w, const HostTurnHashMessage& m) {
    WriteTurnHash(w, m);
}
bool Read(NetworkReader& r, HostTurnHashMessage& m) {
    return ReadTurnHash(r, m);
}
void Write(NetworkWriter& w, const ClientTurnHashMessage& m) {
    WriteTurnHash(w, m);
}
bool Read(NetworkReader& r, ClientTurnHashMessage& m) {
    return ReadTurnHash(r, m);
}

}  // namespace engine::net
