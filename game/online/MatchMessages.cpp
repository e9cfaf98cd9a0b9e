/*
 * Carries a two-player match as remote calls that keep both boards in lockstep. On the host a turn
 * input goes out at once as an Rpc; on the client it goes as a Cmd, which the host's handler
 * checks and sends on as the matching Rpc, so both devices get inputs in the host's order.
 * Arriving calls pass Admit and their checks, then ApplyInput runs them or queues them for Update.
 * After each play-out SendSyncHealth hashes the state, and CompareTurn sets that against the other
 * peer's hash. Bind must come first, since it sets the references and registers the handlers.
 */
#include "game/online/MatchMessages.h"

#include <cstdio>

#include "engine/core/Runtime.h"
#include "engine/net/NetworkIdentity.h"
#include "engine/net/NetworkLayer.h"
#include "engine/net/Wire.h"
#include "game/board/BoardRegistry.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/turn/ActionAnimation.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/Health.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/TimeKeeper.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

using engine::net::CallDirection;
using engine::net::NetworkReader;
using engine::net::NetworkWriter;

// FNV-1a, 64 bits: the same on every build, which is all the lockstep check needs.
class Hasher {
  public:
    // Takes the value low byte first by shifting, so the result does not depend on the machine's
    // byte order. Each value costs eight rounds whatever its size, and order counts: 1 then 0
    // hashes differently from 0 then 1.
    void Add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash_ ^= (value >> (8 * i)) & 0xFFu;
            hash_ *= 0x100000001B3ull;
        }
    }
    // Signed values are sign-extended to 64 bits first, so the -1 used as a marker for something
    // absent goes in as eight 0xFF bytes and cannot be mistaken for a zero or a byte-sized id.
    void Add(std::int64_t value) { Add(static_cast<std::uint64_t>(value)); }
    void Add(int value) { Add(static_cast<std::int64_t>(value)); }
    std::uint64_t Value() const { return hash_; }

  private:
    // The FNV offset basis. Both peers must start from the same value, or every turn would look
    // diverged.
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

struct CallInfo {
    std::uint32_t id;
    const char* name;
    CallDirection direction;
};

// Register walks this table to hand each call to the identity, and the handlers look their names
// up here for refusal texts. A row added here needs a handler in Register as well, because the
// lookup there throws when an id has none.
constexpr CallInfo kCalls[] = {
    {calls::RpcBegin, "RpcBegin", CallDirection::HostToAll},
    {calls::RpcSendPlayerData, "RpcSendPlayerData", CallDirection::HostToAll},
    {calls::RpcSendUnitsData, "RpcSendUnitsData", CallDirection::HostToAll},
    {calls::RpcInit, "RpcInit", CallDirection::HostToAll},
    {calls::RpcTrigger, "RpcTrigger", CallDirection::HostToAll},
    {calls::RpcCancelAction, "RpcCancelAction", CallDirection::HostToAll},
    {calls::RpcPlayOutTurn, "RpcPlayOutTurn", CallDirection::HostToAll},
    {calls::RpcSyncHealth, "RpcSyncHealth", CallDirection::HostToAll},
    {calls::RpcWakeUp, "RpcWakeUp", CallDirection::HostToAll},
    {calls::RpcEndMatch, "RpcEndMatch", CallDirection::HostToAll},
    {calls::CmdSendPlayerData, "CmdSendPlayerData", CallDirection::ClientToHost},
    {calls::CmdSendUnitsData, "CmdSendUnitsData", CallDirection::ClientToHost},
    {calls::CmdTrigger, "CmdTrigger", CallDirection::ClientToHost},
    {calls::CmdCancelAction, "CmdCancelAction", CallDirection::ClientToHost},
    {calls::CmdPlayOutTurn, "CmdPlayOutTurn", CallDirection::ClientToHost},
    {calls::CmdSyncHealth, "CmdSyncHealth", CallDirection::ClientToHost},
    {calls::CmdEndMatch, "CmdEndMatch", CallDirection::ClientToHost},
};

// The order of the two ids is the wire format: the trigger handlers read the ability first and the
// target transform second.
NetworkWriter Ids(std::uint8_t a, std::uint8_t b) {
    NetworkWriter writer;
    writer.WritePackedUInt32(a);
    writer.WritePackedUInt32(b);
    return writer;
}

NetworkWriter Id(std::uint8_t a) {
    NetworkWriter writer;
    writer.WritePackedUInt32(a);
    return writer;
}

