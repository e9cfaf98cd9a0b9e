#pragma once

// The battle tutorial as a new player plays it: what each stage shows and
// asks for, Purple's script, and a device on its first launch with the
// tutorial's guide at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/board/BoardRegistry.h"
#include "game/cpu/AI.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/presentation/HealthPips.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/BattleTutorial.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/tutorial/TutorialAI.h"
#include "game/tutorial/TutorialUI.h"
#include "game/units/AbilityEntity.h"
#include "game/units/UnitEntity.h"
#include "support/TempDir.h"

namespace flowtest {

// What the player is shown and does at one stage. Units are named by their
// place in the board's unit list (the tutorial army: 0 the King on 3, 1 a
// Knight on 2, 2 a Knight on 4, 4 the Warlord on 10).
struct Stage {
    const char* main;
    const char* second;  // null: the second text slides out
    enum class Press { Unit, Icon, Cell } press;
    int target;  // unit, icon of the ability panel, or cell
};

const std::array<Stage, 15> kStages{{
    {"Click on your <color=#42D32B>Pawn</color> to select it.",
     "<color=#42D32B>Pawns</color> are frail and only have one ability, but you have 3 of them.",
     Stage::Press::Unit, 4},
    {"Click on the square to <color=#41A9FF>Move</color>.",
     "<color=#41A9FF>Movement</color> abilities are marked with blue squares.", Stage::Press::Cell,
     17},
    {"Click on your <color=#42D32B>Pawn</color> to select it.", nullptr, Stage::Press::Unit, 4},
    {"Click the bottom right icon to ready your <color=#FF0000>Attack</color>.", nullptr,
     Stage::Press::Icon, 0},
    {"Now Click on the enemy to <color=#FF0000>Attack</color>.",
     "<color=#FF0000>Attack</color> abilities are marked with red squares.", Stage::Press::Cell,
     31},
    {"Click on your <color=#41A9FF>Knight</color> to select it.",
     "<color=#41A9FF>Knights</color> have two abilities. You can have two of them in your army.",
     Stage::Press::Unit, 1},
    {"Click on the square to <color=#41A9FF>Move</color> into position.",
     "You can act with two characters this turn!", Stage::Press::Cell, 8},
    {"Click on your <color=#41A9FF>Knight</color> to select it.",
     "You can act with three characters this turn.", Stage::Press::Unit, 1},
    {"Click the bottom right icon to ready your <color=#FF0000>Attack</color>.",
     "Order matters! Your units will act in the order their actions were issued.",
     Stage::Press::Icon, 0},
    {"Now Click on the square to <color=#FF0000>Attack</color>.", nullptr, Stage::Press::Cell, 22},
    {"Click on your <color=#F0DE26>King</color> to select it.",
     "The King is the most powerful unit. You can only have one in your army.", Stage::Press::Unit,
     0},
    {"Click on the square to <color=#41A9FF>Move</color> forward.",
     "You can always undo your previous action with the undo button.", Stage::Press::Cell, 10},
    {"Click on your <color=#41A9FF>Knight</color> to select it.",
     "This <color=#41A9FF>Knight</color> is a pure support unit who heals and shields allies.",
     Stage::Press::Unit, 2},
    {"Click the shield to ready your <color=#42D32B>Assist</color>.", nullptr, Stage::Press::Icon,
     1},
    {"Now Click on the square to <color=#42D32B>Assist</color> your unit.",
     "We are aiming where our <color=#F0DE26>King</color> will be.", Stage::Press::Cell, 10},
}};

// Purple's actions of the first three turns: unit (place in Purple's list),
// ability of its list, target cell.
struct Aim {
    int unit;
    int ability;
    int cell;
};
const std::vector<std::vector<Aim>> kPurpleTurns{
    {{4, 0, 31}},
    {{4, 1, 17}, {1, 0, 38}},
    {{5, 0, 29}, {1, 1, 25}, {0, 0, 37}},
};

// One device on its first launch, with the tutorial's guide at hand.
struct TutorialRun {
    testsupport::TempDir dir;
    std::unique_ptr<FlowDriver> d;
    // Purple's planned actions of each turn, as the play-out found them.
    std::vector<std::vector<Aim>> purpleTurns;
    std::vector<int> purpleCounts;
    bool wasInTurn = false;

    // The word the texts use for a press on this device.
    std::string tapWord = "Click";

    explicit TutorialRun(
        game::CloudSaver::Platform platform = game::CloudSaver::Platform::Desktop) {
        FlowDriver::Options options;
        options.dataDir = dir.path();
        options.platform = platform;
        d = std::make_unique<FlowDriver>(options);
        if (platform != game::CloudSaver::Platform::Desktop) {
            tapWord = "Tap";
        }
    }

    void Launch() {
        d->Launch();
        ASSERT_NE(Ui(), nullptr) << "the tutorial match has no guide";
    }

