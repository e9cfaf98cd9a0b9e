// The units' builds as a player sees them: each one alone, in one colour and
// one pose, must differ in outline from every other; and the tooltip that
// names the unit under the pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/UiRenderer.h"
#include "engine/render/Window.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/UnitTooltip.h"
#include "game/units/Health.h"
#include "game/units/Unit.h"
#include "game/units/UnitBodies.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::Color;
using engine::Vec3;
using engine::render::Pixels;
using rendertest::At;
using rendertest::Distance;
using rendertest::kClear;
using rendertest::Rgb;

// With TARNHOLLOW_SHOTS_DIR set, frames worth a look are written there.
void Keep(const Pixels& pixels, const std::string& name) {
    // getenv gives null when the variable is unset, so an ordinary run writes nothing and the
    // checks never depend on the file.
    if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
        engine::render::WritePng(pixels, std::filesystem::path(dir) / name);
    }
}

// Visits the object before its children, at every depth. The walk does not look at the active
// flag, so a callback that switches an object off still gets that object's children.
void EachObject(engine::SceneObject& object, const std::function<void(engine::SceneObject&)>& fn) {
    fn(object);
    for (engine::SceneObject* child : object.Children()) {
        EachObject(*child, fn);
    }
}

// The catalogue the outlines are compared over: the shipped units and, while
// the content holds fewer than this, the fixture's extra units with the
// builds and items the new ones are to use.
constexpr std::size_t kCatalogue = 18;

// Intersection over union of two masks: 1 for the same outline, 0 for
// outlines that do not touch.
bool IsExtraUnit(const std::string& name) {
    return std::any_of(std::begin(fixture::kExtraUnits), std::end(fixture::kExtraUnits),
                       [&](const fixture::ExtraUnit& unit) { return unit.name == name; });
}

float Overlap(const std::vector<bool>& a, const std::vector<bool>& b) {
    int both = 0;
    int either = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        both += a[k] && b[k] ? 1 : 0;
        either += a[k] || b[k] ? 1 : 0;
    }
    return either == 0 ? 1.0f : static_cast<float>(both) / static_cast<float>(either);
}

class UnitSilhouetteTest : public ::testing::Test {
  protected:
    // The frame is square, 240 by 240 or 57600 pixels; the coverage limits in the test are
    // fractions of that area.
    static constexpr int kSide = 240;

    void SetUp() override {
        rendertest::UseOffscreenVideo();
        loaded_ = rendertest::LoadCatalogueRuntime(kCatalogue);
        ASSERT_NE(loaded_.definitions, nullptr) << loaded_.error;
        engine::render::WindowOptions options;
        options.width = kSide;
        options.height = kSide;
        options.hidden = true;
        options.vsync = false;
        options.resizable = false;
        std::string error;
        window_ = engine::render::Window::Open(options, &error);
        ASSERT_NE(window_, nullptr) << "no offscreen GL window: " << error;
        renderer_ = std::make_unique<engine::render::SceneRenderer>();
        // Outlines only: no shadows thrown on a ground that is not there.
        renderer_->SetPlanarShadows(false);
        engine::Runtime& rt = *loaded_.rt;
        rt.SetScreenSize(window_->Width(), window_->Height());
        // From above and in front, as the board is seen, close enough that
        // a unit fills the frame.
        auto& camera = rt.CreateObject("Main Camera");
        camera.AddComponent<engine::Camera>(1.15f);
        camera.GetTransform().SetEulerAngles({35.0f, -45.0f, 0.0f});
        const Vec3 target{0.0f, 0.85f, 0.0f};
        camera.GetTransform().SetPosition(target - camera.GetTransform().Forward() * 10.0f);
        rt.CreateObject("Directional Light").GetTransform().SetEulerAngles({50.0f, 30.0f, 0.0f});
    }

    void TearDown() override {
        // The window goes last, so its GL context still exists while the renderer and the runtime
        // let go of what they hold. Left to member destruction, the runtime would outlive the
        // window, because it is declared before it.
        renderer_.reset();
        loaded_.rt.reset();
        window_.reset();
    }

