/*
 * Assembles a playable match on top of the board object and takes it down again. An offline match
 * runs straight through: stage, grid, displays, match object, armies, computer player, input and
 * panel, then the seed that starts play. A networked match shares the display and input steps, but
 * receives its match object and both armies from the caller and is left unstarted. The scene
 * component sits on the board object and keeps plain pointers to most of the parts, so teardown
 * clears each pointer as its part goes.
 */
#include "game/scene/OfflineMatch.h"

#include "engine/core/Camera.h"
#include "engine/ui/Text.h"
#include "game/board/ArmySetup.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/cpu/AI.h"
#include "game/progression/Boosts.h"
#include "game/scene/ReplayRecorder.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/BoardFraming.h"
#include "game/turn/DropStones.h"
#include "game/turn/InputHandler.h"
#include "game/turn/StateManager.h"
#include "game/turn/UnitTooltip.h"
#include "game/units/EffectsPlayer.h"

namespace game {

namespace {
// The computer has no account: its panel keeps the no-rating value and says
// why there is no rank.
constexpr const char* kCpuName = "Computer";
constexpr const char* kCpuRank = "Offline";
constexpr const char* kSelectionHolder = OfflineMatch::SelectionHolderName;
constexpr const char* kLightName = OfflineMatch::LightName;
}  // namespace

// Defined here because the header only forward-declares ArmySetup, and the unique_ptr needs the
// complete type to delete it.
OfflineMatch::~OfflineMatch() = default;

OfflineMatch& OfflineMatch::Start(engine::Runtime& rt, std::int32_t seed) {
    return Begin(BuildStage(rt), seed, false);
}

GameBoard& OfflineMatch::BuildStage(engine::Runtime& rt) {
    // Begin instantiates the match from this template, so it must exist by then; the check keeps a
    // second stage on the same runtime from registering it twice.
    if (!rt.HasTemplate(StateManager::kTemplateName)) {
        StateManager::RegisterTemplates(rt);
    }
    auto& cameraObject = rt.CreateObject("Main Camera");
    auto& camera = cameraObject.AddComponent<engine::Camera>();
    // The straight-down opening shows the whole board in any window shape.
    const CameraView opening = OpeningView(camera.Aspect());
    camera.SetOrthographicSize(opening.size);
    cameraObject.GetTransform().SetPosition(opening.position);
    cameraObject.GetTransform().SetEulerAngles(opening.angles);
    auto& light = rt.CreateObject(kLightName);
    light.GetTransform().SetEulerAngles({45.0f, 10.0f, 0.0f});
    // Every grid of the board resets the falling stones, on or off.
    DropStones::Of(rt);
    return rt.CreateObject(GameBoard::kObjectName).AddComponent<GameBoard>();
}

// The stones are shared by the whole runtime, so they may still be tied to another board. They are
// initialized again only when the match already has a board and it differs from theirs.
void OfflineMatch::AttachFallingStones(StateManager& match) {
    DropStones& stones = DropStones::Of(match.GetRuntime());
    // Made after this board's grid: start it on the board the match plays.
    if (GameBoard* board = match.Board(); board != nullptr && stones.Board() != board) {
        stones.Initialize(*board);
    }
    stones.SetDustEffects(match.DustEffectsPlayer());
    match.SetFallingStones(&stones);
}

// Common first half of both match set-ups. The given displays are copied into the scene, so the
// caller's MatchScreens need not outlive the call. match_ is still null on return and the caller
// must set it before AttachPlayer.
OfflineMatch& OfflineMatch::Prepare(GameBoard& board, const MatchScreens* screens) {
    engine::Runtime& rt = board.GetRuntime();
    auto& scene = board.Object().AddComponent<OfflineMatch>();
    scene.board_ = &board;
    WireProgression(board);
    // Made before the match displays, which draw in order, so the end screen
    // covers the selected unit's panel too. A scene that builds its displays
    // ahead of the match makes the holder first itself.
    if (rt.Find(kSelectionHolder) == nullptr) {
        rt.CreateObject(kSelectionHolder);
    }
    scene.screens_ = screens != nullptr ? *screens : BuildMatchScreens(rt);
    return scene;
}

// Needs board_, screens_ and match_ set, since the player panels are filled for the match's own
// team. The ability panel comes before the input, which is initialized with it.
void OfflineMatch::AttachPlayer() {
    engine::Runtime& rt = board_->GetRuntime();
    engine::SceneObject* selectionHolder = rt.Find(kSelectionHolder);
    panel_ = &AbilityUI::Build(rt, board_, selectionHolder);
    input_ = &rt.CreateObject("Input").AddComponent<InputHandler>();
    input_->Initialize(*panel_, *board_);
    input_->unitNameText = panel_->unitNameText;
    SetPlayerPanels(screens_, rt, match_->MyTeam());
}

OfflineMatch& OfflineMatch::Begin(GameBoard& board, std::int32_t seed, bool tutorial,
                                  const MatchScreens* screens, bool fallingStones,
                                  const ArmySlots* yellowArmy, const ArmySlots* purpleArmy) {
    engine::Runtime& rt = board.GetRuntime();
    // The computer's army is drawn from here, before the match stream starts.
    const engine::Random::State setupStream = rt.Rng().GetState();
    // Read together with the random state, before anything is built, because the recorder that
    // takes both is attached only at the end.
    const bool startedInTick = rt.InTick();
    board.EnterState(GameBoard::GameState::PlayOffline);
    board.CreateGrid();
    OfflineMatch& scene = Prepare(board, screens);
    scene.match_ = rt.Instantiate(StateManager::kTemplateName).GetComponent<StateManager>();
    scene.match_->SetScreens(scene.screens_);
    if (engine::SceneObject* light = rt.Find(kLightName)) {
        scene.match_->directionalLight = light->SelfRef();
    }

    // The tutorial has no stones of either kind.
    if (fallingStones && !tutorial) {
        AttachFallingStones(*scene.match_);
    }

    scene.setup_ = std::make_unique<ArmySetup>(board);
    // A landed set-up stone raises the match's dust on its cell.
    StateManager* match = scene.match_;
    // The callback keeps a bare pointer to the match, so the match object must stay alive as long
    // as set-up stones can land.
    scene.setup_->stoneLanded = [match](Cell& cell) {
        if (EffectsPlayer* dust = match->DustEffectsPlayer()) {
            dust->Play(cell.GetTransform(), false, false, true);
        }
    };
    // The load runs before the given armies are assigned, so it cannot overwrite them. In the
    // tutorial a given Yellow army still applies, while a Purple one is ignored.
    scene.setup_->LoadOffline(tutorial);
    if (yellowArmy != nullptr) {
        scene.setup_->YellowTeam = *yellowArmy;
    }
    if (purpleArmy != nullptr && !tutorial) {
        scene.setup_->PurpleTeam = *purpleArmy;
        scene.setup_->purpleBySlot = true;
    }
    const std::vector<UnitEntity*> purple = scene.setup_->CreateUnits();

    scene.ai_ = &board.Object().AddComponent<AI>();
    scene.ai_->Initialize(purple, board);
    scene.ai_->SetMatch(scene.match_);
    scene.match_->SetOpponent(scene.ai_);

    scene.AttachPlayer();
    // Comes after AttachPlayer has set up the player panels, so these texts stand over whatever
    // was written there for the opponent.
    if (PlayerPanel* cpu = scene.screens_.opponentPanel.Get()) {
        cpu->SetNameText(kCpuName);
        if (cpu->rankingText != nullptr) {
            cpu->rankingText->SetText(kCpuRank);
        }
    }
    scene.panel_->AttachToMatch(*scene.match_);
    UnitTooltip::Build(rt);

    // The match starts only once its displays, opponent and ability panel are attached. The
    // recorder follows, and is given the random state saved at the top rather than the current
    // one, which drawing the army may have moved on.
    scene.match_->Init(seed);
    scene.recorder_ = &ReplayRecorder::Attach(
        scene, board.TutorialInProgress || tutorial ? "tutorial" : "offline", setupStream,
        startedInTick);
    return scene;
}

// Leaves the grid, the board state and the match's Init to the caller, which must have created the
// grid already. The stone callback refers to the given match, so that object has to outlive the
// set-up.
OfflineMatch& OfflineMatch::BeginNetworked(GameBoard& board, StateManager& match,
                                           const ArmySlots& yellow, const ArmySlots& purple,
                                           const MatchScreens* screens) {
    engine::Runtime& rt = board.GetRuntime();
    OfflineMatch& scene = Prepare(board, screens);
    scene.match_ = &match;
    match.SetScreens(scene.screens_);
    // Late in an online match the stones fall.
    AttachFallingStones(match);
    if (engine::SceneObject* light = rt.Find(kLightName)) {
        match.directionalLight = light->SelfRef();
    }
    scene.setup_ = std::make_unique<ArmySetup>(board);
    // Set before CreateUnits, so the units are made with the flag already in place.
    scene.setup_->joiningMatch = true;
    scene.setup_->stoneLanded = [&match](Cell& cell) {
        if (EffectsPlayer* dust = match.DustEffectsPlayer()) {
            dust->Play(cell.GetTransform(), false, false, true);
        }
    };
    scene.setup_->YellowTeam = yellow;
    scene.setup_->PurpleTeam = purple;
    scene.setup_->CreateUnits();
    scene.AttachPlayer();
    scene.panel_->AttachToMatch(match);
    // Unlike an offline start, this one may find a tooltip already in the runtime; building only
    // when none is found avoids a second one.
    if (rt.Find(UnitTooltip::kObjectName) == nullptr) {
        UnitTooltip::Build(rt);
    }
    // The seed comes later, with the host's start call; the recorder takes it then.
    scene.recorder_ = &ReplayRecorder::Attach(
        scene, match.Role() == MatchRole::Client ? "client" : "host", rt.Rng().GetState(), false);
    return scene;
}

// The recorder is finished first, while the match and the other parts still exist. The computer
// player is removed as a component because it shares the board's object, whereas the input and
// panel take their own objects with them. The match is only forgotten, not destroyed. The last
// step destroys this component, so callers must drop their reference to it.
void OfflineMatch::TearDown() {
    if (recorder_ != nullptr) {
        recorder_->Finish();
        recorder_->Object().Destroy();
        recorder_ = nullptr;
    }
    if (ai_ != nullptr) {
        ai_->Destroy();
        ai_ = nullptr;
    }
    if (input_ != nullptr) {
        input_->Object().Destroy();
        input_ = nullptr;
    }
    if (panel_ != nullptr) {
        panel_->Object().Destroy();
        panel_ = nullptr;
    }
    if (engine::SceneObject* tooltip = board_->GetRuntime().Find(UnitTooltip::kObjectName)) {
        tooltip->Destroy();
    }
    match_ = nullptr;
    Destroy();
}

bool OfflineMatch::Ended() const {
    return board_ != nullptr && board_->CurrentGameState == GameBoard::GameState::MatchEnd;
}

// Joins the two end-screen texts, dropping one closing exclamation mark: "Victory!" and "by
// Regicide" give "Victory by Regicide". If both texts are missing or empty the result is a single
// space, not an empty string.
std::string OfflineMatch::Outcome() const {
    std::string victory = screens_.victoryText ? screens_.victoryText->GetText() : "";
    if (!victory.empty() && victory.back() == '!') {
        victory.pop_back();
    }
    const std::string condition =
        screens_.winConditionText ? screens_.winConditionText->GetText() : "";
    return victory + " " + condition;
}

}  // namespace game
