/*
 * Builds a complete offline match on a live runtime and lets a test drive it turn by turn. The
 * constructor loads the content, lays the grid, spawns and registers both armies, and wires the
 * match object to its screens, its light and a scripted opponent. A test then aims Yellow's
 * abilities through Plan, queues Purple's through QueuePurple, and advances time with the RunUntil
 * helpers. Harness and opponent share the same board and match pointers, which stay null when the
 * content cannot be loaded.
 */
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Text.h"
#include "game/board/Armies.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Health.h"
#include "game/units/UnitEntity.h"

namespace matchtest {

using Army = std::array<std::string_view, 6>;

// Plays Purple from a script: each play aims the next queued ability, as the
// computer opponent would, or records an empty action when nothing is queued.
class ScriptedOpponent : public game::IMatchOpponent {
  public:
    // The ability is an index into the unit's Abilities() and the cell an index on the board. The
    // unit is held by raw pointer, so it must still exist when its aim is taken from the queue.
    struct Aim {
        game::UnitEntity* unit;
        std::size_t ability;
        int cell;
    };

    // Uses up at most one queued aim per call, so several actions for Purple need as many calls.
    // An empty queue still records an action, which a passive opponent does not.
    void PlayTurn() override {
        if (passive || board == nullptr || match == nullptr) {
            return;
        }
        if (aims.empty()) {
            match->AddEmptyCpuAction();
            return;
        }
        // Copied before the pop, because a reference to the front element would dangle once it is
        // removed.
        const Aim aim = aims.front();
        aims.pop_front();
        aim.unit->Abilities().at(aim.ability)->Trigger(*board->CellAt(aim.cell));
    }
    void ClearTemporary() override {}

    game::GameBoard* board = nullptr;
    game::StateManager* match = nullptr;
    std::deque<Aim> aims;
    // Never plans anything, so Purple's list stays open.
    bool passive = false;
};

// One offline match on a real board with the shipped content: both armies
// placed, the match object from its template, the match displays, a camera
// and a light. Purple is played by a script.
struct MatchHarness {
    // A constructor cannot use the ASSERT macros, so a loading problem records a failure and
    // returns early. The object then exists with board and match null, and a test should check for
    // that before it plans anything.
    explicit MatchHarness(const Army& yellowArmy = game::kTutorialYellow,
                          const Army& purpleArmy = game::kTutorialPurple) {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        if (assets.empty()) {
            ADD_FAILURE() << error;
            return;
        }
        definitions = game::Definitions::Load(*rt, assets);
        if (definitions == nullptr) {
            ADD_FAILURE() << "the content did not load";
            return;
        }
        game::StateManager::RegisterTemplates(*rt);

        auto& cameraObject = rt->CreateObject("Main Camera");
        cameraObject.AddComponent<engine::Camera>();
        cameraObject.GetTransform().SetPosition({0.0f, 10.0f, 0.0f});
        auto& light = rt->CreateObject("Directional Light");

        auto& boardObject = rt->CreateObject(game::GameBoard::kObjectName);
        board = &boardObject.AddComponent<game::GameBoard>();
        board->CurrentGameState = game::GameBoard::GameState::PlayOffline;
        board->CreateGrid();
        yellow = game::SpawnArmy(*board, game::SlotsByName(*definitions, yellowArmy),
                                 game::UnitTeam::Yellow, 0, nullptr);
        // Yellow passes 0 here and Purple the number of yellow units, so Purple carries on where
        // Yellow stopped: at 6 when six yellow units were spawned.
        purple = game::SpawnArmy(*board, game::SlotsByName(*definitions, purpleArmy),
                                 game::UnitTeam::Purple, static_cast<std::uint8_t>(yellow.size()),
                                 nullptr);
        // Yellow goes first, in the same order as the start values passed to SpawnArmy.
        std::vector<game::UnitEntity*> all = yellow;
        all.insert(all.end(), purple.begin(), purple.end());
        game::RegisterUnits(*board, all);

        screens = game::BuildMatchScreens(*rt);
        match =
            rt->Instantiate(game::StateManager::kTemplateName).GetComponent<game::StateManager>();
        match->SetScreens(screens);
        match->directionalLight = light.SelfRef();
        // Both pointers are set before the opponent is handed over, since PlayTurn returns without
        // recording anything while either is null.
        opponent.board = board;
        opponent.match = match;
        match->SetOpponent(&opponent);
    }