    // The unit's figure alone: its template turned as a side faces, every
    // mesh one grey, without the stand that all units share and the ground blob.
    std::vector<bool> Mask(const game::Unit& unit, float facing) {
        engine::Runtime& rt = *loaded_.rt;
        engine::SceneObject& root = rt.Instantiate(unit.TemplateName());
        root.GetTransform().SetRotation(engine::Quat::Euler(0.0f, facing, 0.0f));
        EachObject(root, [](engine::SceneObject& object) {
            const std::string& name = object.Name();
            if (name == "Base" || name == "Cylinder" || name == "Cube") {
                object.SetActive(false);
            }
            for (engine::MeshRenderer* mesh : object.GetComponents<engine::MeshRenderer>()) {
                mesh->GetMaterial().color = Color{0.7f, 0.7f, 0.7f, 1.0f};
            }
            for (engine::SpriteRenderer* sprite : object.GetComponents<engine::SpriteRenderer>()) {
                sprite->SetEnabled(false);
            }
        });
        renderer_->Render(rt, window_->Width(), window_->Height());
        const Pixels pixels = engine::render::ReadFramebuffer(window_->Width(), window_->Height());
        window_->SwapBuffers();
        root.Destroy();
        rt.Tick();
        if (facing == game::GameBoard::YellowRotation) {
            Keep(pixels, "silhouette-" + unit.Data().body.model + ".png");
        }
        std::vector<bool> mask;
        for (int y = 0; y < pixels.height; ++y) {
            for (int x = 0; x < pixels.width; ++x) {
                mask.push_back(Distance(At(pixels, x, y), kClear) > 0.15f);
            }
        }
        return mask;
    }

    rendertest::ContentRuntime loaded_;
    std::unique_ptr<engine::render::Window> window_;
    std::unique_ptr<engine::render::SceneRenderer> renderer_;
};

// The game's own units, the stand-ins left out, as the Yellow side faces.
TEST_F(UnitSilhouetteTest, EachUnitsOutlineDiffersFromEveryOtherOnThreeTenthsOfItsPixels) {
    std::vector<const game::UnitData*> units;
    for (const game::UnitData& data : loaded_.definitions->GetContent().units) {
        if (!IsExtraUnit(data.name)) {
            units.push_back(&data);
        }
    }
    ASSERT_GE(units.size(), 7u);
    std::vector<std::vector<bool>> masks;
    std::vector<std::string> names;
    for (const game::UnitData* data : units) {
        const game::Unit* unit = loaded_.definitions->FindUnit(data->name);
        ASSERT_NE(unit, nullptr);
        masks.push_back(Mask(*unit, game::GameBoard::YellowRotation));
        names.push_back(data->name);
        const auto covered = std::count(masks.back().begin(), masks.back().end(), true);
        EXPECT_GT(covered, kSide * kSide / 20) << data->name << " is (nearly) empty";
        EXPECT_LT(covered, kSide * kSide / 2) << data->name << " fills the frame";
    }
    float least = 1.0f;
    for (std::size_t a = 0; a < masks.size(); ++a) {
        for (std::size_t b = a + 1; b < masks.size(); ++b) {
            int differ = 0;
            int either = 0;
            for (std::size_t k = 0; k < masks[a].size(); ++k) {
                differ += masks[a][k] != masks[b][k] ? 1 : 0;
                either += masks[a][k] || masks[b][k] ? 1 : 0;
            }
            const float share = static_cast<float>(differ) / static_cast<float>(either);
            least = std::min(least, share);
            EXPECT_GT(share, 0.3f) << names[a] << " and " << names[b] << " look alike";
            std::printf("%s / %s: %.2f\n", names[a].c_str(), names[b].c_str(), share);
        }
    }
    std::printf("least outline difference: %.2f\n", least);
}

// Outlines that overlap by 0.8 or more (intersection over union) read as one
// figure at the board's size. Measured over every item on every build: the
// shipped units overlap by 0.67 at most, as do most pairs of two builds; the
// pairs at 0.8 and over are two of one build whose items sit in one place
// (two poles at the right hand, a small item held in front of the body) or
// whose item hides the build (a keg on the back), and those are the ones a
// player mixes up. The stand-ins, two or three to a build, come to 0.79.
constexpr float kMostAlike = 0.8f;

