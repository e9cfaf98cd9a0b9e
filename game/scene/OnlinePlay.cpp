/*
 * Carries an online match from the matchmaker to its end, reacting to events of the network layer.
 * A press lists matches and either joins one with the expected name or creates it, in which case
 * the host plays the computer until it accepts an opponent. Host and client then exchange player
 * data and armies, and play begins once both the armies and the host's seed are there. The host is
 * Yellow and the client Purple throughout. The shared JoiningMatch flag tells a set-up that broke
 * off from a match that was lost, and named delayed calls bound each wait.
 */
#include "game/scene/OnlinePlay.h"

#include "engine/core/Renderers.h"
#include "engine/net/NetworkIdentity.h"
#include "engine/net/NetworkLayer.h"
#include "engine/ui/CanvasGroup.h"
#include "game/board/ArmySetup.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/online/Elo.h"
#include "game/online/MatchName.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/InputHandler.h"
#include "game/turn/StateManager.h"
#include "game/units/Unit.h"

namespace game {

namespace {

using State = GameBoard::GameState;

// Empty references are skipped, so a scene may lack some of these displays.
void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (engine::SceneObject* o = object.Get()) {
        o->SetActive(shown);
    }
}

// Displays inside the match root are hidden with it in the menu; what counts
// is whether they were asked to show.
bool Asked(const engine::Ref<engine::SceneObject>& object) {
    const engine::SceneObject* o = object.Get();
    return o != nullptr && o->ActiveSelf();
}

}  // namespace

OnlinePlay* OnlinePlay::Find(engine::Runtime& rt) {
    GameBoard* board = GameBoard::Find(rt);
    return board != nullptr ? board->Object().GetComponent<OnlinePlay>() : nullptr;
}

// Without a network layer nothing is hooked up: the flow keeps its own callbacks and PlayOnline
// returns false.
void OnlinePlay::Attach(BoardFlow& flow) {
    flow_ = &flow;
    board_ = &flow.Board();
    layer_ = engine::net::NetworkLayer::Find(GetRuntime());
    if (layer_ == nullptr) {
        return;
    }
    engine::net::NetworkLayer& layer = *layer_;
    auto self = SelfRef<OnlinePlay>();
    // Runs whenever the layer makes a player object of this type. Binding the messages here is
    // what fills messages_, and through it Match(), so code that adds a player can check messages_
    // to see whether the set-up worked. The component is held by a checked reference because the
    // layer keeps this function.
    layer.RegisterPlayerType(kPlayerType, [self, &layer](engine::SceneObject& object) {
        StateManager::BuildTemplate(object);
        auto* identity = object.GetComponent<engine::net::NetworkIdentity>();
        auto* match = object.GetComponent<StateManager>();
        auto& messages = object.AddComponent<MatchMessages>();
        OnlinePlay* online = self.Get();
        if (online == nullptr || identity == nullptr || match == nullptr) {
            return;
        }
        messages.Bind(layer, *identity, *match, *online,
                      layer.IsHost() ? MatchRole::Host : MatchRole::Client);
        online->messages_ = messages.SelfRef<MatchMessages>();
    });
    // These handlers capture this directly, so their tokens must be dropped with the component;
    // OnDestroy does that first.
    tokens_.emplace_back(layer.ServerConnected().Subscribe([this](int c) { ServerConnected(c); }));
    tokens_.emplace_back(layer.ClientConnected().Subscribe([this](int c) { ClientConnected(c); }));
    tokens_.emplace_back(layer.PlayerRequested().Subscribe(
        [this](int c, std::int16_t p) { PlayerRequested(c, p); }));
    tokens_.emplace_back(
        layer.ServerDisconnected().Subscribe([this](int c) { ServerDisconnected(c); }));
    tokens_.emplace_back(
        layer.ClientDisconnected().Subscribe([this](int c) { ClientDisconnected(c); }));
    tokens_.emplace_back(layer.RelayDropped().Subscribe(
        [this](bool ok, const std::string& info) { RelayDropped(ok, info); }));
    tokens_.emplace_back(
        layer.NetworkError().Subscribe([this](const std::string& text) { NetworkError(text); }));

    // The surrender and leave hooks return false when there is nothing online to act on, which
    // leaves the press to the flow. Leaving also applies to a host that is still waiting, while
    // surrender needs a running online match.
    flow.matchmake = [this] { return PlayOnline(); };
    flow.surrenderOnline = [this] {
        if (!InOnlineMatch()) {
            return false;
        }
        Surrender();
        return true;
    };
    flow.leaveOnline = [this] {
        if (layer_ == nullptr || !(layer_->IsServer() || layer_->IsClient())) {
            return false;
        }
        ExitNetworkedMatch();
        return true;
    };
    Elo::Of(GetRuntime()).isPrivateMatch = [rt = &GetRuntime()] {
        return OnlineState::Of(*rt).IsToggled;
    };
}