// Written as a fixed 32-bit integer, not a packed one, to pair with ReadInt32 in ReadTeam.
// Changing one side alone would garble the payload.
NetworkWriter TeamPayload(UnitTeam team) {
    NetworkWriter writer;
    writer.WriteInt32(static_cast<std::int32_t>(team));
    return writer;
}

// Victor first, then the condition: both end-of-match handlers read them in this order.
NetworkWriter EndPayload(UnitTeam victor, StateManager::WinCondition winCondition) {
    NetworkWriter writer;
    writer.WriteInt32(static_cast<std::int32_t>(victor));
    writer.WriteInt32(static_cast<std::int32_t>(winCondition));
    return writer;
}

NetworkWriter PlayerPayload(const std::string& name, std::int32_t elo) {
    NetworkWriter writer;
    writer.WriteString(name);
    writer.WritePackedInt32(elo);
    return writer;
}

// Sends no count. The fixed size of UnitNames tells ReadNames how many strings to expect, so
// resizing that array changes the message.
NetworkWriter NamesPayload(const UnitNames& names) {
    NetworkWriter writer;
    for (const std::string& name : names) {
        writer.WriteString(name);
    }
    return writer;
}

}  // namespace

// Runs its tests from the most basic to the most detailed and returns the first fault as text that
// continues the name of the call. The order matters: the unit and ability pointers are checked
// before the later tests use them.
std::string AimFault(const BoardRegistry& registry, const StateManager& match,
                     std::uint8_t abilityId, std::uint8_t targetTransformId) {
    const AbilityEntity* ability = registry.AbilityAt(abilityId);
    // A missing ability leaves the unit null too, so the one test below covers an unknown id, an
    // ability without a unit and an entity without ability data.
    const UnitEntity* unit = ability != nullptr ? ability->Unit() : nullptr;
    const std::string what = "aims ability " + std::to_string(abilityId);
    if (unit == nullptr || ability->Ability() == nullptr) {
        return what + ", which no unit holds";
    }
    if (!unit->IsAlive()) {
        return what + " of a fallen unit";
    }
    if (!ability->Ready()) {
        return what + ", which is cooling down";
    }
    // A team other than Yellow is looked up in Purple's list. One planned action of the same unit
    // is enough to refuse a second aim, whichever ability it uses.
    const auto& list = unit->Team() == UnitTeam::Yellow ? match.ActionAnimationsYellow()
                                                        : match.ActionAnimationsPurple();
    for (const auto& action : list) {
        if (action != nullptr && action->UnitEntity() == unit) {
            return what + " of a unit that already acts this turn";
        }
    }
    const ShowActionableArea* area = ability->TargetArea();
    if (area == nullptr) {
        return what + ", which has no reach";
    }
    // Tries each offset the ability's area gives and looks for a cell with the wanted transform
    // id. For target 12, one offset landing on the cell with id 12 makes the aim fair; offsets
    // without a cell are skipped.
    for (const RowElement offset :
         area->GetDirectionsToCells(ability->Ability()->TargetableArea())) {
        const Cell* cell = area->CellAtOffset(offset);
        if (cell != nullptr && cell->TransformId() == targetTransformId) {
            return {};
        }
    }
    return what + " at transform " + std::to_string(targetTransformId) + ", out of its reach";
}