// Pixels of the unit colour an item shows at a place of 120 pixels, the
// figure about 60 tall: a dozen is a speck.
constexpr int kLeastItemPixels = 12;

TEST_F(UnitSilhouetteTest, NoTwoUnitsOfTheCatalogueShareAnOutlineFacingEitherWay) {
    const auto& units = loaded_.definitions->GetContent().units;
    ASSERT_GE(units.size(), kCatalogue);
    struct Pair {
        float overlap;
        std::string names;
    };
    std::vector<Pair> pairs;
    float shipped = 0.0f;
    for (const float facing : {game::GameBoard::YellowRotation, game::GameBoard::PurpleRotation}) {
        std::vector<std::vector<bool>> masks;
        for (const game::UnitData& data : units) {
            const game::Unit* unit = loaded_.definitions->FindUnit(data.name);
            ASSERT_NE(unit, nullptr);
            masks.push_back(Mask(*unit, facing));
            const auto covered = std::count(masks.back().begin(), masks.back().end(), true);
            EXPECT_GT(covered, kSide * kSide / 25) << data.name << " is (nearly) empty";
            EXPECT_LT(covered, kSide * kSide / 2) << data.name << " fills the frame";
        }
        for (std::size_t a = 0; a < masks.size(); ++a) {
            for (std::size_t b = a + 1; b < masks.size(); ++b) {
                const float overlap = Overlap(masks[a], masks[b]);
                const std::string names = units[a].name + " / " + units[b].name +
                                          (facing > 0.0f ? " (Yellow)" : " (Purple)");
                EXPECT_LT(overlap, kMostAlike) << names << " look alike";
                if (!IsExtraUnit(units[a].name) && !IsExtraUnit(units[b].name)) {
                    shipped = std::max(shipped, overlap);
                }
                pairs.push_back({overlap, names});
            }
        }
    }
    std::printf("shipped units overlap by at most %.2f\n", shipped);
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& x, const Pair& y) { return x.overlap > y.overlap; });
    for (std::size_t k = 0; k < std::min<std::size_t>(pairs.size(), 8); ++k) {
        std::printf("%s: %.2f\n", pairs[k].names.c_str(), pairs[k].overlap);
    }
}

// The measure itself: a figure against itself, one moved aside, and two
// that share half their pixels.
TEST(UnitSilhouetteMeasure, OverlapIsIntersectionOverUnion) {
    const std::vector<bool> a{true, true, false, false};
    const std::vector<bool> b{false, true, true, false};
    const std::vector<bool> none{false, false, false, false};
    EXPECT_FLOAT_EQ(Overlap(a, a), 1.0f);
    EXPECT_FLOAT_EQ(Overlap(a, b), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Overlap(a, {false, false, true, true}), 0.0f);
    EXPECT_FLOAT_EQ(Overlap(none, none), 1.0f) << "two empty frames are alike";
}