void OnlinePlay::OnDestroy() {
    // Unsubscribing comes first, so that stopping the network below does not call back into a
    // component being destroyed. The layer is looked up again because the stored pointer is only
    // good while the runtime still has that same layer.
    tokens_.clear();
    if (layer_ != nullptr && engine::net::NetworkLayer::Find(GetRuntime()) == layer_) {
        // Every reload returns to the menu: what was online ends with the board.
        StopNetworking();
        layer_->StopMatchMaker();
        layer_->RegisterPlayerType(kPlayerType, {});
    }
}

// Null until the layer has made the player object, and again once that object is gone, so callers
// check it each time.
StateManager* OnlinePlay::Match() const {
    MatchMessages* messages = messages_.Get();
    return messages != nullptr ? messages->Match() : nullptr;
}

// False while the host waits against the computer, during the set-up and after the end: only the
// PlayOnline state counts.
bool OnlinePlay::InOnlineMatch() const {
    return board_ != nullptr && board_->CurrentGameState == State::PlayOnline;
}

bool OnlinePlay::Ended() const {
    return board_ != nullptr && board_->CurrentGameState == State::MatchEnd;
}

void OnlinePlay::StopNetworking() {
    if (layer_ == nullptr) {
        return;
    }
    // Host is tested first, so a host is stopped as a host even if the layer also reports it as a
    // client.
    if (layer_->IsHost()) {
        layer_->StopHost();
    } else if (layer_->IsClient()) {
        layer_->StopClient();
    }
}

// Firmer than StopNetworking: a host first drops each remote connection. The ids are copied out
// beforehand because disconnecting may change the list being walked.
void OnlinePlay::ShutDown() {
    if (layer_ == nullptr) {
        return;
    }
    if (layer_->IsHost()) {
        std::vector<int> remote;
        for (const engine::net::NetworkConnection& connection : layer_->Connections()) {
            if (!connection.isLocal) {
                remote.push_back(connection.connectionId);
            }
        }
        for (const int id : remote) {
            layer_->DisconnectConnection(id);
        }
    }
    StopNetworking();
}

// ---------------------------------------------------------------- matchmaker

std::string OnlinePlay::ExpectedMatchName() const {
    const OnlineState& state = OnlineState::Of(const_cast<OnlinePlay*>(this)->GetRuntime());
    // Creating and searching both use this name, so two players meet only if they derive the same
    // one; for a private match that depends on the password.
    return state.IsToggled ? PrivateMatchName(state.Password) : PublicMatchName();
}

