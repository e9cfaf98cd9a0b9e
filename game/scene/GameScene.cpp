#include "game/scene/GameScene.h"

#include "engine/core/Renderers.h"
#include "game/board/GameBoard.h"
#include "game/board/MusicPlayer.h"
#include "game/presentation/ConfigChecker.h"
#include "game/scene/BattleTutorial.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/Doodads.h"
#include "game/scene/MenuScreens.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/OnlinePlay.h"
#include "game/turn/MatchScreens.h"

namespace game {

void BuildGameScene(engine::Runtime& rt, const GameSceneOptions& options) {
    MusicPlayer::Create(rt);
    GameBoard& board = OfflineMatch::BuildStage(rt);
    engine::SceneObject* lightObject = rt.Find(OfflineMatch::LightName);
    auto& light = lightObject->AddComponent<engine::Light>();

    // Drawn in this order: the selected unit's panel, the match displays
    // (their end screen covers that panel), then the menu and its prompts.
    rt.CreateObject(OfflineMatch::SelectionHolderName);
    auto& matchRoot = rt.CreateObject("Match Screens");
    MatchScreens match = BuildMatchScreens(rt, &matchRoot);
    matchRoot.SetActive(false);
    MenuScreens menu = BuildMenuScreens(rt);
    // The input-blocking overlay and the connecting display also cover the
    // menu while a player lists or joins a match: they go to the root, under
    // the storage notice and the prompts only.
    if (engine::SceneObject* blocker = menu.storageBlocker.Get()) {
        for (const auto& display : {match.overlay, match.connectingDisplay}) {
            if (engine::SceneObject* object = display.Get()) {
                object->SetParent(nullptr);
                object->GetTransform().SetSiblingIndex(blocker->GetTransform().SiblingIndex());
            }
        }
    }
    BuildDoodads(rt, board);
    engine::SceneObject& water = BuildWaterStrip(rt);

    auto& checker = rt.CreateObject("Config Checker");
    checker.AddComponent<ConfigChecker>().updateNotification = menu.updateNotice;

    BoardFlow& flow = board.Object().AddComponent<BoardFlow>();
    // The battle tutorial's guide and opponent; the app or a test may swap them.
    flow.tutorialScript = [&flow](OfflineMatch& tutorial) {
        StartBattleTutorial(tutorial, flow.TapText());
    };
    if (options.configure) {
        options.configure(flow);
    }
    BoardFlow::Setup setup;
    setup.menu = menu;
    setup.match = match;
    setup.matchRoot = matchRoot.SelfRef();
    setup.light = light.SelfRef<engine::Light>();
    setup.platform = options.platform;
    setup.matchScenery.push_back(water.SelfRef());
    if (engine::SceneObject* doodads = rt.Find(DoodadsName)) {
        setup.matchScenery.push_back(doodads->SelfRef());
    }
    // Until a match starts the board and its scenery are away.
    for (const auto& scenery : setup.matchScenery) {
        scenery.Get()->SetActive(false);
    }
    flow.Create(std::move(setup));
    board.Object().AddComponent<OnlinePlay>().Attach(flow);
}

void RegisterGameScene(engine::Runtime& rt, GameSceneOptions options) {
    rt.RegisterScene(BoardFlow::SceneName, [options = std::move(options)](engine::Runtime& r) {
        BuildGameScene(r, options);
    });
}

}  // namespace game