// Every unit of the catalogue side by side, in the Yellow team's colour as
// on the board: each shows its own colour on its item within its place.
TEST(UnitLineUp, EveryUnitStandsInItsPlaceShowingItsOwnColour) {
    rendertest::UseOffscreenVideo();
    rendertest::ContentRuntime loaded = rendertest::LoadCatalogueRuntime(kCatalogue);
    ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
    engine::render::WindowOptions options;
    options.width = 1280;
    options.height = 720;
    options.hidden = true;
    options.vsync = false;
    options.resizable = false;
    std::string error;
    auto window = engine::render::Window::Open(options, &error);
    ASSERT_NE(window, nullptr) << "no offscreen GL window: " << error;
    {
        engine::render::SceneRenderer renderer;
        renderer.SetPlanarShadows(false);
        engine::Runtime& rt = *loaded.rt;
        rt.SetScreenSize(window->Width(), window->Height());
        const auto& units = loaded.definitions->GetContent().units;
        ASSERT_GE(units.size(), kCatalogue);
        const int columns = 7;
        const int rows = static_cast<int>((units.size() + columns - 1) / columns);
        // Places tall enough for a banner over the unit in front of it; the
        // view's height spans the rows.
        const float place = 1.7f;
        const float rowPlace = 2.3f;
        auto& camera = rt.CreateObject("Main Camera");
        camera.AddComponent<engine::Camera>(0.5f * rowPlace * static_cast<float>(rows) + 0.1f);
        // Straight from the front and a little above, so the places stay square.
        camera.GetTransform().SetEulerAngles({20.0f, 0.0f, 0.0f});
        camera.GetTransform().SetPosition(Vec3{0.0f, 0.0f, 0.0f} -
                                          camera.GetTransform().Forward() * 20.0f);
        rt.CreateObject("Directional Light").GetTransform().SetEulerAngles({50.0f, 30.0f, 0.0f});
        const engine::Camera& view = *engine::FindMainCamera(rt);
        std::vector<Vec3> feet;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const game::Unit* unit = loaded.definitions->FindUnit(units[i].name);
            ASSERT_NE(unit, nullptr);
            engine::SceneObject& root = rt.Instantiate(unit->TemplateName());
            const int column = static_cast<int>(i) % columns;
            const int row = static_cast<int>(i) / columns;
            // Rows go up the screen from the bottom and back, column by column.
            const Vec3 at{
                (static_cast<float>(column) - 0.5f * static_cast<float>(columns - 1)) * place,
                (0.5f * static_cast<float>(rows - 1) - static_cast<float>(row)) * rowPlace - 1.0f,
                0.0f};
            root.GetTransform().SetPosition(at);
            // Facing the camera, turned a little as the collection shows them.
            root.GetTransform().SetRotation(engine::Quat::Euler(0.0f, 180.0f + 25.0f, 0.0f));
            engine::SceneObject& model = root.Child(0);
            EachObject(model.Child(1), [](engine::SceneObject& object) {
                for (engine::MeshRenderer* mesh : object.GetComponents<engine::MeshRenderer>()) {
                    mesh->GetMaterial().color = game::Unit::YellowTint();
                }
            });
            model.Child(3).SetActive(true);
            feet.push_back(at);
        }
        renderer.Render(rt, window->Width(), window->Height());
        const Pixels pixels = engine::render::ReadFramebuffer(window->Width(), window->Height());
        window->SwapBuffers();
        Keep(pixels, "catalogue-lineup.png");
        int least = pixels.width * pixels.height;
        for (std::size_t i = 0; i < units.size(); ++i) {
            SCOPED_TRACE(units[i].name);
            // The place on screen, round the middle of the figure.
            const Vec3 middle = view.WorldToScreenPoint(feet[i] + Vec3{0.0f, 1.0f, 0.0f});
            const float perUnit =
                static_cast<float>(window->Height()) / (2.0f * view.OrthographicSize());
            const float half = 0.5f * place * perUnit;
            const float halfHeight =
                0.5f * rowPlace * perUnit * std::cos(20.0f * 3.14159265f / 180.0f);
            const engine::Color accent = units[i].body.accentColor;
            const Rgb want{accent.r, accent.g, accent.b};
            int own = 0;
            int figure = 0;
            // Above the stand, whose ring is in the unit colour too.
            const float above = view.WorldToScreenPoint(feet[i] + Vec3{0.0f, 0.15f, 0.0f}).y;
            for (int y = static_cast<int>(std::max(middle.y - halfHeight, above));
                 y < static_cast<int>(middle.y + halfHeight); ++y) {
                for (int x = static_cast<int>(middle.x - half);
                     x < static_cast<int>(middle.x + half); ++x) {
                    if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) {
                        continue;
                    }
                    const Rgb seen = At(pixels, x, y);
                    figure += Distance(seen, kClear) > 0.15f ? 1 : 0;
                    // Lit or shaded, the hue stays: compare the colour scaled to the same peak.
                    const float scale = want.Peak() / std::max(seen.Peak(), 0.01f);
                    const Rgb evened{seen.r * scale, seen.g * scale, seen.b * scale};
                    own += Distance(evened, want) < 0.12f ? 1 : 0;
                }
            }
            EXPECT_GT(figure, static_cast<int>(half * halfHeight * 4.0f / 20.0f)) << "hardly drawn";
            EXPECT_GT(own, 150) << "its own colour is hardly seen";
            least = std::min(least, own);
        }
        std::printf("least own colour in the line-up: %d pixels\n", least);
    }
    loaded.rt.reset();
    window.reset();
}