// Returns false only when there is no layer or flow to play with. True means the press was dealt
// with, even if it started nothing new.
bool OnlinePlay::PlayOnline() {
    if (layer_ == nullptr || flow_ == nullptr) {
        return false;
    }
    // A match made or joined already, or a press too soon after the last:
    // taken, and nothing more happens.
    if (layer_->CurrentMatchId() != 0) {
        return true;
    }
    const double now = GetRuntime().Time().Time();
    // The initiated flag lets the first press through, since timePressed means nothing until a
    // press has set it.
    if (initiated && now - timePressed < TimeDelay) {
        return true;
    }
    timePressed = now;
    initiated = true;
    SetShown(flow_->Objects().menu.connectingIndicator, true);
    SetShown(flow_->Objects().match.overlay, true);
    // An answer does not cancel this call. When it fires, it acts only if the connecting indicator
    // is still asked to show.
    CallLater("ConnectingTimeOut", ConnectingTimeOutSeconds, [this] { ConnectingTimeOut(); });

    layer_->StartMatchMaker();
    engine::net::ListRequestMessage request;
    request.page = 0;
    request.pageSize = kListPageSize;
    // The relay shows a private match only to a request naming it exactly.
    request.nameFilter =
        OnlineState::Of(GetRuntime()).IsToggled ? ExpectedMatchName() : std::string();
    // A public search sends an empty filter, so it is the name comparison in OnMatchList that
    // picks out the right entry.
    request.includePrivate = true;
    request.elo = 0;
    request.domain = 0;
    auto self = SelfRef<OnlinePlay>();
    layer_->ListMatches(request, [self](bool ok, const std::string& info, const auto& matches) {
        if (OnlinePlay* online = self.Get()) {
            online->OnMatchList(ok, info, matches);
        }
    });
    return true;
}

void OnlinePlay::ConnectingTimeOut() {
    if (flow_ != nullptr && Asked(flow_->Objects().menu.connectingIndicator)) {
        GetRuntime().Logger().Warning("No answer from the matchmaker within 6 s.");
        Disconnect();
    }
}

void OnlinePlay::OnMatchList(bool success, const std::string& extendedInfo,
                             const std::vector<engine::net::MatchEntry>& matchList) {
    // An answer that arrives after the player has left the main menu is dropped, so it cannot
    // start a second match over the current one.
    if (board_ == nullptr || board_->CurrentGameState != State::MainMenu || layer_ == nullptr) {
        return;
    }
    // A failed list leaves the connecting indicator up, and ConnectingTimeOut then finds it and
    // returns to the menu.
    if (!success) {
        GetRuntime().Logger().Warning("The match list could not be read: " + extendedInfo);
        return;
    }
    matchList_ = matchList;
    const std::string expected = ExpectedMatchName();
    OnlineState& state = OnlineState::Of(GetRuntime());
    auto self = SelfRef<OnlinePlay>();
    // The first entry with exactly the expected name is joined and the rest are ignored. Only when
    // none fits does the code go on to create a match.
    for (const engine::net::MatchEntry& entry : matchList) {
        if (entry.name != expected) {
            continue;
        }
        // Set before the request, so a connection lost while joining is treated as a failed join
        // and not as the end of a match.
        state.JoiningMatch = true;
        // The name goes with the id: a private match lets in only its own name.
        layer_->JoinMatch(
            {entry.networkId, 0, 0, entry.name},
            [self](bool ok, const std::string& info, std::uint32_t) {
                OnlinePlay* online = self.Get();
                if (online == nullptr || ok) {
                    return;
                }
                online->GetRuntime().Logger().Warning("Could not join the match: " + info);
                OnlineState::Of(online->GetRuntime()).JoiningMatch = false;
                online->Disconnect();
            });
        return;
    }
    engine::net::CreateRequestMessage create;
    create.name = expected;
    create.size = kMatchSize;
    create.listed = true;
    create.isPrivate = state.IsToggled;
    create.elo = Elo::Of(GetRuntime()).MyElo();
    create.domain = 0;
    layer_->CreateMatch(create, [self](bool ok, const std::string& info, std::uint32_t) {
        if (OnlinePlay* online = self.Get(); online != nullptr && !ok) {
            // The waiting match goes on against the computer alone, and no
            // longer says it waits for anyone.
            online->GetRuntime().Logger().Warning("Could not create a match: " + info);
            online->StopWaiting();
        }
    });
    // The waiting match: the computer until an opponent is accepted.
    flow_->StartOffline(false);
}

// ---------------------------------------------------------------- notifications