// The order of the Add calls is part of the result, so both peers must walk the same fields in the
// same sequence. Adding, dropping or moving a field changes every hash, and peers that differ in
// it would report a divergence on their first compared turn.
std::uint64_t MatchStateHash(GameBoard& board, const StateManager& match) {
    Hasher h;
    BoardRegistry& registry = board.Registry();
    h.Add(match.TurnsPlayed());
    for (const UnitEntity* unit : registry.AllUnits()) {
        // An empty unit slot still adds one marker, so the same units sitting in different slots
        // give different hashes.
        if (unit == nullptr) {
            h.Add(-1);
            continue;
        }
        h.Add(static_cast<int>(unit->UnitId()));
        h.Add(static_cast<int>(unit->Team()));
        const Health* health = unit->UnitHealth();
        h.Add(health != nullptr ? health->CurrentHealth : -1);
        h.Add(health != nullptr ? health->MaxHealth : -1);
        h.Add(unit->IsAlive() ? 1 : 0);
        const Cell* cell = unit->MyCell();
        h.Add(cell != nullptr ? static_cast<int>(cell->TransformId()) : -1);
        for (const AbilityEntity* ability : unit->Abilities()) {
            h.Add(ability != nullptr ? ability->CurrentCooldown() : -1);
        }
        // Null and expired effects add nothing, not even a marker, so it makes no difference
        // whether a peer has already removed them from the list.
        for (const auto& effect : unit->AppliedStatusEffects()) {
            if (effect == nullptr || effect->Expired()) {
                continue;
            }
            h.Add(static_cast<int>(effect->Type()));
            h.Add(effect->Timer() != nullptr ? effect->Timer()->Time() : -1);
        }
    }
    // The cells still in play: a fallen stone takes its cell out.
    for (const Cell* cell : registry.Cells()) {
        h.Add(cell != nullptr ? static_cast<int>(cell->TransformId()) : -1);
    }
    // The clocks by side, so that both devices hash the same number whichever
    // of them is the host.
    const bool client = match.Role() == MatchRole::Client;
    // Say the host holds 90 for player 1 and 75 for player 2, and the client holds them the other
    // way round: the host adds 90 then 75, and the client, reading player 2 first, adds 90 then 75
    // as well. The cast to int drops any fraction.
    h.Add(static_cast<int>(client ? match.Player2Time() : match.Player1Time()));
    h.Add(static_cast<int>(client ? match.Player1Time() : match.Player2Time()));
    h.Add(match.YellowMaxActions());
    h.Add(match.PurpleMaxActions());
    h.Add(match.KingDead() ? 1 : 0);
    h.Add(match.FirstDrop() ? 1 : 0);
    // Without falling stones nothing is added here, so the peers must also agree on whether the
    // match has them.
    if (const IFallingStones* stones = match.FallingStones()) {
        h.Add(stones->WarningDropped() ? 1 : 0);
        h.Add(stones->TurnOfWarning());
    }
    // Hashing the random stream catches a peer that drew one number more or less, even while the
    // two boards still look alike.
    const engine::Random::State stream = registry.MatchState();
    for (const std::uint32_t word : {stream.s0, stream.s1, stream.s2, stream.s3}) {
        // The cast picks the overload: a 32-bit unsigned value would convert equally well to all
        // three Add parameters, and the call would be ambiguous.
        h.Add(static_cast<std::uint64_t>(word));
    }
    return h.Value();
}

