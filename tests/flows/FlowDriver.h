#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiHitTest.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/GameScene.h"
#include "game/scene/LoadingScene.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/InputHandler.h"

namespace flowtest {

// One device playing the game headless as a player would: it launches
// through the loading screen, presses widgets by path only where a pointer
// could reach them (the same hit test the renderer uses), taps cells through
// the camera and the input handler, and runs the fixed tick.
class FlowDriver {
  public:
    struct Options {
        std::filesystem::path dataDir;
        game::CloudSaver::Platform platform = game::CloudSaver::Platform::Desktop;
        // No web services unless a test gives them; the network counts as
        // reachable unless told otherwise.
        game::ServiceSettings services = NoServices();
        // Called before each file is replaced on disk, to look at what a
        // crash at that moment would leave.
        engine::ReplaceHook beforeFileReplace;
        // The content the loading screen reads.
        std::filesystem::path assetsDir = TARNHOLLOW_SOURCE_ASSETS_DIR;
    };

    static game::ServiceSettings NoServices() {
        game::ServiceSettings s;
        s.worldClockUrl.clear();
        s.worldClockBackupUrl.clear();
        s.configUrl.clear();
        s.networkOverride = true;
        return s;
    }

    explicit FlowDriver(Options options) : options_(std::move(options)) {
        engine::RuntimeOptions ro;
        ro.dataDir = options_.dataDir;
        ro.logToStderr = false;
        ro.beforeFileReplace = options_.beforeFileReplace;
        rt_ = std::make_unique<engine::Runtime>(ro);
        rt_->Rng().InitState(7);
        game::ServiceSettings::Of(*rt_) = options_.services;
        game::CloudSaver::Of(*rt_).SetPlatform(options_.platform);
        game::GameSceneOptions scene;
        scene.platform = options_.platform;
        scene.configure = [this](game::BoardFlow& flow) {
            flow.quitApplication = [this] { quitRequested = true; };
            if (configure) {
                configure(flow);
            }
            game::GameBoard* board = flow.Object().GetComponent<game::GameBoard>();
            boardToken_ = board->StateEntered().Subscribe(
                [this](game::GameBoard::GameState state) { statesEntered.push_back(state); });
        };
        game::RegisterGameScene(*rt_, scene);
        game::RegisterLoadingScene(*rt_, game::ContentSteps(*rt_, options_.assetsDir, problems_));
    }

    engine::Runtime& Rt() { return *rt_; }

    // From the loading screen until the board scene is up.
    void Launch() {
        rt_->LoadScene(game::LoadingSceneName);
        ASSERT_TRUE(
            rt_->RunUntil([this] { return rt_->SceneName() == game::BoardFlow::SceneName; }, 10.0))
            << "the loading screen never gave way to the board";
        ASSERT_FALSE(problems_->Failed()) << problems_->lines.front();
        rt_->Tick();
    }

    void Run(double seconds) { rt_->RunFor(seconds); }

    game::BoardFlow& Flow() {
        game::BoardFlow* flow = game::BoardFlow::Find(*rt_);
        if (flow == nullptr) {
            throw std::logic_error("no board flow in the scene");
        }
        return *flow;
    }
    game::GameBoard& Board() { return Flow().Board(); }
    game::GameBoard::GameState State() { return Board().CurrentGameState; }
    game::OfflineMatch* Match() { return Flow().CurrentMatch(); }

    engine::SceneObject* Find(std::string_view path) { return rt_->FindPath(path); }
    bool Shown(std::string_view path) {
        engine::SceneObject* object = Find(path);
        return object != nullptr && object->ActiveInHierarchy();
    }

    // Presses the button at this path as a pointer would: false when it is
    // hidden, covered, locked, or not there.
    bool Click(std::string_view path) { return Click(Find(path)); }
    bool Click(engine::SceneObject* object) {
        engine::Button* button =
            object != nullptr ? object->GetComponent<engine::Button>() : nullptr;
        return Click(button);
    }
    bool Click(engine::Button* button) {
        if (button == nullptr || !engine::ReachableByPointer(*rt_, *button)) {
            return false;
        }
        return button->Click();
    }
    template <class T>
    bool Click(const engine::Ref<T>& ref) {
        return Click(ref.Get());
    }

    // Taps the middle of a cell through the camera.
    void TapCell(int index) {
        game::Cell* cell = Board().CellAt(index);
        ASSERT_NE(cell, nullptr) << "no cell " << index;
        const engine::Camera* camera = engine::FindMainCamera(*rt_);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(Match(), nullptr) << "taps reach the board only in a match";
        Match()->Input().OnTap(camera->WorldToScreenPoint(cell->GetTransform().Position()));
    }

    bool quitRequested = false;
    // Runs on each new board flow before its creation, after the driver's own set-up.
    std::function<void(game::BoardFlow&)> configure;
    // Every state the boards of this device entered, in order.
    std::vector<game::GameBoard::GameState> statesEntered;

  private:
    engine::EventToken boardToken_;
    Options options_;
    std::shared_ptr<game::LoadingProblems> problems_ = std::make_shared<game::LoadingProblems>();
    std::unique_ptr<engine::Runtime> rt_;
};

// The words of the text at this path, "?" when there is none.
inline std::string TextAt(FlowDriver& d, const std::string& path) {
    engine::SceneObject* object = d.Find(path);
    const auto* text = object != nullptr ? object->GetComponent<engine::Text>() : nullptr;
    return text != nullptr ? text->GetText() : "?";
}

}  // namespace flowtest