    game::TutorialUI* Ui() {
        engine::SceneObject* holder =
            d->Find(std::string("Match Screens/") + game::kBattleTutorialName);
        return holder != nullptr ? holder->GetComponent<game::TutorialUI>() : nullptr;
    }
    game::TutorialAI* Script() {
        engine::SceneObject* holder =
            d->Find(std::string("Match Screens/") + game::kBattleTutorialName);
        return holder != nullptr ? holder->GetComponent<game::TutorialAI>() : nullptr;
    }
    game::StateManager& Match() { return d->Match()->Match(); }
    game::InputHandler& Input() { return d->Match()->Input(); }
    game::AbilityUI& Panel() { return d->Match()->Panel(); }
    game::UnitEntity* Unit(int id) {
        return d->Board().Registry().UnitAt(static_cast<std::size_t>(id));
    }
    int CellOf(int unit) { return static_cast<int>(Unit(unit)->MyCell()->TransformId()); }

    // Ticks, noting what Purple planned whenever a play-out begins.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        const int ticks = static_cast<int>(seconds * 60.0);
        for (int i = 0; i < ticks; ++i) {
            if (done()) {
                return true;
            }
            d->Rt().Tick();
            Watch();
        }
        return done();
    }
    void Run(double seconds) {
        RunUntil([] { return false; }, seconds);
    }
    void Watch() {
        const bool inTurn = Match().TurnInProgress();
        if (inTurn && !wasInTurn) {
            std::vector<Aim> turn;
            for (const auto& action : Match().ActionAnimationsPurple()) {
                game::UnitEntity* unit = action != nullptr ? action->UnitEntity() : nullptr;
                game::AbilityEntity* ability =
                    action != nullptr ? action->AbilityEntity() : nullptr;
                if (unit == nullptr || ability == nullptr) {
                    turn.push_back({-1, -1, -1});
                    continue;
                }
                const auto& list = unit->Abilities();
                const int index =
                    static_cast<int>(std::find(list.begin(), list.end(), ability) - list.begin());
                int cell = -1;
                for (int k = 0; k < 49; ++k) {
                    game::Cell* c = d->Board().CellAt(k);
                    if (c != nullptr && &c->GetTransform() == action->TargetTransform()) {
                        cell = k;
                    }
                }
                turn.push_back({static_cast<int>(unit->UnitId()) - 6, index, cell});
            }
            purpleTurns.push_back(turn);
            purpleCounts.push_back(Match().PurpleActionCount());
        }
        wasInTurn = inTurn;
    }

    // A press of the panel's button for this icon, as the pointer would make it.
    bool ClickIcon(int icon) {
        const auto& buttons = Panel().buttons;
        if (icon < 0 || static_cast<std::size_t>(icon) >= buttons.size()) {
            return false;
        }
        return d->Click(buttons[static_cast<std::size_t>(icon)]);
    }
    void TapCell(int cell) {
        d->TapCell(cell);
        // The input waits half a second between two aims.
        Run(0.6);
    }

    std::string MainText() { return Ui()->descriptionText.Get()->GetText(); }
    std::string SecondText() { return Ui()->secondaryDescriptionText.Get()->GetText(); }
    std::string MainState() { return Ui()->descriptionAnimator.Get()->CurrentStateName(); }
    std::string SecondState() {
        return Ui()->secondaryDescriptionAnimator.Get()->CurrentStateName();
    }

    // Where the pointer's holder is centred on the canvas.
    engine::Vec3 PointerCentre() {
        const engine::UiRect r = Ui()->pointer.Get()->Rect();
        return {r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0.0f};
    }
    engine::Vec3 CanvasOf(engine::Vec3 world) {
        return *game::HealthPips::CanvasPoint(d->Rt(), world);
    }

    // What a wrong press must leave as it was.
    struct Snapshot {
        int stage;
        game::UnitEntity* selected;
        game::AbilityEntity* ability;
        int yellow;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Now() {
        return {Ui()->TutorialStageIndex(), Input().SelectedUnit(), Panel().SelectedAbility(),
                Match().YellowActionCount()};
    }
};

inline ::testing::AssertionResult Near(engine::Vec3 a, engine::Vec3 b, float within) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    if (std::sqrt(dx * dx + dy * dy) <= within) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") is not within "
                                         << within << " of (" << b.x << ", " << b.y << ")";
}

// A stage's main text as a device with this word for a press shows it.
inline std::string WithTapWord(const char* text, const std::string& tapWord) {
    std::string out = text;
    const std::size_t at = out.find("Click");
    if (at != std::string::npos) {
        out.replace(at, 5, tapWord);
    }
    return out;
}