// Sixteen hex digits and the terminator fill the 17 bytes exactly. Short values are padded, so 255
// gives 00000000000000ff and hashes line up in the log.
std::string HashText(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The layer and the session are kept as plain pointers and must outlive their use here, while the
// identity and the match are held as Refs that can be asked whether the object still exists. Role
// and identity are set before Register, which reads both.
void MatchMessages::Bind(engine::net::NetworkLayer& layer, engine::net::NetworkIdentity& identity,
                         StateManager& match, IOnlineSession& session, MatchRole role) {
    layer_ = &layer;
    identity_ = identity.SelfRef<engine::net::NetworkIdentity>();
    match_ = match.SelfRef<StateManager>();
    session_ = &session;
    role_ = role;
    match.SetNetwork(this);
    Register();
    // The hashes go beside the match calls, in the layer's own messages.
    auto me = SelfRef<MatchMessages>();
    // The callback holds a Ref instead of this, so a hash that comes after the component is gone
    // is ignored. The first hash told for a turn stands; a repeat for the same turn is dropped.
    theirHashSubscription_ = engine::ScopedSubscription(
        layer.TurnHashReceived().Subscribe([me](std::uint32_t turn, std::uint64_t hash) {
            MatchMessages* messages = me.Get();
            // More turns than any match plays is not a turn of this one.
            if (messages == nullptr || turn == 0 || turn > 100000 ||
                messages->theirHashes_.count(static_cast<int>(turn)) != 0) {
                return;
            }
            // The other peer may finish a turn first. CompareTurn then finds no hash of this
            // device and returns, and SendSyncHealth makes the comparison once this side has
            // caught up.
            messages->theirHashes_[static_cast<int>(turn)] = hash;
            messages->CompareTurn(static_cast<int>(turn));
        }));
    if (role_ == MatchRole::Host) {
        // The host's own client calls are done here, at once.
        auto self = SelfRef<MatchMessages>();
        layer.SetHostClientCallHook([self](engine::net::NetworkIdentity&, std::uint32_t callId,
                                           const std::string&, std::span<const std::uint8_t> p) {
            if (MatchMessages* messages = self.Get()) {
                messages->OnHostOwnCommand(callId, p);
            }
        });
    }
}

// Undoes what Bind left in other objects. The layer is a plain pointer, so it is first compared
// with the one the runtime still knows before the hook is cleared; the match loses its network
// pointer so that it cannot call into a destroyed component.
void MatchMessages::OnDestroy() {
    if (role_ == MatchRole::Host && layer_ != nullptr &&
        engine::net::NetworkLayer::Find(GetRuntime()) == layer_) {
        layer_->SetHostClientCallHook({});
    }
    if (StateManager* match = match_.Get(); match != nullptr && !match->IsDestroyed()) {
        match->SetNetwork(nullptr);
    }
}

// Null when the match is gone or has no board yet, so callers must test it before checking ids
// against the board.
BoardRegistry* MatchMessages::Registry() const {
    const StateManager* match = match_.Get();
    GameBoard* board = match != nullptr ? match->Board() : nullptr;
    return board != nullptr ? &board->Registry() : nullptr;
}

// Only the first fault counts. The flag is set before the session is told, so a further fault
// raised from within OnBadCall returns at once; from then on Admit refuses arriving calls and
// Update stops working through the queue.
void MatchMessages::Bad(const std::string& why) {
    if (broken_) {
        return;
    }
    broken_ = true;
    GetRuntime().Logger().Error("Match message refused: " + why +
                                "; the match ends by Disconnect.");
    if (session_ != nullptr) {
        session_->OnBadCall(why);
    }
}

// Keeps the arrival times of the last second in a sliding window, on the unscaled clock so that a
// changed time scale does not stretch it. A call at 10.0 leaves the window at 11.0, and the 121st
// call inside one window is a flood. The host's own commands count too, since they run through the
// same handlers.
bool MatchMessages::Admit(std::string_view name) {
    if (broken_) {
        return false;
    }
    const double now = GetRuntime().Time().UnscaledTime();
    while (!arrivals_.empty() && now - arrivals_.front() >= 1.0) {
        arrivals_.pop_front();
    }
    arrivals_.push_back(now);
    if (static_cast<int>(arrivals_.size()) > kMaxCallsPerSecond) {
        Bad("more than " + std::to_string(kMaxCallsPerSecond) + " calls within a second (last " +
            std::string(name) + ")");
        return false;
    }
    // A match that is gone is not a fault of the peer: the call is just ignored. Handler bodies
    // rely on this test when they use match_.
    return match_.Get() != nullptr;
}

// Tests the same low byte that the handlers later cast to. A value of 261 is judged as id 5, and
// on a board with 12 entries id 11 passes while 12 ends the match.
bool MatchMessages::ValidId(std::string_view call, std::uint32_t value, std::size_t count,
                            std::string_view what) {
    // Ids are bytes; the receiver keeps the low 8 bits.
    const std::uint32_t id = value & 0xFFu;
    if (id >= count) {
        Bad(std::string(call) + " names " + std::string(what) + " " + std::to_string(id) +
            ", past the " + std::to_string(count) + " of the board");
        return false;
    }
    return true;
}

// A failed read returns false without a fault, while a number outside the enum ends the match.
// UnitTeam::None itself is within range, so a caller that needs a real side must test for it. The
// output is written only on success.
bool MatchMessages::ReadTeam(std::string_view call, NetworkReader& reader, UnitTeam& team,
                             std::string_view field) {
    const auto value = reader.ReadInt32();
    if (!value) {
        return false;
    }
    if (*value < 0 || *value > static_cast<std::int32_t>(UnitTeam::None)) {
        Bad(std::string(call) + " carries " + std::string(field) + " " + std::to_string(*value) +
            ", outside UnitTeam");
        return false;
    }
    team = static_cast<UnitTeam>(*value);
    return true;
}

// Reads all the names before judging any. On false the array may be partly filled, so callers use
// it only when this returns true.
bool MatchMessages::ReadNames(std::string_view call, NetworkReader& reader, UnitNames& names) {
    for (std::string& name : names) {
        auto read = reader.ReadString();
        if (!read) {
            return false;
        }
        name = std::move(*read);
    }
    const Collection& collection = Collection::Of(GetRuntime());
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        const std::string& name = names[slot];
        // The length is tested before the lookup and before any text that quotes the name, so an
        // overlong name shows up in the log only as its size.
        if (name.size() > kMaxUnitNameBytes) {
            Bad(std::string(call) + " slot " + std::to_string(slot + 1) + " is a name of " +
                std::to_string(name.size()) + " bytes, over the " +
                std::to_string(kMaxUnitNameBytes) + " a unit name may have");
            return false;
        }
        const Unit* unit = collection.FindUnit(name);
        if (unit == nullptr) {
            Bad(std::string(call) + " slot " + std::to_string(slot + 1) + " names \"" + name +
                "\", which is not in the collection");
            return false;
        }
        // An honest army holds a unit of the slot's tier in every slot; six
        // Kings would make the match one that regicide hardly ends.
        const UnitTier tier = Collection::kSlotTiers[slot];
        if (unit->Tier() != tier) {
            Bad(std::string(call) + " slot " + std::to_string(slot + 1) + " holds \"" + name +
                "\", a " +
                std::string(EnumNames<UnitTier>::kNames[static_cast<int>(unit->Tier())]) +
                ", where a " + std::string(EnumNames<UnitTier>::kNames[static_cast<int>(tier)]) +
                " belongs");
            return false;
        }
    }
    return true;
}

