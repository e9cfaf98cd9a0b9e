// The match's scenery and screens: the drifting water, the resign control
// coming back after a play-out, and the click of a landing stone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "GameTestSupport.h"
#include "MatchHarness.h"
#include "engine/audio/Audio.h"
#include "engine/core/Renderers.h"
#include "engine/ui/CanvasGroup.h"
#include "game/board/GameBoard.h"
#include "game/board/SetupStones.h"
#include "game/presentation/ScrollTexture.h"
#include "game/scene/Doodads.h"

namespace {

TEST(ScrollTexture, TheOffsetIsTheGameTimeTimesTheSpeed) {
    struct SpeedCase {
        const char* name;
        float speed;
        int ticks;
        float timeScale;
    };
    const SpeedCase cases[] = {
        {"Default", game::ScrollTexture::kDefaultScrollSpeed, 120, 1.0f},
        {"Faster", 2.0f, 30, 1.0f},
        {"Backwards", -0.25f, 60, 1.0f},
        {"PlayOutPace", 0.5f, 120, 0.75f},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Runtime rt;
        engine::SceneObject& water = game::BuildWaterStrip(rt);
        auto* scroll = water.GetComponent<game::ScrollTexture>();
        auto* mesh = water.GetComponent<engine::MeshRenderer>();
        ASSERT_NE(scroll, nullptr);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetMaterial().mainTexture, "water");
        // Speed and time scale are set before the first tick because the expected value assumes
        // one pace for the whole run.
        scroll->scrollSpeed = c.speed;
        rt.Time().SetTimeScale(c.timeScale);
        for (int i = 0; i < c.ticks; ++i) {
            rt.Tick();
        }
        const float expected =
            static_cast<float>(c.ticks * engine::Clock::kTickSeconds) * c.timeScale * c.speed;
        EXPECT_NEAR(scroll->Offset(), expected, 1e-4f);
        EXPECT_NEAR(mesh->GetMaterial().mainTextureOffset[0], expected, 1e-4f);
        EXPECT_EQ(mesh->GetMaterial().mainTextureOffset[1], 0.0f);
    }
}

// A NaN speed makes the product NaN, and the material must then keep the offset it had, here 0.
// The two refused calls vary one thing each: an unknown property with finite numbers, then the
// known property with an infinite one. The accepted call at the end shows that a refusal does not
// block later writes.
TEST(ScrollTexture, AnOddSpeedOrPropertyLeavesTheMaterialSound) {
    engine::Runtime rt;
    engine::SceneObject& water = game::BuildWaterStrip(rt);
    auto* scroll = water.GetComponent<game::ScrollTexture>();
    engine::Material& material = water.GetComponent<engine::MeshRenderer>()->GetMaterial();
    scroll->scrollSpeed = std::numeric_limits<float>::quiet_NaN();
    rt.Tick();
    EXPECT_EQ(material.mainTextureOffset[0], 0.0f);
    EXPECT_FALSE(material.SetTextureOffset("_BumpMap", 1.0f, 0.0f));
    EXPECT_FALSE(material.SetTextureOffset(engine::Material::kMainTex,
                                           std::numeric_limits<float>::infinity(), 0.0f));
    EXPECT_EQ(material.mainTextureOffset[0], 0.0f);
    EXPECT_TRUE(material.SetTextureOffset(engine::Material::kMainTex, 0.25f, 0.5f));
    EXPECT_EQ(material.mainTextureOffset[1], 0.5f);
}

// Two turns are played so that the second fade-out starts from a group that has already faded back
// in once.
TEST(ResignControl, ComesBackWhenPlanningOpensAfterAPlayOut) {
    matchtest::MatchHarness h;
    engine::CanvasGroup* group = h.screens.exitDisplayGroup.Get();
    ASSERT_NE(group, nullptr);
    h.match->Init(3);
    EXPECT_EQ(group->Alpha(), 1.0f);
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        h.match->PassTurn();
        ASSERT_TRUE(h.RunUntilPlayOutStarts());
        EXPECT_EQ(group->Alpha(), 0.0f) << "faded out for the play-out";
        ASSERT_TRUE(h.RunUntilPlanningOpens());
        EXPECT_TRUE(h.screens.exitButton->ActiveSelf());
        EXPECT_EQ(group->Alpha(), 1.0f);
    }
}

TEST(SetupStones, EachLandingPlaysTheBoardsSecondClick) {
    gametest::BoardFixture f;
    engine::AudioPlayer& audio = engine::AudioPlayer::Of(f.rt->Services());
    // The master volume is halved, yet the click is expected at 1.0 further down: the history
    // holds the volume a clip was played with, before the master volume is applied.
    audio.SetMasterVolume(0.5f);
    audio.ClearHistory();
    std::set<int> cells{8, 9, 10, 11, 12, 15, 16, 17, 18, 19};
    int landed = 0;
    const int count =
        game::CreateRandomStoneLayout(*f.board, cells, [&](game::Cell&) { ++landed; });
    // Without a stone the checks below would compare 0 with 0 and prove nothing.
    ASSERT_GT(count, 0);
    const auto clicks = [&] {
        return std::count_if(audio.History().begin(), audio.History().end(),
                             [&](const auto& p) { return p.clip == f.board->buttonClickSound2; });
    };
    f.rt->RunFor(0.5);
    EXPECT_EQ(clicks(), 0) << "the stone is still falling";
    // This brings the time since the layout to 0.8 seconds. The stones land between 0.5 and 0.8,
    // so a change to the fall time has to keep to that window or move both checks.
    f.rt->RunFor(0.3);
    EXPECT_EQ(landed, count);
    EXPECT_EQ(clicks(), count);
    EXPECT_FLOAT_EQ(audio.History().back().volume, 1.0f) << "its scale, held to full";

    // Without a hook for the dust the click still plays.
    audio.ClearHistory();
    // None of these cells was offered to the first layout, so no stone from it stands in the way.
    std::set<int> more{22, 23, 25, 26, 29, 30, 31, 32};
    const int second = game::CreateRandomStoneLayout(*f.board, more);
    f.rt->RunFor(0.8);
    EXPECT_EQ(clicks(), second);
}

}  // namespace
