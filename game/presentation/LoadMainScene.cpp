/*
 * Runs queued start-up steps one after another in a single routine, then loads the scene and
 * tracks that load on the same progress bar. Steps have to be queued before the routine's start
 * delay ends for their weight to count in the total, which is taken once. A step that fails is
 * logged and still adds its weight, so the bar keeps advancing.
 */
#include "game/presentation/LoadMainScene.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace game {

void LoadMainScene::AddStep(std::string name, float weight, std::function<void()> work) {
    // An empty ready makes Run skip the wait and go straight to the work.
    AddStep(std::move(name), weight, std::move(work), {});
}

void LoadMainScene::AddStep(std::string name, float weight, std::function<void()> work,
                            std::function<bool()> ready) {
    if (!std::isfinite(weight) || weight < 0.0f) {
        throw std::invalid_argument("LoadMainScene weight must be finite and not negative");
    }
    steps_.push_back({std::move(name), weight, std::move(work), std::move(ready)});
}

void LoadMainScene::OnStart() {
    Show(0.0f);
    StartRoutine(Run());
}

float LoadMainScene::TotalWeight() const {
    // The scene weight is a public field that nothing validates, so a negative or non-finite value
    // counts as 0 here; step weights were checked when added.
    float total = std::isfinite(sceneWeight) ? std::max(sceneWeight, 0.0f) : 0.0f;
    for (const Step& step : steps_) {
        total += step.weight;
    }
    return total;
}

void LoadMainScene::Show(float progress) {
    // Clamping alone would let a NaN through to the transform, so non-finite values become 0
    // first.
    progress_ = std::clamp(std::isfinite(progress) ? progress : 0.0f, 0.0f, 1.0f);
    if (loadingProgressBar == nullptr) {
        return;
    }
    // The bar keeps its other two scales; the fill is what the renderer draws.
    engine::Transform& transform = loadingProgressBar->GetTransform();
    engine::Vec3 scale = transform.LocalScale();
    scale.x = progress_;
    transform.SetLocalScale(scale);
    loadingProgressBar->SetFillAmount(progress_);
}

void LoadMainScene::Name(const std::string& step) {
    if (stepText != nullptr) {
        stepText->SetText(step);
    }
}

engine::Routine LoadMainScene::Run() {
    co_await engine::WaitSeconds{kStartDelay};
    engine::Runtime& rt = GetRuntime();
    const float total = TotalWeight();
    // With a total of 0 the share is 1, which avoids dividing by zero.
    const auto share = [total](float weight) { return total > 0.0f ? weight / total : 1.0f; };
    float done = 0.0f;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        // Copied: a step may add further steps.
        const std::string name = steps_[i].name;
        const float weight = steps_[i].weight;
        const std::function<void()> work = steps_[i].work;
        const std::function<bool()> ready = steps_[i].ready;
        Name(name);
        try {
            // Polled inside the try, so a ready that throws skips the work as well.
            while (ready && !ready()) {
                co_await engine::NextTick{};
            }
            if (work) {
                work();
            }
        } catch (const std::exception& e) {
            rt.Logger().Error("Loading step '" + name + "' failed: " + e.what());
        } catch (...) {
            rt.Logger().Error("Loading step '" + name + "' failed");
        }
        done += weight;
        Show(share(done));
        co_await engine::NextTick{};
    }

    Name(kSceneStepName);
    loadAsyncOperation_ = rt.LoadSceneAsync(sceneName);
    // With steps weighing 1 and 2 and a scene weight of 1, the load starts at 0.75 and stands at
    // 0.875 halfway.
    const float sceneShare = 1.0f - share(done);
    const float base = share(done);
    // The load replaces the scene, this screen with it, unless the screen is
    // kept across loads.
    while (!loadAsyncOperation_->done) {
        Show(base + sceneShare * loadAsyncOperation_->progress);
        co_await engine::NextTick{};
    }
    // A failed load leaves the bar where it stood, yet still counts as finished.
    Show(loadAsyncOperation_->failed ? progress_ : 1.0f);
    finished_ = true;
}

}  // namespace game