// Fills handlers_ first and then registers each row of kCalls with the identity. The map is kept
// afterwards, because OnHostOwnCommand runs the same handlers without going through the network.
void MatchMessages::Register() {
    engine::net::NetworkIdentity* identity = identity_.Get();
    if (identity == nullptr) {
        return;
    }
    const bool host = role_ == MatchRole::Host;
    // Wraps each body so that no handler can skip Admit. The id and the body are captured by value
    // because they must outlive this call; the name is passed on for the refusal texts.
    const auto on = [this](std::uint32_t id, auto body) {
        handlers_[id] = [this, id, body](NetworkReader& reader) {
            const char* name = "";
            for (const CallInfo& info : kCalls) {
                if (info.id == id) {
                    name = info.name;
                }
            }
            if (Admit(name)) {
                body(reader, name);
            }
        };
    };

    // An Rpc goes to all peers, the host included, so the role is tested here: accepting the match
    // is news to the client only.
    on(calls::RpcBegin, [this, host](NetworkReader&, const char*) {
        if (!host) {
            session_->OnBegin();
        }
    });
    // On the host this is its own data coming back, and passing it on would show the player as
    // their own opponent.
    on(calls::RpcSendPlayerData, [this, host](NetworkReader& reader, const char*) {
        auto name = reader.ReadString();
        auto elo = reader.ReadPackedInt32();
        if (name && elo && !host) {
            session_->OnPlayerData(*name, *elo);
        }
    });
    // The names are checked before the role is, so the host's own army has to pass the same rules
    // as the client's; only the client then hands it to the session.
    on(calls::RpcSendUnitsData, [this, host](NetworkReader& reader, const char* call) {
        UnitNames names;
        if (ReadNames(call, reader, names) && !host) {
            session_->OnUnitsData(names);
        }
    });
    // There is no role test here: host and client both start from this call, and so from the same
    // seed.
    on(calls::RpcInit, [this](NetworkReader& reader, const char*) {
        if (auto seed = reader.ReadPackedInt32()) {
            session_->OnInit(*seed);
        }
    });
    // Only the id ranges are tested on arrival. The ids are copied out as bytes because the input
    // may run frames later, when the reader is gone.
    on(calls::RpcTrigger, [this](NetworkReader& reader, const char* call) {
        auto ability = reader.ReadPackedUInt32();
        auto target = reader.ReadPackedUInt32();
        BoardRegistry* registry = Registry();
        if (!ability || !target || registry == nullptr) {
            return;
        }
        if (ValidId(call, *ability, registry->AllAbilities().size(), "ability") &&
            ValidId(call, *target, registry->AllTransforms().size(), "target transform")) {
            const auto a = static_cast<std::uint8_t>(*ability);
            const auto t = static_cast<std::uint8_t>(*target);
            ApplyInput([this, a, t] {
                // Judged when it is applied, on the same board on both devices.
                if (BoardRegistry* board = Registry()) {
                    // Judging on arrival could refuse a fair aim, for instance one for the next
                    // turn while this device still plays out the last and the ability is still
                    // cooling down. Inputs queued earlier also count: a second aim for the same
                    // unit is refused once the first has been applied.
                    if (const std::string fault = AimFault(*board, *match_.Get(), a, t);
                        !fault.empty()) {
                        Bad("RpcTrigger " + fault);
                        return;
                    }
                }
                match_->SetTrigger(a, t);
            });
        }
    });
    on(calls::RpcCancelAction, [this](NetworkReader& reader, const char* call) {
        auto unit = reader.ReadPackedUInt32();
        BoardRegistry* registry = Registry();
        if (unit && registry != nullptr &&
            ValidId(call, *unit, registry->AllUnits().size(), "unit")) {
            const auto u = static_cast<std::uint8_t>(*unit);
            ApplyInput([this, u] { match_->CancelActionLocally(u); });
        }
    });
    on(calls::RpcPlayOutTurn, [this](NetworkReader& reader, const char* call) {
        UnitTeam team = UnitTeam::None;
        if (ReadTeam(call, reader, team, "team")) {
            ApplyInput([this, team] { match_->RpcPlayOutTurn(team); });
        }
    });
    on(calls::RpcSyncHealth, [this](NetworkReader& reader, const char*) {
        if (auto fromClient = reader.ReadBool()) {
            const bool client = *fromClient;
            // Passing false means it need not wait for planning to open, though it still lines up
            // behind whatever is already queued.
            ApplyInput([this, client] { match_->RpcSyncHealth(client); }, false);
        }
    });
    // The clocks tick in the host's order too: a tick that overtook a pass
    // still waiting here would run a clock the host had already stopped.
    on(calls::RpcWakeUp, [this](NetworkReader&, const char*) {
        ApplyInput([this] { match_->WakeUp(false); }, false);
    });
    on(calls::RpcEndMatch, [this](NetworkReader& reader, const char* call) {
        UnitTeam victor = UnitTeam::None;
        if (!ReadTeam(call, reader, victor, "victor")) {
            return;
        }
        const auto condition = reader.ReadInt32();
        if (!condition) {
            return;
        }
        // Disconnect serves as the highest condition. A condition added after it would be refused
        // until this bound and the one in the CmdEndMatch handler move along.
        if (*condition < 0 ||
            *condition > static_cast<std::int32_t>(StateManager::WinCondition::Disconnect)) {
            Bad(std::string(call) + " carries winCondition " + std::to_string(*condition) +
                ", outside WinCondition");
            return;
        }
        // In the host's order too: a clock tick still waiting here could
        // otherwise end the match another way than on the host.
        const auto winCondition = static_cast<StateManager::WinCondition>(*condition);
        ApplyInput([this, victor, winCondition] { match_->EndMatch(victor, winCondition); }, false);
    });

    // The client's name and army stop here: the host hands them to its session and does not relay
    // them as an Rpc.
    on(calls::CmdSendPlayerData, [this](NetworkReader& reader, const char*) {
        auto name = reader.ReadString();
        auto elo = reader.ReadPackedInt32();
        if (name && elo) {
            session_->OnPlayerData(*name, *elo);
        }
    });
    on(calls::CmdSendUnitsData, [this](NetworkReader& reader, const char* call) {
        UnitNames names;
        if (ReadNames(call, reader, names)) {
            session_->OnUnitsData(names);
        }
    });
    // The host relays only what the client may do: plan, undo and pass for
    // Purple, and give up.
    on(calls::CmdTrigger, [this](NetworkReader& reader, const char* call) {
        auto ability = reader.ReadPackedUInt32();
        auto target = reader.ReadPackedUInt32();
        BoardRegistry* registry = Registry();
        if (!ability || !target || registry == nullptr ||
            !ValidId(call, *ability, registry->AllAbilities().size(), "ability") ||
            !ValidId(call, *target, registry->AllTransforms().size(), "target transform")) {
            return;
        }
        // Masks the id as ValidId did, so the ability whose owner is tested is the one that is
        // relayed: 260 is looked up as 4 and sent as 4.
        const AbilityEntity* entity = registry->AbilityAt(*ability & 0xFFu);
        if (entity == nullptr || entity->Unit() == nullptr ||
            entity->Unit()->Team() != UnitTeam::Purple) {
            Bad(std::string(call) + " aims ability " + std::to_string(*ability & 0xFFu) +
                ", which is not Purple's");
            return;
        }
        // Nothing is applied at this point. The input takes effect through the RpcTrigger handler,
        // which keeps the host and the client on one order.
        identity_->Send(calls::RpcTrigger, Ids(static_cast<std::uint8_t>(*ability),
                                               static_cast<std::uint8_t>(*target)));
    });
    on(calls::CmdCancelAction, [this](NetworkReader& reader, const char* call) {
        auto unit = reader.ReadPackedUInt32();
        BoardRegistry* registry = Registry();
        if (!unit || registry == nullptr ||
            !ValidId(call, *unit, registry->AllUnits().size(), "unit")) {
            return;
        }
        const UnitEntity* entity = registry->UnitAt(*unit & 0xFFu);
        if (entity == nullptr || entity->Team() != UnitTeam::Purple) {
            Bad(std::string(call) + " undoes unit " + std::to_string(*unit & 0xFFu) +
                ", which is not Purple's");
            return;
        }
        identity_->Send(calls::RpcCancelAction, Id(static_cast<std::uint8_t>(*unit)));
    });
    on(calls::CmdPlayOutTurn, [this](NetworkReader& reader, const char* call) {
        UnitTeam team = UnitTeam::None;
        if (!ReadTeam(call, reader, team, "team")) {
            return;
        }
        if (team != UnitTeam::Purple) {
            Bad(std::string(call) + " passes for " + std::string(EnumName(team)));
            return;
        }
        identity_->Send(calls::RpcPlayOutTurn, TeamPayload(team));
    });
    on(calls::CmdSyncHealth, [this](NetworkReader&, const char*) {
        NetworkWriter writer;
        // True marks a sync asked for by the client; SendSyncHealth writes false when the host
        // itself asks.
        writer.WriteBool(true);
        identity_->Send(calls::RpcSyncHealth, writer);
    });
    on(calls::CmdEndMatch, [this](NetworkReader& reader, const char* call) {
        UnitTeam victor = UnitTeam::None;
        if (!ReadTeam(call, reader, victor, "victor")) {
            return;
        }
        const auto condition = reader.ReadInt32();
        if (!condition) {
            return;
        }
        // The range is tested before the number is cast to the enum, which the refusal text below
        // does to print its name.
        if (*condition < 0 ||
            *condition > static_cast<std::int32_t>(StateManager::WinCondition::Disconnect)) {
            Bad(std::string(call) + " carries winCondition " + std::to_string(*condition) +
                ", outside WinCondition");
            return;
        }
        // The client can only give its own side up.
        if (victor != UnitTeam::Yellow ||
            *condition != static_cast<std::int32_t>(StateManager::WinCondition::Surrender)) {
            Bad(std::string(call) + " asks for victor " + std::string(EnumName(victor)) + " by " +
                std::string(WinConditionName(static_cast<StateManager::WinCondition>(*condition))));
            return;
        }
        identity_->Send(calls::RpcEndMatch,
                        EndPayload(victor, StateManager::WinCondition::Surrender));
    });

    for (const CallInfo& info : kCalls) {
        // Takes a copy, since the original must stay in the map for the host's own commands. A
        // missing id throws here, at registration, and not later in a match.
        auto handler = handlers_.at(info.id);
        identity->RegisterCall(info.id, info.name, info.direction, std::move(handler));
    }
}

