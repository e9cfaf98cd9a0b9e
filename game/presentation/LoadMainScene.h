#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace engine {
class Image;
class Text;
struct SceneLoadOperation;
}  // namespace engine

namespace game {

// The loading screen: runs the start-up steps one per tick, so a window
// draws the bar moving between them, then loads the board scene in the
// background and follows that load to the end.
class LoadMainScene : public engine::Component {
  public:
    static constexpr const char* kDefaultScene = "Game Board";
    static constexpr double kStartDelay = 0.5;
    static constexpr const char* kSceneStepName = "Opening the board";

    // Editor data. The bar's horizontal scale and fill show the progress.
    engine::Image* loadingProgressBar = nullptr;
    // Names the step under way; may be null.
    engine::Text* stepText = nullptr;
    std::string sceneName = kDefaultScene;
    // The share of the bar the scene load itself takes, against the steps'.
    float sceneWeight = 1.0f;

    // A step runs once, in the order added. A step that throws is logged with
    // its name and loading goes on. Throws std::invalid_argument naming
    // "weight" for a negative or non-finite weight.
    void AddStep(std::string name, float weight, std::function<void()> work);
    // The same, for work that needs something made elsewhere (on another
    // thread): the step waits, a tick at a time with the screen drawn, until
    // ready says yes, then runs. A ready that throws fails the step as work
    // that throws does.
    void AddStep(std::string name, float weight, std::function<void()> work,
                 std::function<bool()> ready);

    // 0 to 1: finished weight over total weight, the scene load included.
    float Progress() const { return progress_; }
    // The scene load has ended (or could not start).
    bool Finished() const { return finished_; }

  protected:
    void OnStart() override;

  private:
    struct Step {
        std::string name;
        float weight;
        std::function<void()> work;
        std::function<bool()> ready;
    };

    engine::Routine Run();
    float TotalWeight() const;
    void Show(float progress);
    void Name(const std::string& step);

    std::vector<Step> steps_;
    std::shared_ptr<engine::SceneLoadOperation> loadAsyncOperation_;
    float progress_ = 0.0f;
    bool finished_ = false;
};

}  // namespace game