// Every item on every build, as the board's camera sees a Yellow unit: the
// unit colour shows on the item itself (the head and the build painted
// over), so no item hides behind the body it is held by.
TEST(UnitLineUp, EveryItemOnEveryBuildShowsTheUnitColourFromTheBoardsCamera) {
    rendertest::UseOffscreenVideo();
    constexpr int kPlace = 120;
    const int columns = static_cast<int>(game::kBodyProps.size());
    const int rows = static_cast<int>(game::kBodyShapes.size());
    engine::render::WindowOptions options;
    options.width = kPlace * columns;
    options.height = kPlace * rows;
    options.hidden = true;
    options.vsync = false;
    options.resizable = false;
    std::string error;
    auto window = engine::render::Window::Open(options, &error);
    ASSERT_NE(window, nullptr) << "no offscreen GL window: " << error;
    engine::RuntimeOptions ro;
    ro.stderrLevel = engine::Log::Level::Error;
    auto rt = std::make_unique<engine::Runtime>(ro);
    {
        engine::render::SceneRenderer renderer;
        renderer.SetPlanarShadows(false);
        rt->SetScreenSize(window->Width(), window->Height());
        // World units per place: room for the tallest item.
        constexpr float kWorld = 2.4f;
        auto& camera = rt->CreateObject("Main Camera");
        camera.AddComponent<engine::Camera>(0.5f * kWorld * static_cast<float>(rows));
        camera.GetTransform().SetEulerAngles({35.0f, -45.0f, 0.0f});
        camera.GetTransform().SetPosition(-camera.GetTransform().Forward() * 40.0f);
        rt->CreateObject("Directional Light").GetTransform().SetEulerAngles({50.0f, 30.0f, 0.0f});
        const Vec3 right = camera.GetTransform().Right();
        const Vec3 up = camera.GetTransform().Up();
        const Color accent{0.85f, 0.2f, 0.7f, 1.0f};
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                game::UnitData data;
                data.name = std::string(game::kBodyShapes[static_cast<std::size_t>(row)]) + " " +
                            std::string(game::kBodyProps[static_cast<std::size_t>(column)]);
                data.tier = game::UnitTier::Pawn;
                data.body.shape = game::kBodyShapes[static_cast<std::size_t>(row)];
                data.body.prop = game::kBodyProps[static_cast<std::size_t>(column)];
                data.body.accentColor = accent;
                auto& root = rt->CreateObject(data.name);
                game::Unit::BuildTemplate(root, data);
                // Place centres, a point 1.0 up the figure on each, for the tall items.
                const float across =
                    (static_cast<float>(column) - 0.5f * static_cast<float>(columns - 1)) * kWorld;
                const float down =
                    (0.5f * static_cast<float>(rows - 1) - static_cast<float>(row)) * kWorld;
                root.GetTransform().SetPosition(right * across + up * down -
                                                Vec3{0.0f, 1.0f, 0.0f});
                root.GetTransform().SetRotation(
                    engine::Quat::Euler(0.0f, game::GameBoard::YellowRotation, 0.0f));
                engine::SceneObject& model = root.Child(0);
                for (const char* base : {"Base", "Cylinder", "Cube"}) {
                    if (engine::SceneObject* part = model.FindChild(base)) {
                        part->SetActive(false);
                    }
                }
                EachObject(model.Child(1), [](engine::SceneObject& object) {
                    for (engine::MeshRenderer* mesh :
                         object.GetComponents<engine::MeshRenderer>()) {
                        mesh->GetMaterial().color = game::Unit::YellowTint();
                    }
                });
                model.Child(0)
                    .FindChild("Head")
                    ->GetComponent<engine::MeshRenderer>()
                    ->GetMaterial()
                    .color = game::Unit::YellowTint();
            }
        }
        renderer.Render(*rt, window->Width(), window->Height());
        const Pixels pixels = engine::render::ReadFramebuffer(window->Width(), window->Height());
        window->SwapBuffers();
        Keep(pixels, "bodies-builds-by-items.png");
        const Rgb want{accent.r, accent.g, accent.b};
        int least = kPlace * kPlace;
        std::string leastName;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const std::string name =
                    std::string(game::kBodyShapes[static_cast<std::size_t>(row)]) + " with " +
                    std::string(game::kBodyProps[static_cast<std::size_t>(column)]);
                int own = 0;
                // Rows from the top of the frame; the pixels' rows from its bottom.
                const int y0 = (rows - 1 - row) * kPlace;
                for (int y = y0; y < y0 + kPlace; ++y) {
                    for (int x = column * kPlace; x < (column + 1) * kPlace; ++x) {
                        const Rgb seen = At(pixels, x, y);
                        const float scale = want.Peak() / std::max(seen.Peak(), 0.01f);
                        const Rgb evened{seen.r * scale, seen.g * scale, seen.b * scale};
                        own += seen.Peak() > 0.15f && Distance(evened, want) < 0.15f ? 1 : 0;
                    }
                }
                EXPECT_GE(own, kLeastItemPixels) << name << ": the item hardly shows its colour";
                if (own < least) {
                    least = own;
                    leastName = name;
                }
            }
        }
        std::printf("least item colour: %s, %d pixels\n", leastName.c_str(), least);
    }
    rt.reset();
    window.reset();
}