bool MatchMessages::PlanningOpen() const {
    const StateManager* match = match_.Get();
    return match != nullptr && !match->TurnInProgress() && match->InputEnabled();
}

// An input runs at once only when nothing is waiting. If a pass is queued and a health sync
// arrives, the sync waits behind it although it needs no planning, because overtaking would break
// the host's order. Staleness is likewise judged only at the front: here for an empty queue,
// otherwise in Update.
void MatchMessages::ApplyInput(std::function<void()> input, bool needsPlanning) {
    // The other side may open the next turn's planning a little earlier and
    // act at once; what it sends then belongs to that turn here too, not to
    // the play-out still running, so it waits rather than being dropped.
    if (deferred_.empty() && needsPlanning && Stale()) {
        return;
    }
    if (deferred_.empty() && (!needsPlanning || PlanningOpen())) {
        input();
        return;
    }
    deferred_.push_back(Deferred{needsPlanning, std::move(input)});
}

bool MatchMessages::Stale() {
    // Both sides had planned when this input came, in the host's order: it
    // was sent for a turn already being played out (an aim or a pass sent
    // before the sender's earlier aims came back). Every device drops it
    // here, or it would be counted in the next turn.
    const StateManager* match = match_.Get();
    if (match == nullptr || !match->ClocksHeld()) {
        return false;
    }
    GetRuntime().Logger().Info("A planning input for a turn already played out is dropped.");
    return true;
}

