/*
 * Turns the content loading into a list of deferred steps and hands them to the loading screen
 * when its scene is built. Making the list loads nothing; failures gather as text in the problems
 * object shared with the caller.
 */
#include "game/scene/LoadingScene.h"

#include "game/presentation/LoadMainScene.h"
#include "game/scene/MenuScreens.h"
#include "game/units/Definitions.h"
#include "game/units/SoundContent.h"

namespace game {

std::vector<LoadingStep> ContentSteps(engine::Runtime& rt, std::filesystem::path assetsDir,
                                      std::shared_ptr<LoadingProblems> problems) {
    // Both steps share this one path, which lives on after the call; rt is held by reference and
    // must outlive them.
    auto dir = std::make_shared<std::filesystem::path>(std::move(assetsDir));
    std::vector<LoadingStep> steps;
    steps.push_back({"Units and abilities", 3.0f, [&rt, dir, problems] {
                         if (Definitions::Load(rt, *dir) == nullptr) {
                             problems->lines.push_back("the content in " + dir->string() +
                                                       " has errors (see the log)");
                         }
                     }});
    // Has to follow the units step, as it looks up the Definitions loaded there.
    steps.push_back({"Sounds", 1.0f, [&rt, dir, problems] {
                         const Definitions* definitions = rt.Services().Find<Definitions>();
                         // Without definitions there is nothing to match sounds to, so the step
                         // ends without adding a problem line of its own.
                         if (definitions == nullptr) {
                             return;
                         }
                         if (LoadSoundBank(rt, *dir, definitions->GetContent()) == nullptr) {
                             problems->lines.push_back("the sound files in " + dir->string() +
                                                       " have errors (see the log)");
                         }
                     }});
    return steps;
}

void RegisterLoadingScene(engine::Runtime& rt, std::vector<LoadingStep> steps) {
    rt.RegisterScene(LoadingSceneName, [steps = std::move(steps)](engine::Runtime& r) {
        engine::SceneObject& screen = BuildLoadingScreen(r);
        auto* loader = screen.GetComponent<LoadMainScene>();
        if (loader == nullptr) {
            throw std::logic_error("the loading screen has no loader");
        }
        // The steps are read, not moved out, so building the scene again gives its new loader the
        // full list.
        for (const LoadingStep& step : steps) {
            loader->AddStep(step.name, step.weight, step.work, step.ready);
        }
    });
}

}  // namespace game
