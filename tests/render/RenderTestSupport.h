#pragma once

// What the pixel tests share: colours read back from a capture, the
// offscreen video driver, and an offline match loaded as the game loads it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Screenshot.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "support/FixtureCatalogue.h"

namespace rendertest {

struct Rgb {
    float r, g, b;
    float Peak() const { return std::max({r, g, b}); }
    float Luma() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
};

inline Rgb At(const engine::render::Pixels& pixels, engine::Vec3 screen) {
    const std::uint8_t* p =
        pixels.At(static_cast<int>(std::floor(screen.x)), static_cast<int>(std::floor(screen.y)));
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

inline Rgb At(const engine::render::Pixels& pixels, int x, int y) {
    return At(pixels, engine::Vec3{static_cast<float>(x), static_cast<float>(y), 0.0f});
}

inline float Distance(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

inline constexpr Rgb kClear{engine::render::SceneRenderer::kClearColor.r,
                            engine::render::SceneRenderer::kClearColor.g,
                            engine::render::SceneRenderer::kClearColor.b};

// ctest sets these; running a binary by hand gets the same.
inline void UseOffscreenVideo() {
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
    }
}

// A runtime that logs errors only, its generator seeded with 1 and the
// game's content loaded; `definitions` is null, with the reason, on failure.
struct ContentRuntime {
    std::unique_ptr<engine::Runtime> rt;
    std::filesystem::path assets;
    const game::Definitions* definitions = nullptr;
    std::string error;
};

inline ContentRuntime LoadContentRuntime() {
    ContentRuntime out;
    engine::RuntimeOptions options;
    options.stderrLevel = engine::Log::Level::Error;
    out.rt = std::make_unique<engine::Runtime>(options);
    out.rt->Rng().InitState(1);
    out.assets = game::FindAssetsDir(&out.error);
    if (out.assets.empty()) {
        return out;
    }
    out.definitions = game::Definitions::Load(*out.rt, out.assets);
    if (out.definitions == nullptr) {
        out.error = "the content in " + out.assets.string() + " does not load";
    }
    return out;
}

// Every drawn corner of an object's meshes, in window pixels (y down).
inline void EachCorner(const engine::SceneObject& object, const engine::Camera& camera,
                       float height, const std::function<void(engine::Vec3)>& fn) {
    if (!object.ActiveSelf()) {
        return;
    }
    for (const engine::MeshRenderer* mesh : object.GetComponents<engine::MeshRenderer>()) {
        const engine::Vec3 size = mesh->Size();
        for (const float x : {-0.5f, 0.5f}) {
            for (const float y : {-0.5f, 0.5f}) {
                for (const float z : {-0.5f, 0.5f}) {
                    const engine::Vec3 screen = camera.WorldToScreenPoint(
                        object.GetTransform().TransformPoint({x * size.x, y * size.y, z * size.z}));
                    fn({screen.x, height - screen.y, 0.0f});
                }
            }
        }
    }
    for (const engine::SceneObject* child : object.Children()) {
        EachCorner(*child, camera, height, fn);
    }
}

// As LoadContentRuntime, with the fixture's extra units joining the shipped
// ones when the catalogue holds fewer than `atLeast`.
inline ContentRuntime LoadCatalogueRuntime(std::size_t atLeast) {
    ContentRuntime out;
    engine::RuntimeOptions options;
    options.stderrLevel = engine::Log::Level::Error;
    out.rt = std::make_unique<engine::Runtime>(options);
    out.rt->Rng().InitState(1);
    out.assets = game::FindAssetsDir(&out.error);
    if (out.assets.empty()) {
        return out;
    }
    std::vector<game::ContentError> errors;
    std::optional<game::Content> content = game::LoadContent(out.assets, errors);
    if (!content || !errors.empty()) {
        out.error = "the content in " + out.assets.string() + " does not load";
        return out;
    }
    auto& definitions = out.rt->Services().Emplace<game::Definitions>(
        fixture::WithExtraUnits(std::move(*content), atLeast));
    definitions.RegisterTemplates(*out.rt);
    out.definitions = &definitions;
    return out;
}

// Signs the account in, fills the collection and loads the "Game Board"
// scene with an offline match; null when the match did not start.
inline game::OfflineMatch* LoadOfflineMatch(engine::Runtime& rt, std::int32_t seed = 1) {
    game::CloudSaver::Of(rt).Initialize({nullptr, nullptr});
    auto& collection = game::Collection::Of(rt);
    collection.Initialize();
    collection.SetMyCollection();
    // The builder outlives this call: it keeps its own slot for the match.
    auto started = std::make_shared<game::OfflineMatch*>(nullptr);
    rt.RegisterScene("Game Board", [started, seed](engine::Runtime& r) {
        *started = &game::OfflineMatch::Start(r, seed);
    });
    rt.LoadScene("Game Board");
    return *started;
}

}  // namespace rendertest