// Checks where the pointer is for a stage.
inline void ExpectPointerOn(TutorialRun& run, const Stage& stage) {
    ASSERT_TRUE(run.Ui()->PointerShown());
    const engine::Vec3 centre = run.PointerCentre();
    switch (stage.press) {
        case Stage::Press::Cell:
            EXPECT_TRUE(
                Near(centre,
                     run.CanvasOf(run.d->Board().CellAt(stage.target)->GetTransform().Position()),
                     1.0f));
            break;
        case Stage::Press::Unit: {
            // Over the unit: between its feet and its head, straight above them.
            const game::UnitEntity& unit = *run.Unit(stage.target);
            const engine::Vec3 feet = run.CanvasOf(unit.GetTransform().Position());
            const engine::Vec3 head =
                run.CanvasOf(unit.GetTransform().Position() +
                             engine::Vec3{0.0f, game::HealthPips::HeadHeight(unit), 0.0f});
            EXPECT_NEAR(centre.x, feet.x, 2.0f);
            EXPECT_LT(centre.y, feet.y);
            EXPECT_GT(centre.y, head.y);
            break;
        }
        case Stage::Press::Icon: {
            const engine::UiRect icon =
                run.Panel().Icons()[static_cast<std::size_t>(stage.target)]->Rect();
            EXPECT_TRUE(Near(
                centre, {icon.x + icon.width * 0.5f, icon.y + icon.height * 0.5f, 0.0f}, 1.0f));
            break;
        }
    }
}

// Presses that each stage must refuse: another unit of each side, another
// cell in reach, the other icon.
inline void ExpectWrongPressesIgnored(TutorialRun& run, int index, const Stage& stage) {
    const TutorialRun::Snapshot before = run.Now();
    // Another of the player's units (the Archer on 9 is never asked for),
    // an enemy, an empty cell beside the one the stage wants, the middle.
    const int wanted = stage.press == Stage::Press::Cell   ? stage.target
                       : stage.press == Stage::Press::Unit ? run.CellOf(stage.target)
                                                           : -1;
    const int beside = wanted >= 0 ? wanted + 7 : 24;
    for (int cell : {run.CellOf(3), run.CellOf(7), beside, 24}) {
        if (cell == wanted) {
            continue;
        }
        run.TapCell(cell);
        EXPECT_EQ(run.Now(), before) << "stage " << index << ": a tap on cell " << cell;
    }
    // Every icon but the one pointed at; during a cell or unit stage, all.
    for (int icon = 0; icon < static_cast<int>(game::AbilityUI::kAbilityButtons); ++icon) {
        if (stage.press == Stage::Press::Icon && icon == stage.target) {
            continue;
        }
        run.ClickIcon(icon);
        run.Run(0.1);
        EXPECT_EQ(run.Now(), before) << "stage " << index << ": a press of icon " << icon;
    }
    // Escape, which outside the tutorial clears the selection.
    run.Input().OnKey(game::Key::Escape);
    run.Run(0.1);
    EXPECT_EQ(run.Now(), before) << "stage " << index << ": Escape";
}

inline void Press(TutorialRun& run, const Stage& stage) {
    switch (stage.press) {
        case Stage::Press::Unit:
            run.TapCell(run.CellOf(stage.target));
            break;
        case Stage::Press::Icon:
            ASSERT_TRUE(run.ClickIcon(stage.target)) << "the icon cannot be pressed";
            run.Run(0.1);
            break;
        case Stage::Press::Cell:
            run.TapCell(stage.target);
            break;
    }
}

// Plays stages from..to-1, checking each as it comes.
inline void PlayStages(TutorialRun& run, int from, int to, bool tryWrongPresses) {
    for (int i = from; i < to; ++i) {
        const Stage& stage = kStages[static_cast<std::size_t>(i)];
        SCOPED_TRACE("stage " + std::to_string(i));
        ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->TutorialStageIndex() == i; }, 40.0))
            << "stage " << i << " never began; the tutorial is at "
            << run.Ui()->TutorialStageIndex();
        // The texts slide in and the pointer takes an icon after a moment.
        run.Run(0.5);
        EXPECT_EQ(run.MainText(), WithTapWord(stage.main, run.tapWord));
        EXPECT_EQ(run.MainState(), "In");
        if (stage.second != nullptr) {
            EXPECT_EQ(run.SecondText(), stage.second);
            EXPECT_EQ(run.SecondState(), "In");
        } else {
            EXPECT_EQ(run.SecondState(), "Out");
        }
        ExpectPointerOn(run, stage);
        if (tryWrongPresses) {
            ExpectWrongPressesIgnored(run, i, stage);
        }
        Press(run, stage);
        if (i + 1 < to) {
            EXPECT_EQ(run.Ui()->TutorialStageIndex() == i + 1 || run.Match().YellowHasPlayed(),
                      true)
                << "the right press did not lead on";
        }
    }
}

}  // namespace flowtest
