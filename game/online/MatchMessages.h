#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "game/turn/MatchHooks.h"
#include "game/turn/StateManager.h"

namespace engine::net {
class NetworkIdentity;
class NetworkLayer;
class NetworkReader;
}  // namespace engine::net

namespace game {

class BoardRegistry;
class GameBoard;

// The call ids of the match messages. Peers of other builds look these up, so
// they never change.
namespace calls {
inline constexpr std::uint32_t RpcBegin = 0x4C901CB7;
inline constexpr std::uint32_t RpcSendPlayerData = 0xC7959385;
inline constexpr std::uint32_t RpcSendUnitsData = 0x000C6B1F;
inline constexpr std::uint32_t RpcInit = 0x3C4A0742;
inline constexpr std::uint32_t RpcTrigger = 0x37762E46;
inline constexpr std::uint32_t RpcCancelAction = 0x5BA0A582;
inline constexpr std::uint32_t RpcPlayOutTurn = 0xDCEBF8A5;
inline constexpr std::uint32_t RpcSyncHealth = 0x3A491D89;
inline constexpr std::uint32_t RpcWakeUp = 0x6912A111;
inline constexpr std::uint32_t RpcEndMatch = 0xC38BEADC;
inline constexpr std::uint32_t CmdSendPlayerData = 0x1C95DE2F;
inline constexpr std::uint32_t CmdSendUnitsData = 0x65E32335;
inline constexpr std::uint32_t CmdTrigger = 0x92662EDC;
inline constexpr std::uint32_t CmdCancelAction = 0x56A792AC;
inline constexpr std::uint32_t CmdPlayOutTurn = 0x481DBE3B;
inline constexpr std::uint32_t CmdSyncHealth = 0xB99D4D33;
inline constexpr std::uint32_t CmdEndMatch = 0xC69BFD06;
}  // namespace calls

using UnitNames = std::array<std::string, 6>;

// What the match messages hand to the connection handling of the device.
class IOnlineSession {
  public:
    virtual ~IOnlineSession() = default;
    // The client: the host accepted; become Purple and build the grid.
    virtual void OnBegin() = 0;
    // The other side's name and rating, for the opponent panel. The client
    // answers with its own.
    virtual void OnPlayerData(const std::string& name, std::int32_t elo) = 0;
    // The other side's army slots 1 to 6, already checked against the
    // collection.
    virtual void OnUnitsData(const UnitNames& names) = 0;
    // The start of the match on every peer.
    virtual void OnInit(std::int32_t seed) = 0;
    // A call broke the rules of the messages: the match ends by Disconnect.
    virtual void OnBadCall(const std::string& why) = 0;
};

// A hash of everything both peers must agree on after a play-out: units'
// health, cells, cooldowns and status effects, the cells still on the board
// and the match random stream.
std::uint64_t MatchStateHash(GameBoard& board, const StateManager& match);

// Why an aim could not have come from the acting side's own board (its unit
// fallen, the ability cooling down, the unit already acting this turn, the
// cell out of the ability's reach), or empty for a fair aim.
std::string AimFault(const BoardRegistry& registry, const StateManager& match,
                     std::uint8_t abilityId, std::uint8_t targetTransformId);
std::string HashText(std::uint64_t hash);

// The match messages of the networked match object: it registers the calls
// on the object's identity, sends them for the match and checks and applies
// what arrives. It sits on the player object beside StateManager.
class MatchMessages : public engine::Component, public IMatchNetwork {
  public:
    // Longest unit name a peer may send; no content name comes near it.
    static constexpr std::size_t kMaxUnitNameBytes = 64;
    // More calls than this within one second of game time is a flood; a
    // player planning by hand makes a handful.
    static constexpr int kMaxCallsPerSecond = 120;

    void Bind(engine::net::NetworkLayer& layer, engine::net::NetworkIdentity& identity,
              StateManager& match, IOnlineSession& session, MatchRole role);
    StateManager* Match() const { return match_.Get(); }
    engine::net::NetworkIdentity* Identity() const { return identity_.Get(); }

    // IMatchNetwork: the host sends the Rpc at once, the client the Cmd.
    MatchRole Role() const override { return role_; }
    void SendTrigger(std::uint8_t abilityId, std::uint8_t targetTransformId) override;
    void SendCancelAction(std::uint8_t unitId) override;
    void SendPlayOutTurn(UnitTeam team) override;
    void SendSyncHealth() override;
    void SendWakeUp() override;

    // The start calls of the host, and the answers of the client.
    void SendBegin();
    void SendPlayerData(const std::string& name, std::int32_t elo);
    void SendUnitsData(const UnitNames& names);
    void SendInit(std::int32_t seed);
    void SendEndMatch(UnitTeam victor, StateManager::WinCondition winCondition);

    // The hash of each play-out so far, first turn first.
    const std::vector<std::uint64_t>& TurnHashes() const { return hashes_; }
    engine::Event<int, std::uint64_t>& TurnHashed() { return turnHashed_; }
    // A turn whose hash here differs from the other peer's: turn, this
    // device's hash, the other's. Raised for the first such turn only, when
    // both hashes are known: the turns after it differ as a consequence.
    engine::Event<int, std::uint64_t, std::uint64_t>& TurnDiverged() { return turnDiverged_; }
    // The other peer's hash of each turn it has told.
    const std::map<int, std::uint64_t>& TheirHashes() const { return theirHashes_; }

    // Calls that came while this side was still playing out the last turn,
    // waiting for its planning to open, with whatever the host sent after them.
    std::size_t DeferredInputs() const { return deferred_.size(); }

  protected:
    void Update() override;
    void OnDestroy() override;

  private:
    void Register();
    // Applies a call of the host's stream now, or after the calls already
    // waiting, keeping the host's order either way. A planning input also
    // waits for planning to open here.
    void ApplyInput(std::function<void()> input, bool needsPlanning = true);
    bool PlanningOpen() const;
    // True (and logged) for a planning input that reached its place in the
    // host's order while that turn was already being played out.
    bool Stale();
    // Counts one arrival; false (and the match ended) past the flood limit.
    bool Admit(std::string_view name);
    void Bad(const std::string& why);
    bool ValidId(std::string_view call, std::uint32_t value, std::size_t count,
                 std::string_view what);
    bool ReadTeam(std::string_view call, engine::net::NetworkReader& reader, UnitTeam& team,
                  std::string_view field);
    bool ReadNames(std::string_view call, engine::net::NetworkReader& reader, UnitNames& names);
    void OnHostOwnCommand(std::uint32_t callId, std::span<const std::uint8_t> payload);
    BoardRegistry* Registry() const;
    // Compares a turn's two hashes once both have come.
    void CompareTurn(int turn);

    engine::net::NetworkLayer* layer_ = nullptr;
    engine::Ref<engine::net::NetworkIdentity> identity_;
    engine::Ref<StateManager> match_;
    IOnlineSession* session_ = nullptr;
    MatchRole role_ = MatchRole::Offline;
    bool broken_ = false;
    std::deque<double> arrivals_;
    struct Deferred {
        bool needsPlanning = true;
        std::function<void()> apply;
    };
    std::deque<Deferred> deferred_;
    std::vector<std::uint64_t> hashes_;
    engine::Event<int, std::uint64_t> turnHashed_;
    engine::Event<int, std::uint64_t, std::uint64_t> turnDiverged_;
    std::map<int, std::uint64_t> theirHashes_;
    bool diverged_ = false;
    engine::ScopedSubscription theirHashSubscription_;
    std::map<std::uint32_t, std::function<void(engine::net::NetworkReader&)>> handlers_;
};

}  // namespace game