// Works from the front and stops at the first input that cannot run yet, even if later ones could.
// The conditions are tested afresh on each round, because an applied input may close planning,
// hold the clocks or break the match.
void MatchMessages::Update() {
    if (match_.Get() == nullptr) {
        deferred_.clear();
        return;
    }
    while (!deferred_.empty() && !broken_) {
        Deferred& head = deferred_.front();
        if (head.needsPlanning && Stale()) {
            deferred_.pop_front();
            continue;
        }
        if (head.needsPlanning && !PlanningOpen()) {
            break;
        }
        // The function is moved out and its entry removed before it runs: head refers into the
        // queue and is gone after the pop, and an input that reaches the queue again finds it in
        // order.
        std::function<void()> apply = std::move(head.apply);
        deferred_.pop_front();
        apply();
    }
}

// Called whenever either hash arrives, and does nothing until both are there. Turns count from 1,
// so turn 3 is compared with hashes_[2].
void MatchMessages::CompareTurn(int turn) {
    const auto theirs = theirHashes_.find(turn);
    if (theirs == theirHashes_.end() || turn < 1 || turn > static_cast<int>(hashes_.size())) {
        return;
    }
    const std::uint64_t mine = hashes_[static_cast<std::size_t>(turn - 1)];
    if (mine == theirs->second || diverged_) {
        return;
    }
    // Set before the event is raised, so a listener that leads back here cannot report a second
    // divergence.
    diverged_ = true;
    GetRuntime().Logger().Error(
        "Turn " + std::to_string(turn) + " parted from the other peer's: state hash here " +
        HashText(mine) + ", there " + HashText(theirs->second) +
        "; the state dump is kept beside the replay and the match goes on.");
    turnDiverged_.Raise(turn, mine, theirs->second);
}