void OnlinePlay::ServerConnected(int connectionId) {
    // Only the first connection is kept, as the one whose players ExitNetworkedMatch removes.
    // Later ones, such as the opponent's, stop here and leave the host's team alone.
    if (isServer) {
        return;
    }
    isServer = true;
    board_->Side().MyTeam = UnitTeam::Yellow;
    ServerConnection = connectionId;
}

void OnlinePlay::ClientConnected(int) {
    // The host shows its joining display from StartBegin instead, after it has accepted an
    // opponent.
    if (layer_ == nullptr || layer_->IsHost()) {
        return;
    }
    // The layer marks the client ready and asks for its player itself.
    SetShown(flow_->Objects().match.connectingDisplay, true);
    SetShown(flow_->Objects().menu.connectingIndicator, false);
    StartJoiningTimer();
}

// Each call replaces the pending one, so every step of the joining process gets a full wait of its
// own. TryStart cancels it, and the check of started_ covers a call that still gets through.
void OnlinePlay::StartJoiningTimer() {
    CancelCalls("JoiningTimeOut");
    CallLater("JoiningTimeOut", JoiningTimeOut, [this] {
        if (Asked(flow_->Objects().match.connectingDisplay) && !started_) {
            GetRuntime().Logger().Warning(layer_ != nullptr && layer_->IsHost()
                                              ? "No start from the opponent within 12 s."
                                              : "No match from the host within 12 s.");
            Disconnect();
        }
    });
}

void OnlinePlay::PlayerRequested(int connectionId, std::int16_t playerControllerId) {
    // Goes on only with exactly two connections, the host's own and one opponent's, and only until
    // an opponent's player has been added.
    if (layer_ == nullptr || layer_->Connections().size() != 2 || serverAddedPlayer) {
        return;
    }
    OnlineState& state = OnlineState::Of(GetRuntime());
    // With a join already under way the request is answered at once, without putting the question
    // to the player again.
    if (state.JoiningMatch) {
        layer_->AddPlayerForConnection(connectionId, playerControllerId, kPlayerType);
        return;
    }
    // The flag marks an opponent as pending, and the two ids are kept because the player is added
    // only on acceptance, in OnServerAdd.
    state.JoiningMatch = true;
    serverAddConnection = connectionId;
    serverAddPlayerId = playerControllerId;
    ConfirmationPrompt* prompt = flow_->Objects().menu.confirmationPrompt.Get();
    if (prompt == nullptr) {
        StartBegin();
        return;
    }
    prompt->Activate(
        kAcceptQuestion, "", [this] { StartBegin(); }, [this] { HideMatch(); });
    auto promptRef = prompt->SelfRef<ConfirmationPrompt>();
    // An unanswered question is cancelled for the player. Accepting, refusing and losing the
    // opponent each cancel this call, so it cannot close a later prompt.
    CallLater("AcceptTimeOut", AcceptTimeOut, [promptRef] {
        if (ConfirmationPrompt* p = promptRef.Get(); p != nullptr && p->Shown()) {
            p->Cancel();
        }
    });
}

// What a lost opponent means depends on the stage. With a join pending, the question is withdrawn,
// and the scene reloads only if the waiting match was already cleared. In or after a match the
// disconnect goes to EndMatch. Otherwise the flow leaves on the next frame.
void OnlinePlay::ServerDisconnected(int) {
    OnlineState& state = OnlineState::Of(GetRuntime());
    if (InOnlineMatch() || Ended() || state.JoiningMatch) {
        const bool joining = state.JoiningMatch;
        state.JoiningMatch = false;
        if (!joining) {
            if (StateManager* match = Match()) {
                // The host is Yellow and normally wins when the opponent drops. If this app was in
                // the background a moment ago, the break is laid to this side and Purple wins.
                match->EndMatch(backgroundedRecently ? UnitTeam::Purple : UnitTeam::Yellow,
                                StateManager::WinCondition::Disconnect);
            }
            return;
        }
        CancelCalls("AcceptTimeOut");
        if (ConfirmationPrompt* prompt = flow_->Objects().menu.confirmationPrompt.Get();
            prompt != nullptr && prompt->Shown()) {
            prompt->ClearAction();
        }
        // Accepted but gone before the start: the waiting match is already
        // cleared away, so there is nothing left to play here.
        if (serverAddedPlayer) {
            Disconnect();
        }
        return;
    }
    flow_->ExitNextFrame();
}