// The offline match in a window, the pointer moved through SDL's queue and
// routed to the tooltip as the game routes it.
class UnitTooltipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        auto loaded = rendertest::LoadContentRuntime();
        ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
        rt_ = std::move(loaded.rt);
        engine::render::FrontEndOptions options;
        options.window.hidden = true;
        options.window.vsync = false;
        options.window.resizable = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
        match_ = rendertest::LoadOfflineMatch(*rt_);
        ASSERT_NE(match_, nullptr);
        // The callbacks live in the front end and hold the runtime as a plain pointer, so no
        // events may be pumped once the runtime is gone.
        engine::Runtime* rt = rt_.get();
        front_->onPointerMove = [rt](Vec3 p, bool overUi) {
            // The tooltip is looked up on each move, and a runtime without one simply ignores the
            // pointer.
            if (game::UnitTooltip* tooltip = game::UnitTooltip::Find(*rt)) {
                tooltip->PointerMoved(p, overUi);
            }
        };
        front_->onPointerLeave = [rt] {
            if (game::UnitTooltip* tooltip = game::UnitTooltip::Find(*rt)) {
                tooltip->PointerLeft();
            }
        };
        tooltip_ = game::UnitTooltip::Find(*rt_);
        ASSERT_NE(tooltip_, nullptr);
        Frame(30);
    }

    void TearDown() override {
        // The runtime is null when SetUp stopped before taking it over.
        if (rt_) {
            game::CloudSaver::Of(*rt_).DeInit();
        }
        rt_.reset();
        front_.reset();
    }

    // Events are pumped before each tick, so a move queued by a test is seen by the tick that
    // follows. Only the state after the last tick is drawn, captured and presented, however many
    // ticks are asked for.
    Pixels Frame(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            front_->PumpEvents(*rt_);
            rt_->Tick();
        }
        front_->Render(*rt_, engine::Clock::kTickSeconds);
        Pixels pixels = front_->Capture();
        front_->Present();
        return pixels;
    }

    // Only queues the motion; nothing changes until the next Frame pumps it.
    void MoveTo(Vec3 screen) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(front_->GetWindow().Handle());
        event.motion.x = static_cast<int>(std::floor(screen.x));
        // Screen points count y upwards from the bottom, SDL counts rows down from the top. In a
        // window 720 high, y = 100.4 becomes 720 - 1 - 100 = 619, and y = 0 becomes the last row,
        // 719.
        event.motion.y = front_->GetWindow().Height() - 1 - static_cast<int>(std::floor(screen.y));
        SDL_PushEvent(&event);
    }

    void LeaveWindow() {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(front_->GetWindow().Handle());
        event.window.event = SDL_WINDOWEVENT_LEAVE;
        SDL_PushEvent(&event);
    }

    // Where the pointer rests on a unit: the middle of its body.
    Vec3 OnUnit(const game::UnitEntity& unit) const {
        // The result keeps y upwards, which is what MoveTo expects; the panel's rectangle has to
        // be compared with a flipped y.
        return engine::FindMainCamera(*rt_)->WorldToScreenPoint(unit.GetTransform().Position() +
                                                                Vec3{0.0f, 0.3f, 0.0f});
    }

    // The panel as the UI last drew it, or null when it was not drawn.
    std::optional<engine::render::UiRenderer::DrawnWidget> DrawnPanel() const {
        for (const auto& drawn : front_->Ui().Drawn()) {
            // Matched by widget identity against the list from the last render, so a Frame must
            // come between a change and this call.
            if (drawn.widget == tooltip_->plate) {
                return drawn;
            }
        }
        return std::nullopt;
    }

    std::vector<game::UnitEntity*> LivingUnits() const {
        std::vector<game::UnitEntity*> out;
        for (game::UnitEntity* unit : match_->Board().Registry().AllUnits()) {
            // Units without a cell are left out along with the dead, so callers may rely on MyCell
            // and on the unit being alive at the time of the call.
            if (unit != nullptr && unit->IsAlive() && unit->MyCell() != nullptr) {
                out.push_back(unit);
            }
        }
        return out;
    }

    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<engine::Runtime> rt_;
    // Both plain pointers are borrowed, not owned, and must not be used after the runtime is
    // reset.
    game::OfflineMatch* match_ = nullptr;
    game::UnitTooltip* tooltip_ = nullptr;
};