    // Plans as a tap on a highlighted cell would.
    void Plan(game::UnitEntity& unit, std::size_t ability, int cell) {
        unit.Abilities().at(ability)->Trigger(*board->CellAt(cell));
    }
    void QueuePurple(game::UnitEntity& unit, std::size_t ability, int cell) {
        opponent.aims.push_back({&unit, ability, cell});
    }

    // Runs until the turn under way has played out and planning is open again.
    bool RunUntilPlanningOpens(double limitSeconds = 60.0) {
        // Taken before running, so a call made between turns waits for a new turn instead of being
        // satisfied by the last one. With 3 turns played, it waits for a count of at least 4 and
        // no turn in progress.
        const int before = match->TurnsPlayed();
        return rt->RunUntil(
            [&] { return match->TurnsPlayed() > before && !match->TurnInProgress(); },
            limitSeconds);
    }
    bool RunUntilPlayOutStarts(double limitSeconds = 10.0) {
        // Counts no turns: a play-out that is already under way meets the condition.
        return rt->RunUntil([&] { return match->TurnInProgress(); }, limitSeconds);
    }

    engine::Vec3 CellPosition(int cell) const {
        return board->CellAt(cell)->GetTransform().Position();
    }
    bool StandsOn(const game::UnitEntity& unit, int cell) const {
        // Height is left out of the comparison, so a unit raised above the cell's centre still
        // counts as standing on it.
        const engine::Vec3 at = unit.GetTransform().Position();
        const engine::Vec3 c = CellPosition(cell);
        return std::abs(at.x - c.x) < 1e-4f && std::abs(at.z - c.z) < 1e-4f;
    }
    static int HealthOf(const game::UnitEntity& unit) { return unit.UnitHealth()->CurrentHealth; }
    static void SetHealth(game::UnitEntity& unit, int health) {
        unit.UnitHealth()->CurrentHealth = health;
    }
    // Puts every ability of the unit on cooldown, so it can no longer act.
    static void Exhaust(game::UnitEntity& unit, int turns) {
        // Without the reset flag SetCooldown never shortens a counter, so an ability that already
        // has more turns to wait keeps its longer cooldown.
        for (game::AbilityEntity* ability : unit.Abilities()) {
            ability->SetCooldown(turns, false);
        }
    }

    std::string VictoryText() const { return screens.victoryText->GetText(); }
    std::string WinConditionText() const { return screens.winConditionText->GetText(); }
    bool Shown(const engine::Ref<engine::SceneObject>& object) const {
        // A reference whose object is gone counts as not shown.
        return object.Get() != nullptr && object->ActiveSelf();
    }
    std::vector<std::string> SoundsPlayed() const {
        std::vector<std::string> clips;
        // Without an audio service the list is simply empty, so an empty result alone does not
        // prove that audio was running.
        if (auto* audio = rt->Services().Find<engine::AudioPlayer>()) {
            for (const auto& played : audio->History()) {
                clips.push_back(played.clip);
            }
        }
        return clips;
    }

    // Declared first so that it outlives the runtime's objects.
    ScriptedOpponent opponent;
    // The raw pointers below own nothing and are usable only while the runtime exists.
    std::unique_ptr<engine::Runtime> rt;
    game::Definitions* definitions = nullptr;
    game::GameBoard* board = nullptr;
    game::StateManager* match = nullptr;
    game::MatchScreens screens;
    std::vector<game::UnitEntity*> yellow;
    std::vector<game::UnitEntity*> purple;
};

}  // namespace matchtest