// The client's mirror of ServerDisconnected, with Purple as its own side. A join that breaks off
// only clears the flag here; the joining timer, if running, brings the player back to the menu.
void OnlinePlay::ClientDisconnected(int) {
    OnlineState& state = OnlineState::Of(GetRuntime());
    if (!InOnlineMatch() && !Ended() && !state.JoiningMatch) {
        flow_->Exit(true);
        return;
    }
    const bool joining = state.JoiningMatch;
    state.JoiningMatch = false;
    if (!joining) {
        if (StateManager* match = Match()) {
            match->EndMatch(backgroundedRecently ? UnitTeam::Yellow : UnitTeam::Purple,
                            StateManager::WinCondition::Disconnect);
        }
    }
}

void OnlinePlay::RelayDropped(bool, const std::string&) {
    OnlineState::Of(GetRuntime()).JoiningMatch = false;
    SetShown(flow_->Objects().match.overlay, false);
    SetShown(flow_->Objects().menu.connectingIndicator, false);
    // A finished match keeps its end screen; at any other stage losing the relay reloads the
    // scene.
    if (!Ended()) {
        Disconnect();
    }
}

// Three stages, tested in this order: a running match is lost by this side, a match being set up
// is abandoned, and a host still waiting merely goes offline. Errors that arrive once networking
// has stopped are ignored, so one failure is not handled twice.
void OnlinePlay::NetworkError(const std::string& text) {
    if (layer_ == nullptr || !(layer_->IsServer() || layer_->IsClient())) {
        return;
    }
    GetRuntime().Logger().Warning("Online play ends on the error: " + text);
    if (InOnlineMatch()) {
        if (StateManager* match = Match()) {
            const UnitTeam mine = board_->Side().MyTeam;
            match->EndMatch(mine == UnitTeam::Yellow ? UnitTeam::Purple : UnitTeam::Yellow,
                            StateManager::WinCondition::Disconnect);
        }
        ShutDown();
        return;
    }
    if (serverAddedPlayer || messages_.Get() != nullptr) {
        // A match was being set up: nothing of it can go on.
        Disconnect();
        return;
    }
    // A host still waiting keeps its match against the computer.
    OnlineState::Of(GetRuntime()).JoiningMatch = false;
    if (ConfirmationPrompt* prompt = flow_->Objects().menu.confirmationPrompt.Get();
        prompt != nullptr && prompt->Shown()) {
        prompt->ClearAction();
    }
    StopNetworking();
}

void OnlinePlay::Refuse(const std::string& why) {
    GetRuntime().Logger().Error("Match message refused: " + why +
                                "; the match ends by Disconnect.");
    OnBadCall(why);
}

// Before the match runs there is no one to award it to, so the bad message is handled as a network
// error, which abandons the set-up.
void OnlinePlay::OnBadCall(const std::string& why) {
    if (!InOnlineMatch()) {
        NetworkError("Match message refused: " + why);
        return;
    }
    // The peer broke the rules of the messages: it loses, not this side.
    if (StateManager* match = Match()) {
        match->EndMatch(board_->Side().MyTeam, StateManager::WinCondition::Disconnect);
    }
    ShutDown();
}