TEST_F(UnitTooltipTest, LeavingTheWindowHidesThePanelAndTheEmphasis) {
    game::UnitEntity* pointed = nullptr;
    for (game::UnitEntity* unit : LivingUnits()) {
        MoveTo(OnUnit(*unit));
        Frame();
        // The first unit that is really named will do, since the UI or another unit may cover some
        // of them.
        if (tooltip_->ShownUnit() == unit) {
            pointed = unit;
            break;
        }
    }
    ASSERT_NE(pointed, nullptr);
    // These checks make the later ones mean something: the panel and the pointer must be there
    // before leaving can remove them.
    ASSERT_TRUE(DrawnPanel().has_value());
    ASSERT_TRUE(front_->Scene().Pointer().has_value());

    LeaveWindow();
    Frame();
    EXPECT_FALSE(tooltip_->Showing());
    EXPECT_FALSE(DrawnPanel().has_value());
    EXPECT_FALSE(front_->Scene().Pointer().has_value()) << "no cell stays emphasised";
    // Back in the window, hovering works as before.
    MoveTo(OnUnit(*pointed));
    Frame();
    EXPECT_EQ(tooltip_->ShownUnit(), pointed);
}

TEST_F(UnitTooltipTest, HoveringAUnitNamesItWithItsHealthAndLeavingItHidesThePanel) {
    EXPECT_FALSE(DrawnPanel().has_value()) << "nothing is shown before the pointer moves";
    const std::vector<game::UnitEntity*> units = LivingUnits();
    ASSERT_EQ(units.size(), 12u);
    int shown = 0;
    for (game::UnitEntity* unit : units) {
        SCOPED_TRACE(unit->Unit()->Name() + " of " +
                     (unit->Team() == game::UnitTeam::Yellow ? "Yellow" : "Purple"));
        const Vec3 pointer = OnUnit(*unit);
        MoveTo(pointer);
        Frame();
        if (front_->UiAt(pointer)) {
            EXPECT_FALSE(tooltip_->Showing()) << "the UI drawn over the unit takes the pointer";
            continue;
        }
        // Each unit ends in one of three ways: covered by the UI, hidden behind another unit, or
        // named itself. Only the last is counted in shown and has its panel checked.
        if (tooltip_->ShownUnit() != unit) {
            // A taller unit in front may take the pointer; it is named instead.
            EXPECT_TRUE(tooltip_->Showing());
            continue;
        }
        ++shown;
        EXPECT_EQ(tooltip_->nameText->GetText(), unit->Unit()->Name());
        // Nothing has been hit yet, so current and maximum health are both the base value; a base
        // of 5 must read "Health 5 / 5".
        const int max = unit->Unit()->BaseHealth();
        EXPECT_EQ(tooltip_->healthText->GetText(),
                  "Health " + std::to_string(max) + " / " + std::to_string(max));
        const auto panel = DrawnPanel();
        ASSERT_TRUE(panel.has_value());
        // Inside the window, beside the pointer and not under it.
        const float px = pointer.x;
        // Flipped to match the panel, whose y runs downwards. No rounding is needed here, because
        // the edges are compared as floats.
        const float py = static_cast<float>(front_->GetWindow().Height()) - pointer.y;
        EXPECT_GE(panel->min.x, 0.0f);
        EXPECT_GE(panel->min.y, 0.0f);
        EXPECT_LE(panel->max.x, static_cast<float>(front_->GetWindow().Width()));
        EXPECT_LE(panel->max.y, static_cast<float>(front_->GetWindow().Height()));
        EXPECT_FALSE(px >= panel->min.x && px <= panel->max.x && py >= panel->min.y &&
                     py <= panel->max.y);
        // The distance is taken from the panel's centre: edges at 300 and 500 give 400, which is
        // 120 from a pointer at 280 and within the limit.
        EXPECT_LT(std::abs(0.5f * (panel->min.x + panel->max.x) - px), 250.0f);
        EXPECT_LT(std::abs(0.5f * (panel->min.y + panel->max.y) - py), 120.0f);
    }
    // The two continue branches skip the panel checks, so this limit keeps them from passing over
    // more than two of the twelve units.
    EXPECT_GE(shown, 10) << "nearly every unit can be pointed at";

    // A cell with no unit on it: the panel goes.
    game::Cell* empty = nullptr;
    for (game::Cell* cell : match_->Board().Cells()) {
        bool taken = false;
        for (game::UnitEntity* unit : units) {
            taken = taken || unit->MyCell() == cell;
        }
        // Only the cell with id 24 is accepted, and only if no unit stands on it; otherwise empty
        // stays null and the assertion below stops the test.
        if (!taken && cell->TransformId() == 24) {
            empty = cell;
        }
    }
    ASSERT_NE(empty, nullptr) << "the centre cell is free at the start";
    MoveTo(engine::FindMainCamera(*rt_)->WorldToScreenPoint(empty->GetTransform().Position() +
                                                            Vec3{0.0f, 0.1f, 0.0f}));
    Frame();
    EXPECT_FALSE(tooltip_->Showing());
    EXPECT_FALSE(DrawnPanel().has_value());
}