// Gives the host's own command a fresh reader and the same checks as one from the client. An id
// without a handler is ignored.
void MatchMessages::OnHostOwnCommand(std::uint32_t callId, std::span<const std::uint8_t> payload) {
    const auto it = handlers_.find(callId);
    if (it == handlers_.end()) {
        return;
    }
    NetworkReader reader(payload);
    it->second(reader);
}

// Only sends; the board does not change here, not even on the host. The aim is applied when
// RpcTrigger arrives, and nothing is sent once the identity is gone.
void MatchMessages::SendTrigger(std::uint8_t abilityId, std::uint8_t targetTransformId) {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(role_ == MatchRole::Host ? calls::RpcTrigger : calls::CmdTrigger,
                       Ids(abilityId, targetTransformId));
    }
}

void MatchMessages::SendCancelAction(std::uint8_t unitId) {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(role_ == MatchRole::Host ? calls::RpcCancelAction : calls::CmdCancelAction,
                       Id(unitId));
    }
}

void MatchMessages::SendPlayOutTurn(UnitTeam team) {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(role_ == MatchRole::Host ? calls::RpcPlayOutTurn : calls::CmdPlayOutTurn,
                       TeamPayload(team));
    }
}

// The turn number is simply the count of hashes so far, so each peer must call this once per
// play-out or its later turns would be compared with the wrong ones. The hash is taken before the
// sync call is sent, so it shows the state this device reached by itself. Without a board no turn
// is counted, but the sync still goes out.
void MatchMessages::SendSyncHealth() {
    StateManager* match = match_.Get();
    if (match != nullptr && match->Board() != nullptr) {
        const std::uint64_t hash = MatchStateHash(*match->Board(), *match);
        hashes_.push_back(hash);
        const int turn = static_cast<int>(hashes_.size());
        turnHashed_.Raise(turn, hash);
        if (layer_ != nullptr) {
            layer_->SendTurnHash(static_cast<std::uint32_t>(turn), hash);
        }
        CompareTurn(turn);
    }
    engine::net::NetworkIdentity* identity = identity_.Get();
    if (identity == nullptr) {
        return;
    }
    if (role_ == MatchRole::Host) {
        NetworkWriter writer;
        writer.WriteBool(false);
        identity->Send(calls::RpcSyncHealth, writer);
    } else {
        identity->Send(calls::CmdSyncHealth);
    }
}

// Has no Cmd counterpart and does not test the role, so it is for the host to call; the same holds
// for SendBegin and SendInit.
void MatchMessages::SendWakeUp() {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(calls::RpcWakeUp);
    }
}

void MatchMessages::SendBegin() {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(calls::RpcBegin);
    }
}

void MatchMessages::SendPlayerData(const std::string& name, std::int32_t elo) {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(
            role_ == MatchRole::Host ? calls::RpcSendPlayerData : calls::CmdSendPlayerData,
            PlayerPayload(name, elo));
    }
}

// The names are not checked on this side. The receiver's ReadNames does that, and a name it
// refuses ends the match.
void MatchMessages::SendUnitsData(const UnitNames& names) {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(role_ == MatchRole::Host ? calls::RpcSendUnitsData : calls::CmdSendUnitsData,
                       NamesPayload(names));
    }
}

// The seed is packed, to pair with ReadPackedInt32 in the RpcInit handler.
void MatchMessages::SendInit(std::int32_t seed) {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        NetworkWriter writer;
        writer.WritePackedInt32(seed);
        identity->Send(calls::RpcInit, writer);
    }
}

// From the client the host accepts just one combination, Yellow winning by Surrender; another one
// is treated as a bad call and ends the match by Disconnect.
void MatchMessages::SendEndMatch(UnitTeam victor, StateManager::WinCondition winCondition) {
    if (engine::net::NetworkIdentity* identity = identity_.Get()) {
        identity->Send(role_ == MatchRole::Host ? calls::RpcEndMatch : calls::CmdEndMatch,
                       EndPayload(victor, winCondition));
    }
}

}  // namespace game