// Quitting during an online match is rated as a loss, hence the false. Missing panels fall back to
// the player's own stored rating and to the default one for the opponent.
void OnlinePlay::AppQuitting() {
    if (InOnlineMatch()) {
        const MatchScreens& screens = flow_->Objects().match;
        const PlayerPanel* local = screens.localPanel.Get();
        const PlayerPanel* other = screens.opponentPanel.Get();
        Elo::Of(GetRuntime())
            .CalculateElo(local != nullptr ? local->MyElo() : Elo::Of(GetRuntime()).MyElo(),
                          other != nullptr ? other->MyElo() : Elo::DefaultElo, false);
    }
    if (layer_ == nullptr) {
        return;
    }
    // Unlisted before stopping, so that nobody is offered a match whose host has quit.
    if (layer_->CurrentMatchId() != 0) {
        layer_->SetMatchListed(layer_->CurrentMatchId(), false, {});
    }
    StopNetworking();
}

// The flag outlasts the pause by BackgroundWindow, because a connection lost in the background may
// be noticed only after resuming. Pausing again cancels the pending clear, which would otherwise
// reset the flag while the app is still away.
void OnlinePlay::AppPaused(bool pause) {
    if (pause) {
        CancelCalls("ClearBackground");
        backgroundedRecently = true;
        return;
    }
    CallLater("ClearBackground", BackgroundWindow, [this] { backgroundedRecently = false; });
    if (flow_ != nullptr) {
        flow_->SignInAfterResume();
    }
}

// ---------------------------------------------------------------- operations

void OnlinePlay::StartBegin() {
    CancelCalls("AcceptTimeOut");
    // Must precede SendBegin, since adding the opponent's player is what creates the message
    // object.
    OnServerAdd();
    if (MatchMessages* messages = messages_.Get()) {
        messages->SendBegin();
    }
    SetShown(flow_->Objects().match.connectingDisplay, true);
    // The delay gives the client time to act on the begin message and create its grid before the
    // data and armies are sent.
    CallLater("ServerReady", ServerReadyDelay, [this] { ServerReady(); });
    // The waiting match is gone: a client that never answers the start calls
    // must not leave the host on the joining display for good.
    StartJoiningTimer();
}

// The answer for a refused or timed-out question: the match is unlisted and the opponent dropped,
// while the game against the computer stays on the board.
void OnlinePlay::HideMatch() {
    CancelCalls("AcceptTimeOut");
    if (layer_ == nullptr) {
        return;
    }
    if (layer_->CurrentMatchId() != 0) {
        layer_->SetMatchListed(layer_->CurrentMatchId(), false, {});
    }
    // A negative id means no opponent has asked yet.
    if (serverAddConnection >= 0) {
        layer_->DisconnectConnection(serverAddConnection);
    }
    // Unlisted, the match can bring no one else: the computer match goes on
    // without the waiting notice.
    StopWaiting();
}

void OnlinePlay::StopWaiting() {
    if (flow_ != nullptr) {
        SetShown(flow_->Objects().menu.waitingPanel, false);
    }
}

void OnlinePlay::OnServerAdd() {
    if (layer_ == nullptr) {
        return;
    }
    // The computer match has to go first, and the new grid must stand before the armies arrive,
    // because BeginNetworked does not create one.
    flow_->ClearBoard();
    board_->CreateGrid();
    engine::net::NetworkIdentity* identity =
        layer_->AddPlayerForConnection(serverAddConnection, serverAddPlayerId, kPlayerType);
    if (identity == nullptr || messages_.Get() == nullptr) {
        GetRuntime().Logger().Warning("The opponent's player object could not be made.");
        Disconnect();
        return;
    }
    // From here on further player requests are ignored, and an opponent who leaves sends the host
    // back to the menu, there being no waiting match to return to.
    serverAddedPlayer = true;
    layer_->SetMatchListed(layer_->CurrentMatchId(), false, {});
}

void OnlinePlay::ServerReady() {
    // Looked up again because the delay has passed and the opponent may have gone meanwhile.
    MatchMessages* messages = messages_.Get();
    if (layer_ == nullptr || messages == nullptr || !layer_->IsHost()) {
        return;
    }
    layer_->ClientReady();
    layer_->AddPlayer(0);
    Elo& elo = Elo::Of(GetRuntime());
    // Names and ratings go first, then the armies, then the seed. The client answers the first two
    // with its own, so the host's start still has to wait for the client's army.
    messages->SendPlayerData(elo.MyName(), elo.MyElo());
    messages->SendUnitsData(OwnUnitNames());
    // The upper bound is the largest 32-bit signed value, so the cast loses nothing and the seed
    // is not negative.
    messages->SendInit(static_cast<std::int32_t>(GetRuntime().Rng().Range(0, 2147483647)));
}