TEST_F(UnitTooltipTest, TheHealthFollowsHitsAndThePanelGoesWhenTheUnitFallsOrTheUiTakesThePointer) {
    game::UnitEntity* unit = nullptr;
    for (game::UnitEntity* candidate : LivingUnits()) {
        MoveTo(OnUnit(*candidate));
        Frame();
        if (tooltip_->ShownUnit() == candidate) {
            unit = candidate;
            break;
        }
    }
    ASSERT_NE(unit, nullptr);
    const Vec3 pointer = OnUnit(*unit);
    game::Health& health = *unit->UnitHealth();
    // Written straight into the live component, with no attack played, so the text can only follow
    // if the tooltip reads the health again.
    health.CurrentHealth -= 2;
    // Frame is evaluated as an argument, so the tick and the render happen even when no picture is
    // kept.
    Keep(Frame(), "tooltip-hover.png");
    EXPECT_EQ(tooltip_->healthText->GetText(), "Health " + std::to_string(health.CurrentHealth) +
                                                   " / " + std::to_string(health.MaxHealth));

    // The UI over the board takes the pointer first.
    tooltip_->PointerMoved(pointer, true);
    Frame();
    EXPECT_FALSE(DrawnPanel().has_value());
    MoveTo(pointer);
    Frame();
    ASSERT_TRUE(tooltip_->Showing());

    // The death is started by hand after the health reaches zero, and a single tick later the
    // panel must already be gone.
    health.CurrentHealth = 0;
    health.StartDeathNoStagger();
    Frame();
    EXPECT_FALSE(tooltip_->Showing()) << "a falling unit is not named";
    EXPECT_FALSE(DrawnPanel().has_value());
    MoveTo(pointer + Vec3{1.0f, 0.0f, 0.0f});
    Frame(30);
    // Another unit may be named at this spot, so only the fallen one is ruled out. The pointer is
    // compared and not followed, as the entity may no longer exist.
    EXPECT_NE(tooltip_->ShownUnit(), unit) << "nor once it has gone";
}

}  // namespace
