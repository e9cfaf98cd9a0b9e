#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/net/Protocol.h"
#include "game/online/MatchMessages.h"
#include "game/online/OnlineState.h"

namespace engine::net {
class NetworkLayer;
}

namespace game {

class BoardFlow;
class GameBoard;
class OfflineMatch;
class StateManager;

// The board controller's online side, on the board object beside GameBoard
// and BoardFlow: the network manager (the layer's notifications, accepting an
// opponent, the start of a match, time-outs, losing the connection, quitting
// and the background) and the matchmaker of the battle button.
class OnlinePlay : public engine::Component, public IOnlineSession {
  public:
    static constexpr const char* kPlayerType = "StateManager";
    static constexpr const char* kAcceptQuestion = "Opponent found! Accept?";
    static constexpr double AcceptTimeOut = 10.0;
    static constexpr double JoiningTimeOut = 12.0;
    static constexpr double ServerReadyDelay = 3.0;
    static constexpr double BackgroundWindow = 1.0;
    // Matchmaker.
    static constexpr double TimeDelay = 5.0;
    static constexpr double ConnectingTimeOutSeconds = 6.0;
    static constexpr std::uint32_t kListPageSize = 250;
    static constexpr std::uint32_t kMatchSize = 2;

    // Wires the board flow's battle button and exits to online play; without
    // a network layer in the Runtime the flow stays offline.
    void Attach(BoardFlow& flow);
    static OnlinePlay* Find(engine::Runtime& rt);

    // Matchmaker: the battle button once the flow let it through. Answers
    // whether it took the press (false: play offline).
    bool PlayOnline();
    void OnMatchList(bool success, const std::string& extendedInfo,
                     const std::vector<engine::net::MatchEntry>& matchList);
    void ConnectingTimeOut();
    // The name this device lists or looks for.
    std::string ExpectedMatchName() const;

    // Notifications of the layer.
    void ServerConnected(int connectionId);
    void ClientConnected(int connectionId);
    void PlayerRequested(int connectionId, std::int16_t playerControllerId);
    void ServerDisconnected(int connectionId);
    void ClientDisconnected(int connectionId);
    void RelayDropped(bool success, const std::string& extendedInfo);
    // An error of the layer or of the match messages: a broken connection.
    void NetworkError(const std::string& text);
    void AppQuitting();
    void AppPaused(bool pause);

    // Operations.
    void StartBegin();
    void HideMatch();
    // The waiting match's notice goes: no opponent can come any more.
    void StopWaiting();
    void OnServerAdd();
    void ServerReady();
    void Begin();
    void Disconnect();
    void ExitNetworkedMatch();
    // The local player gives up: through the host, like every input.
    void Surrender();

    // IOnlineSession.
    void OnBegin() override { Begin(); }
    void OnPlayerData(const std::string& name, std::int32_t elo) override;
    void OnUnitsData(const UnitNames& names) override;
    void OnInit(std::int32_t seed) override;
    // A rule of the start broken by the other side, told in the log as the
    // match messages tell theirs.
    void Refuse(const std::string& why);
    void OnBadCall(const std::string& why) override;

    bool IsServer() const { return isServer; }
    bool ServerAddedPlayer() const { return serverAddedPlayer; }
    bool BackgroundedRecently() const { return backgroundedRecently; }
    bool Started() const { return started_; }
    StateManager* Match() const;
    MatchMessages* Messages() const { return messages_.Get(); }
    engine::net::NetworkLayer* Layer() const { return layer_; }
    const std::vector<engine::net::MatchEntry>& LastMatchList() const { return matchList_; }
    // Raised once the match has started on this device.
    engine::Event<>& MatchStarted() { return matchStarted_; }

  protected:
    void OnDestroy() override;

  private:
    bool InOnlineMatch() const;
    bool Ended() const;
    void StopNetworking();
    // Every connection cut, and the server or client stopped.
    void ShutDown();
    void TryStart();
    void StartJoiningTimer();
    UnitNames OwnUnitNames() const;

    BoardFlow* flow_ = nullptr;
    GameBoard* board_ = nullptr;
    engine::net::NetworkLayer* layer_ = nullptr;
    std::vector<engine::ScopedSubscription> tokens_;

    bool isServer = false;
    int ServerConnection = -1;
    int serverAddConnection = -1;
    std::int16_t serverAddPlayerId = 0;
    bool serverAddedPlayer = false;
    bool backgroundedRecently = false;

    // Matchmaker.
    bool initiated = false;
    double timePressed = 0.0;
    std::vector<engine::net::MatchEntry> matchList_;

    engine::Ref<MatchMessages> messages_;
    std::optional<std::int32_t> seed_;
    bool armiesReady_ = false;
    // The other side names itself once, before the start; its rating is what
    // the end of the match is scored against.
    bool playerDataTaken_ = false;
    bool started_ = false;
    engine::Event<> matchStarted_;
};

}  // namespace game