void OnlinePlay::Begin() {
    // Only the client acts on this call; the host set its team and grid earlier, in
    // ServerConnected and OnServerAdd.
    if (layer_ == nullptr || layer_->IsHost()) {
        return;
    }
    board_->Side().MyTeam = UnitTeam::Purple;
    board_->CreateGrid();
    // The host has answered: the start calls follow its 3 s wait.
    StartJoiningTimer();
}

// Abandons everything by reloading the scene, so no half-built match has to be undone piece by
// piece.
void OnlinePlay::Disconnect() {
    StopNetworking();
    GetRuntime().LoadScene(BoardFlow::SceneName);
}

// Like Disconnect, but a host first removes the players on its own connection and takes the match
// off the list.
void OnlinePlay::ExitNetworkedMatch() {
    if (layer_ != nullptr && layer_->IsHost()) {
        layer_->DestroyPlayersForConnection(ServerConnection);
        if (layer_->CurrentMatchId() != 0) {
            layer_->SetMatchListed(layer_->CurrentMatchId(), false, {});
        }
    }
    StopNetworking();
    GetRuntime().LoadScene(BoardFlow::SceneName);
}

// Nothing ends locally here: the request names the other team as winner and goes out as a message.
void OnlinePlay::Surrender() {
    MatchMessages* messages = messages_.Get();
    if (messages == nullptr) {
        return;
    }
    // Applied on every peer when the host's RpcEndMatch comes back.
    if (board_->Side().MyTeam == UnitTeam::Yellow) {
        messages->SendEndMatch(UnitTeam::Purple, StateManager::WinCondition::Surrender);
    } else {
        messages->SendEndMatch(UnitTeam::Yellow, StateManager::WinCondition::Surrender);
    }
}

// ---------------------------------------------------------------- the start

UnitNames OnlinePlay::OwnUnitNames() const {
    UnitNames names;
    const ArmySlots slots = PlayableArmy(const_cast<OnlinePlay*>(this)->GetRuntime());
    // The position in the list is the army slot, so an empty slot is sent as an empty string
    // instead of being left out.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        names[i] = slots[i] != nullptr ? slots[i]->Name() : std::string();
    }
    return names;
}

void OnlinePlay::OnPlayerData(const std::string& name, std::int32_t elo) {
    if (playerDataTaken_) {
        Refuse("the player data was sent twice");
        return;
    }
    // The panel's own mark for an offline opponent: taken as a rating, it
    // would leave an online match unrated and paid like one against the computer.
    if (elo == PlayerPanel::NoRating) {
        Refuse("the player data carries the rating " + std::to_string(elo) +
               ", which marks an opponent without one");
        return;
    }
    // Set only after both checks have passed, so it marks data that was actually accepted.
    playerDataTaken_ = true;
    const MatchScreens& screens = flow_->Objects().match;
    const bool host = layer_ != nullptr && layer_->IsHost();
    if (!host) {
        SetPlayerPanels(screens, GetRuntime(), UnitTeam::Purple);
    }
    if (PlayerPanel* other = screens.opponentPanel.Get()) {
        other->SetNameText(Elo::DisplayName(name));
        other->SetRankText(elo);
    }
    // Only the client replies. A reply from the host would reach the client as a second set of
    // player data and be refused.
    if (!host) {
        if (MatchMessages* messages = messages_.Get()) {
            Elo& own = Elo::Of(GetRuntime());
            messages->SendPlayerData(own.MyName(), own.MyElo());
        }
    }
}

void OnlinePlay::OnUnitsData(const UnitNames& names) {
    StateManager* match = Match();
    if (match == nullptr) {
        return;
    }
    // A second army would build the scene's parts and units again on the same board, so it is
    // refused before anything is made.
    if (armiesReady_) {
        Refuse("the armies were sent twice");
        return;
    }
    const Collection& collection = Collection::Of(GetRuntime());
    ArmySlots theirs{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        theirs[i] = collection.FindUnit(names[i]);
    }
    const ArmySlots mine = PlayableArmy(GetRuntime());
    const bool host = layer_ != nullptr && layer_->IsHost();
    // Yellow always comes first: the host passes its own army there and the client passes the one
    // it received, so both boards are set up alike.
    OfflineMatch& scene = OfflineMatch::BeginNetworked(
        *board_, *match, host ? mine : theirs, host ? theirs : mine, &flow_->Objects().match);
    flow_->AdoptMatch(scene);
    // The hooks hold the runtime, not this component, and look up the rating and the private
    // setting afresh at each call.
    MatchHooks& hooks = match->Hooks();
    engine::Runtime* rt = &GetRuntime();
    hooks.privateMatchChosen = [rt] { return OnlineState::Of(*rt).IsToggled; };
    hooks.calculateElo = [rt](int localElo, int opponentElo, bool localWins) {
        Elo::Of(*rt).CalculateElo(localElo, opponentElo, localWins);
    };
    // The units are visible before the match has started, so the player's input stays off until
    // TryStart turns it on.
    scene.Input().SetInputEnabled(false);
    armiesReady_ = true;
    if (!host) {
        if (MatchMessages* messages = messages_.Get()) {
            messages->SendUnitsData(OwnUnitNames());
        }
    }
    TryStart();
}

void OnlinePlay::OnInit(std::int32_t seed) {
    // seed_ is tested for being present, not for its value, so a seed of 0 is accepted once and
    // still blocks a second one.
    if (seed_ || started_) {
        Refuse("RpcInit came twice");
        return;
    }
    seed_ = seed;
    TryStart();
}

void OnlinePlay::TryStart() {
    // Called after the armies and after the seed, in whichever order they come. The earlier call
    // returns without effect and the later one starts the match.
    StateManager* match = Match();
    OfflineMatch* scene = flow_->CurrentMatch();
    // The host's own RpcInit comes back before the client's army does: the
    // match starts on both sides with both armies on the board.
    if (started_ || !seed_ || !armiesReady_ || match == nullptr || scene == nullptr) {
        return;
    }
    started_ = true;
    const MatchScreens& screens = flow_->Objects().match;
    CancelCalls("JoiningTimeOut");
    SetShown(screens.connectingDisplay, false);
    SetShown(screens.overlay, false);
    scene->Input().SetInputEnabled(true);
    // From this state on, InOnlineMatch is true and a surrender or a broken rule is settled as a
    // match result.
    board_->EnterState(State::PlayOnline);
    SetShown(flow_->Objects().menu.waitingPanel, false);

    SetShown(screens.startTurnBanner, false);
    if (engine::Light* light = flow_->Objects().light.Get()) {
        light->SetColor(engine::Color::White());
    }
    if (auto* bar = flow_->Objects().menu.experienceBar.Get()) {
        bar->Object().SetActive(false);
    }
    // Left set, this flag would make a later disconnect look like a failed join, and the match
    // would not be ended for the remaining player.
    OnlineState::Of(GetRuntime()).JoiningMatch = false;
    match->Init(*seed_);
    // Only the host starts the keep-alive; the client skips this step.
    if (layer_ != nullptr && layer_->IsHost()) {
        match->StartKeepAlive();
    }
    match->InitActionBar();
    for (const engine::Ref<PlayerPanel>* panel : {&screens.localPanel, &screens.opponentPanel}) {
        if (PlayerPanel* p = panel->Get()) {
            p->Object().SetActive(true);
            p->AnimatePanel(true);
        }
    }
    // Raised last, so listeners find the match initialized and both player panels showing.
    matchStarted_.Raise();
}

}  // namespace game
