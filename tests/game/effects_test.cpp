/*
 * Checks the pooled visual effects of units: how object copies are lent out and taken back, how
 * particle effects are timed, placed, tinted and given sound, and how floating status texts look,
 * move and expire. Each fixture owns a runtime, registers templates by name in its constructor and
 * then has pools make copies from them. Tests advance time with RunFor, so they can look just
 * before and just after a deadline. Tests without a fixture cover the sign rule, the easing curves
 * and whether the loaded content prepares enough end-effect copies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/board/GameBoard.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/MathFunctions.h"
#include "game/units/Modifiers.h"
#include "game/units/ObjectPool.h"
#include "game/units/StatusText.h"

namespace {

using engine::Color;
using engine::ParticleSystem;
using engine::SceneObject;
using engine::Vec3;
using game::EffectsPlayer;
using game::ObjectPool;
using game::StatusText;
using game::StatusType;

// The four channels all differ, so a swapped or dropped channel cannot match by chance. An effect
// that is not tinted must also come back to exactly this colour.
constexpr Color kSparkColor{0.2f, 0.4f, 0.6f, 1.0f};

// Turns off only the output to stderr. The logger still records messages, which
// UnknownTemplateLeavesThePoolEmpty depends on when it searches for the warning.
engine::RuntimeOptions Quiet() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// Uses EXPECT rather than ASSERT, so one failure reports every wrong channel. Failures point at
// these lines and not at the caller, so table-driven callers need a SCOPED_TRACE to show which
// case broke.
void ExpectColor(Color actual, Color expected) {
    EXPECT_FLOAT_EQ(actual.r, expected.r);
    EXPECT_FLOAT_EQ(actual.g, expected.g);
    EXPECT_FLOAT_EQ(actual.b, expected.b);
    EXPECT_FLOAT_EQ(actual.a, expected.a);
}

// Offers two templates: Marker carries a particle system, while Bare adds nothing and so serves
// the case where a requested component is absent.
class PoolTest : public ::testing::Test {
  protected:
    PoolTest() {
        rt.RegisterTemplate("Marker", [](SceneObject& root) {
            EffectsPlayer::BuildParticleTemplate(root, "marker", kSparkColor);
        });
        rt.RegisterTemplate("Bare", [](SceneObject&) {});
    }

    // Initialised before the constructor body runs, so the templates can be registered there. It
    // also outlives the pools that the tests create as locals, which refer to it.
    engine::Runtime rt{Quiet()};
};

// Two pools with different names must share one "Object Pool" root, each with its own holder below
// it: Object Pool / Archer and Object Pool / Priest.
TEST_F(PoolTest, StartsWithOneSwitchedOffCopyUnderItsNamedParents) {
    ObjectPool pool(rt, "Archer", "Marker");
    ObjectPool other(rt, "Priest", "Marker");

    EXPECT_EQ(pool.AvailableCount(), 1u);
    EXPECT_EQ(pool.UnavailableCount(), 0u);
    ASSERT_NE(pool.Parent(), nullptr);
    EXPECT_EQ(pool.Parent()->Name(), "Archer");
    ASSERT_EQ(pool.Parent()->ChildCount(), 1u);
    EXPECT_FALSE(pool.Parent()->Child(0).ActiveSelf());

    SceneObject* grandParent = rt.FindPath("Object Pool");
    ASSERT_NE(grandParent, nullptr);
    EXPECT_EQ(pool.Parent()->Parent(), grandParent);
    EXPECT_EQ(other.Parent()->Parent(), grandParent);
}

// The pool starts with one copy, so the second request finds none free and has to make one. That
// leaves 0 available and 2 in use.
TEST_F(PoolTest, GrowsByOneWhenDryAndReusesReturnedCopies) {
    ObjectPool pool(rt, "Archer", "Marker");

    SceneObject* first = pool.GetNextAvailable();
    SceneObject* second = pool.GetNextAvailable();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->ActiveSelf());
    EXPECT_EQ(pool.AvailableCount(), 0u);
    EXPECT_EQ(pool.UnavailableCount(), 2u);

    pool.Deactivate(*first);
    EXPECT_FALSE(first->ActiveSelf());
    EXPECT_EQ(pool.AvailableCount(), 1u);
    EXPECT_EQ(pool.UnavailableCount(), 1u);

    // The returned copy must be handed out again before a new one is made, so the holder still has
    // two children afterwards.
    EXPECT_EQ(pool.GetNextAvailable(), first);
    EXPECT_EQ(pool.Parent()->ChildCount(), 2u);
}

// A copy may be moved under another object while in use. Returning it switches it off but leaves
// it there, so code that reuses a copy must not assume it sits under the pool's holder.
TEST_F(PoolTest, DeactivateKeepsTheParentAndIgnoresASecondReturn) {
    ObjectPool pool(rt, "Archer", "Marker");
    SceneObject& holder = rt.CreateObject("Unit");
    SceneObject* copy = pool.GetNextAvailable();
    copy->SetParent(&holder);

    pool.Deactivate(*copy);
    // If this second return were counted, the copy would be listed twice and the two requests
    // below would both receive it, giving one object to two users.
    pool.Deactivate(*copy);

    EXPECT_EQ(copy->Parent(), &holder);
    EXPECT_EQ(pool.AvailableCount(), 1u);
    EXPECT_EQ(pool.GetNextAvailable(), copy);
    EXPECT_NE(pool.GetNextAvailable(), copy);
}

TEST_F(PoolTest, OutlivesItsDestroyedHoldersWithoutHandingOutAnything) {
    ObjectPool pool(rt, "Archer", "Marker");
    // Destroying the root takes the holder and its copies with it. The flush has to come before
    // the checks, so that the pool is asked about objects that are really gone.
    rt.FindPath("Object Pool")->Destroy();
    rt.FlushDestroyed();

    EXPECT_EQ(pool.Parent(), nullptr);
    EXPECT_EQ(pool.AvailableCount(), 0u);
    EXPECT_EQ(pool.GetNextAvailable(), nullptr);

    // The old pool stays empty, but a new one must recreate the shared root instead of relying on
    // the destroyed one.
    ObjectPool fresh(rt, "Archer", "Marker");
    ASSERT_NE(rt.FindPath("Object Pool"), nullptr);
    EXPECT_NE(fresh.GetNextAvailable(), nullptr);
}

TEST_F(PoolTest, UnknownTemplateLeavesThePoolEmpty) {
    ObjectPool pool(rt, "Archer", "Missing");

    EXPECT_EQ(pool.GetNextAvailable(), nullptr);
    EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Warning, "'Missing'"));
}

// GetNext takes a copy first and looks for the component afterwards. When the lookup fails, the
// copy has to go back, otherwise each failed call would leave one marked as in use for good.
TEST_F(PoolTest, GetNextWithoutTheComponentPutsTheCopyBack) {
    ObjectPool pool(rt, "Archer", "Bare");

    EXPECT_EQ(pool.GetNext<ParticleSystem>(), nullptr);
    EXPECT_EQ(pool.AvailableCount(), 1u);
    EXPECT_EQ(pool.UnavailableCount(), 0u);
}

// Builds Unit / Archer with an EffectsPlayer on Archer, and a separate Target at (3, 0, 2). Unit
// is the root of the player's own hierarchy, which matters for effects placed with localEffect.
class EffectsTest : public ::testing::Test {
  protected:
    EffectsTest() {
        // Registered before the player is built, because a pool whose template name is unknown
        // stays empty and every play would give null.
        rt.RegisterTemplate("Spark", [](SceneObject& root) {
            EffectsPlayer::BuildParticleTemplate(root, "spark", kSparkColor, true);
        });
        unit = &rt.CreateObject("Unit");
        SceneObject& archer = rt.Build("Archer", unit, [](SceneObject& root) {
            root.AddComponent<EffectsPlayer>("Spark", "zap").effectDuration = kDuration;
        });
        player = archer.GetComponent<EffectsPlayer>();
        target = &rt.CreateObject("Target");
        target->GetTransform().SetPosition({3.0f, 0.0f, 2.0f});
    }

    static constexpr float kDuration = 0.5f;

    // Judges by the active flag alone: the pool switches a copy on when lending it and off when
    // taking it back. The effect must still exist, since the pointer is followed unchecked.
    bool InPool(const ParticleSystem* effect) const { return !effect->Object().ActiveSelf(); }
    // Follows the collider pointer without a check, so it works only for copies of a template that
    // has a SphereCollider, as Spark does.
    bool ColliderOn(const ParticleSystem* effect) const {
        return effect->Object().GetComponent<engine::SphereCollider>()->Enabled();
    }

    engine::Runtime rt{Quiet()};
    // These three point at objects held by rt. A test that destroys one of them must not use its
    // pointer after the flush.
    SceneObject* unit = nullptr;
    EffectsPlayer* player = nullptr;
    SceneObject* target = nullptr;
};

TEST_F(EffectsTest, PoolIsNamedAfterThePlayersObject) {
    ASSERT_NE(player->EffectPool(), nullptr);
    EXPECT_EQ(player->EffectPool()->Parent()->Name(), "Archer");
    EXPECT_EQ(player->EffectPool()->AvailableCount(), 1u);
}

// After 1 s the first effect has not been returned, so the second play cannot reuse it and the
// pool has to grow to two copies.
TEST_F(EffectsTest, TwoPlaysWithinTheStopDelayUseTwoInstances) {
    ParticleSystem* first = player->Play(target->GetTransform(), false, false, false);
    rt.RunFor(1.0);
    ParticleSystem* second = player->Play(target->GetTransform(), false, false, false);

    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_EQ(player->EffectPool()->UnavailableCount(), 2u);
    EXPECT_EQ(player->EffectPool()->AvailableCount(), 0u);
}

TEST_F(EffectsTest, PlainEffectStopsAfterTwoSecondsAndReturnsAfterItsDuration) {
    ParticleSystem* effect = player->Play(target->GetTransform(), false, false, false);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsEmitting());
    EXPECT_FALSE(ColliderOn(effect));

    // The effect ends in two stages: emission stops at kStopDelay, then the copy goes back
    // kDuration later. The checks fall 0.05 s, 0.45 s and 0.55 s after the stop, so the 0.5 s
    // duration lies between the last two.
    rt.RunFor(EffectsPlayer::kStopDelay + 0.05);
    EXPECT_FALSE(effect->IsEmitting());
    rt.RunFor(kDuration - 0.1);
    EXPECT_FALSE(InPool(effect));

    rt.RunFor(0.1);
    EXPECT_TRUE(InPool(effect));
    // The collider is off while the plain effect plays and must be on again after the return, so
    // that the next user of the copy finds it in its starting state.
    EXPECT_TRUE(ColliderOn(effect));
    EXPECT_EQ(player->EffectPool()->AvailableCount(), 1u);
    EXPECT_TRUE(player->LingeringEffects().empty());
}

TEST_F(EffectsTest, PlacementFollowsParentingFlags) {
    SceneObject& limb = rt.CreateObject("Limb", unit);
    limb.GetTransform().SetLocalPosition({1.0f, 0.0f, 0.0f});
    unit->GetTransform().SetPosition({-2.0f, 0.0f, 0.0f});

    struct Case {
        const char* name;
        bool noParent;
        bool localEffect;
        SceneObject* parent;  // null: the pool's holder
        Vec3 position;
    };
    const std::vector<Case> cases = {
        {"parented to target", false, false, target, {3.0f, 0.0f, 2.0f}},
        {"moved, not parented", true, false, nullptr, {3.0f, 0.0f, 2.0f}},
        {"parented to own root", false, true, unit, {-2.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->localEffect = c.localEffect;
        // The second argument makes the effect linger, so earlier copies stay in use and each case
        // gets a fresh one. A reused copy could still hang under the parent of the case before,
        // since returning it does not move it.
        ParticleSystem* effect = player->Play(target->GetTransform(), true, c.noParent, false);
        ASSERT_NE(effect, nullptr);
        SceneObject* expectedParent = c.parent ? c.parent : player->EffectPool()->Parent();
        EXPECT_EQ(effect->Object().Parent(), expectedParent);
        const Vec3 at = effect->GetTransform().Position();
        EXPECT_FLOAT_EQ(at.x, c.position.x);
        EXPECT_FLOAT_EQ(at.z, c.position.z);
    }
}

// Stop acts only on lingering effects. At 1.5 s the normal stop at kStopDelay has not come yet, so
// an effect that still emits shows that the call did not cut it short.
TEST_F(EffectsTest, StopIgnoresEffectsThatDoNotLinger) {
    ParticleSystem* effect = player->Play(target->GetTransform(), false, false, false);
    player->Stop(effect, true);

    rt.RunFor(1.5);
    EXPECT_FALSE(InPool(effect));
    EXPECT_TRUE(effect->IsEmitting());
}

TEST_F(EffectsTest, LingeringEffectRunsUntilStopped) {
    ParticleSystem* effect = player->Play(target->GetTransform(), true, false, false);
    rt.RunFor(5.0);
    ASSERT_EQ(player->LingeringEffects(), std::vector<ParticleSystem*>{effect});
    EXPECT_TRUE(effect->IsEmitting());

    // Stopping a lingering effect starts the same two stages a plain effect goes through, counted
    // from this call. The effect stays in the lingering list until its copy is back in the pool,
    // not just until it stops emitting.
    player->Stop(effect, false);
    rt.RunFor(EffectsPlayer::kStopDelay + kDuration - 0.05);
    EXPECT_FALSE(InPool(effect));
    EXPECT_EQ(player->LingeringEffects().size(), 1u);

    rt.RunFor(0.1);
    EXPECT_TRUE(InPool(effect));
    EXPECT_TRUE(player->LingeringEffects().empty());
}

TEST_F(EffectsTest, StopAllEmptiesLingeringEffectsAboutOnePointOneSecondsLater) {
    ParticleSystem* a = player->Play(target->GetTransform(), true, false, false);
    ParticleSystem* b = player->Play({1.0f, 0.0f, 1.0f}, true, false);
    player->StopAll();

    // StopAll works to a shorter schedule than a single Stop. The checks fall at 0.15 s, 1.05 s
    // and 1.15 s after the call: emission has ended by the first, and both copies return between
    // the last two.
    rt.RunFor(0.15);
    EXPECT_FALSE(a->IsEmitting());
    EXPECT_FALSE(b->IsEmitting());
    rt.RunFor(0.9);
    EXPECT_EQ(player->LingeringEffects().size(), 2u);

    rt.RunFor(0.1);
    EXPECT_TRUE(player->LingeringEffects().empty());
    EXPECT_TRUE(InPool(a));
    EXPECT_TRUE(InPool(b));
    EXPECT_EQ(player->EffectPool()->AvailableCount(), 2u);
}

// The single Stop would return the copy at kStopDelay + 0.5 s. StopAll, called at 0.5 s, returns
// it earlier, and the copy is playing again from 1.7 s. The last run reaches 4.7 s, well past the
// first deadline, so a leftover timer would show up by taking the reused effect away.
TEST_F(EffectsTest, LaterStopReplacesAnEarlierOneSoTheReusedEffectIsNotTakenBack) {
    ParticleSystem* effect = player->Play(target->GetTransform(), true, false, false);
    player->Stop(effect, false);
    rt.RunFor(0.5);
    player->StopAll();
    rt.RunFor(1.2);
    ASSERT_TRUE(InPool(effect));

    ASSERT_EQ(player->Play(target->GetTransform(), true, false, false), effect);
    rt.RunFor(3.0);
    EXPECT_FALSE(InPool(effect));
    EXPECT_EQ(player->LingeringEffects(), std::vector<ParticleSystem*>{effect});
}

TEST_F(EffectsTest, EffectDestroyedWithItsTargetIsDroppedAndReplaced) {
    // With noParent false the effect becomes a child of the target, so destroying the target
    // destroys the pool's only copy too. The player must drop it from its list, StopAll must cope
    // with its absence, and the next play needs a new copy.
    player->Play(target->GetTransform(), true, false, false);
    target->Destroy();
    rt.FlushDestroyed();

    EXPECT_TRUE(player->LingeringEffects().empty());
    player->StopAll();
    rt.RunFor(1.2);
    EXPECT_NE(player->Play({0.0f, 0.0f, 0.0f}, false, false), nullptr);
}

// Tinting changes the copy itself, so a later play without a tint has to restore the template
// colour. The second case checks this for a transparent NextColor and the fourth for a play at a
// target, both straight after a red one.
TEST_F(EffectsTest, NextColorTintsOnlyPointPlaysAndOnlyWhenVisible) {
    const Color red{1.0f, 0.0f, 0.0f, 0.8f};
    struct Case {
        const char* name;
        Color next;
        bool atPoint;
        Color expected;
    };
    // Each case reuses the copy the one before tinted.
    const std::vector<Case> cases = {
        {"point, tinted", red, true, red},
        {"point, transparent", Color::Clear(), true, kSparkColor},
        {"point, tinted again", red, true, red},
        {"target ignores the tint", red, false, kSparkColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->NextColor = c.next;
        ParticleSystem* effect = c.atPoint
                                     ? player->Play({1.0f, 0.0f, 1.0f}, true, false)
                                     : player->Play(target->GetTransform(), true, false, false);
        ASSERT_NE(effect, nullptr);
        ExpectColor(effect->StartColor(), c.expected);
        // Sends the copy back before the next case; 1.2 s is enough for StopAll's return. The
        // final count of one confirms that the same copy served every case, without which the
        // colour checks would prove nothing about reuse.
        player->StopAll();
        rt.RunFor(1.2);
        ASSERT_TRUE(InPool(effect));
    }
    EXPECT_EQ(player->EffectPool()->AvailableCount(), 1u);
}

TEST_F(EffectsTest, SoundPlaysAtThePositionOrAsOneShot) {
    // The audio service does not exist until a sound is first played, so it has to be looked up
    // again after the plays.
    EXPECT_EQ(rt.Services().Find<engine::AudioPlayer>(), nullptr);

    player->Play(target->GetTransform(), false, false, true);
    // The point overload gets false as its last flag and still records a clip, but as a one-shot
    // at master volume with no position.
    player->Play({5.0f, 0.0f, 1.0f}, false, false);

    auto* audio = rt.Services().Find<engine::AudioPlayer>();
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->History().size(), 2u);
    const auto& positional = audio->History()[0];
    EXPECT_EQ(positional.clip, "zap");
    EXPECT_TRUE(positional.positional);
    EXPECT_FLOAT_EQ(positional.position.x, 3.0f);
    EXPECT_FLOAT_EQ(positional.position.z, 2.0f);
    const auto& oneShot = audio->History()[1];
    EXPECT_FALSE(oneShot.positional);
    EXPECT_FLOAT_EQ(oneShot.volume, audio->MasterVolume());

    // With no clip name the effect still plays, but nothing is added to the history.
    player->soundEffect.clear();
    player->Play(target->GetTransform(), false, false, true);
    EXPECT_EQ(audio->History().size(), 2u);
}

TEST_F(EffectsTest, PlayerWithoutATemplatePlaysNothing) {
    auto& silent = rt.CreateObject("Silent").AddComponent<EffectsPlayer>();
    EXPECT_EQ(silent.Play(target->GetTransform(), true, false, false), nullptr);
    EXPECT_EQ(silent.Play({0.0f, 0.0f, 0.0f}, true, false), nullptr);
    EXPECT_TRUE(silent.LingeringEffects().empty());
}

// Sets up an orthographic-style view of size 5 centred on the origin and a pool of status texts.
// The template is registered before the pool is made, since the pool builds its first copy at
// once.
class StatusTextTest : public ::testing::Test {
  protected:
    StatusTextTest() {
        rt.RegisterTemplate("Status Text", StatusText::BuildTemplate);
        SceneObject& cam = rt.CreateObject("Main Camera");
        cam.AddComponent<engine::Camera>(5.0f);
        cam.GetTransform().SetPosition({0.0f, 0.0f, -10.0f});
        pool = std::make_unique<ObjectPool>(rt, "Archer", "Status Text");
    }

    StatusText* Next() { return pool->GetNext<StatusText>(); }
    // Finds the widget that is on the same object as the label but is not the label itself. An
    // empty rectangle means there is no such widget.
    static engine::UiRect HolderRect(const StatusText* text) {
        for (const engine::Widget* w : text->Object().GetComponents<engine::Widget>()) {
            if (w != text->Label()) {
                return w->Rect();
            }
        }
        return {};
    }

    engine::Runtime rt{Quiet()};
    // Declared after rt and so destroyed before it. Held by pointer because it can only be made
    // once the template is registered, and because one test destroys it early.
    std::unique_ptr<ObjectPool> pool;
};

// The assist and crit flags matter only for Damage. Weaken is tried with both set and Haste with
// crit set, and they keep the look of their kind.
TEST_F(StatusTextTest, ColourOutlineAndSizeFollowTheKind) {
    const float base = static_cast<float>(StatusText::kTemplateFontSize);
    const Color white{1.0f, 1.0f, 1.0f, 1.0f};
    const Color damageRing{0.78f, 0.04f, 0.04f, 1.0f};
    const Color healGreen{0.25f, 0.95f, 0.3f, 1.0f};
    const Color dark{0.02f, 0.03f, 0.05f, 0.95f};
    // The action colours, solid so a word reads over the board.
    const Color crowd{1.0f, 0.0f, 1.0f, 1.0f};
    const Color assistWord{0.1f, 0.85f, 0.1f, 1.0f};
    struct Case {
        const char* name;
        StatusType type;
        bool assist;
        bool crit;
        Color color;
        float scale;
        Color outline;
        float outlineWidth;
    };
    // Hits are white in a red ring and heals green, never a side's yellow;
    // words stay at least 22 px on the reference canvas.
    const std::vector<Case> cases = {
        {"critical heal", StatusType::Damage, true, true, healGreen, 1.25f, dark, 3.0f},
        {"critical hit", StatusType::Damage, false, true, white, 1.25f, damageRing, 3.0f},
        {"heal", StatusType::Damage, true, false, healGreen, 1.0f, dark, 3.0f},
        {"hit", StatusType::Damage, false, false, white, 1.0f, damageRing, 3.0f},
        {"stun", StatusType::Stun, false, false, crowd, 0.55f, dark, 2.0f},
        {"weaken", StatusType::Weaken, true, true, crowd, 0.55f, dark, 2.0f},
        {"shield", StatusType::Shield, false, false, assistWord, 0.55f, dark, 2.0f},
        {"haste", StatusType::Haste, false, true, assistWord, 0.55f, dark, 2.0f},
        {"blocked", StatusType::Blocked, false, false, {1.0f, 0.0f, 0.0f, 1.0f}, 0.6f, dark, 2.0f},
        {"experience", StatusType::None, false, false, StatusText::ExpTextColor, 0.66f, dark, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusText* text = Next();
        ASSERT_NE(text, nullptr);
        text->SetText(c.name, {0.0f, 0.0f, 0.0f}, c.assist, c.type, pool.get(), 0, c.crit);
        EXPECT_EQ(text->Label()->GetText(), c.name);
        ExpectColor(text->Label()->GetColor(), c.color);
        ExpectColor(text->Label()->OutlineColor(), c.outline);
        EXPECT_FLOAT_EQ(text->Label()->OutlineWidth(), c.outlineWidth);
        EXPECT_EQ(text->Label()->FontSize(), static_cast<int>(std::lround(base * c.scale)));
        // The smallest scale, 0.55, decides this limit: a template size of 40 gives 22, while 39
        // gives 21.45, which rounds to 21 and fails.
        EXPECT_GE(text->Label()->FontSize(), 22);
        EXPECT_TRUE(text->Object().GetComponent<engine::Animator>()->IsInState("Pop"));
    }
}

// Only Damage texts get a sign: a minus for hits, a plus for assists. Zero and empty text get
// none, and other kinds stay unchanged even when they are numbers, like the blocked "4".
TEST(StatusTextSign, AmountsTakeTheirSignAndWordsStayAsTheyAre) {
    struct Case {
        const char* text;
        StatusType type;
        bool assist;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"3", StatusType::Damage, false, "\u22123"}, {"12", StatusType::Damage, false, "\u221212"},
        {"2", StatusType::Damage, true, "+2"},       {"0", StatusType::Damage, false, "0"},
        {"0", StatusType::Damage, true, "0"},        {"Stun", StatusType::Stun, false, "Stun"},
        {"4", StatusType::Blocked, false, "4"},      {"+5 XP", StatusType::None, false, "+5 XP"},
        {"", StatusType::Damage, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StatusText::Signed(c.text, c.type, c.assist), c.shown);
    }
}

TEST_F(StatusTextTest, BurstFansOutRightThenLeftAndTheFourthSitsLikeTheFirst) {
    // The camera sees 5 units up and 5 × 16 / 9 across from the centre.
    const float step = StatusText::SpawnOffset / (5.0f * 16.0f / 9.0f) * 640.0f;
    const std::vector<float> offsets = {0.0f, StatusText::SpawnOffset, -StatusText::SpawnOffset,
                                        0.0f};
    for (int spawns = 0; spawns < 4; ++spawns) {
        SCOPED_TRACE(spawns);
        StatusText* text = Next();
        text->SetText("3", {0.0f, 1.0f, 0.0f}, false, StatusType::Damage, pool.get(), spawns,
                      false);
        const float offset = offsets[static_cast<std::size_t>(spawns)];
        EXPECT_FLOAT_EQ(text->LastWorldPosition().x, offset);
        EXPECT_FLOAT_EQ(text->LastWorldPosition().y, 1.0f);

        // World up is canvas up: one unit over the centre lands 72 px above it.
        const float centreX = 640.0f + (offset > 0.0f ? step : offset < 0.0f ? -step : 0.0f);
        const engine::UiRect holder = HolderRect(text);
        EXPECT_NEAR(holder.x + holder.width * 0.5f, centreX, 1e-3f);
        // Canvas y grows downwards: the middle is at 360, and one unit up takes off 72, giving
        // 288.
        EXPECT_NEAR(holder.y + holder.height * 0.5f, 288.0f, 1e-3f);
        EXPECT_EQ(text->Label()->Rect(), holder);
    }
}

// Without an active camera there is no way to turn a world position into a canvas position, so the
// rectangle is left alone. The world position is still recorded, including the sideways offset for
// spawn 1.
TEST_F(StatusTextTest, WithoutACameraTheHolderStaysPut) {
    rt.Find("Main Camera")->SetActive(false);
    StatusText* text = Next();
    const engine::UiRect before = HolderRect(text);

    text->SetText("7", {2.0f, 0.0f, 0.0f}, false, StatusType::Damage, pool.get(), 1, false);

    EXPECT_EQ(HolderRect(text), before);
    EXPECT_FLOAT_EQ(text->LastWorldPosition().x, 2.0f + StatusText::SpawnOffset);
}

TEST_F(StatusTextTest, OutOfRangeKindThrowsNamingTheArgument) {
    StatusText* text = Next();
    try {
        text->SetText("?", {}, false, static_cast<StatusType>(11), pool.get(), 0, false);
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("sType"), std::string::npos);
    }
    // The kind must be rejected before the label is written, so a failed call leaves no half-set
    // text behind.
    EXPECT_EQ(text->Label()->GetText(), "");
}

TEST_F(StatusTextTest, TextReturnsToItsPoolAfterTwoSeconds) {
    StatusText* text = Next();
    text->SetText("12", {}, false, StatusType::Damage, pool.get(), 0, false);

    rt.RunFor(StatusText::kShowSeconds - 0.05);
    EXPECT_TRUE(text->Object().ActiveSelf());
    EXPECT_EQ(text->Label()->GetText(), "\u221212");
    EXPECT_EQ(pool->UnavailableCount(), 1u);

    rt.RunFor(0.1);
    EXPECT_FALSE(text->Object().ActiveSelf());
    // The label is cleared on return, so a copy taken out again does not start with the old
    // amount.
    EXPECT_EQ(text->Label()->GetText(), "");
    EXPECT_EQ(pool->AvailableCount(), 1u);
}

// The second SetText has to restart the countdown. The check comes 2.5 s after the first call but
// only 1 s after the second, so a countdown kept from the first call would already have cleared
// the text.
TEST_F(StatusTextTest, ShownAgainBeforeReturningItStaysTheFullTime) {
    StatusText* text = Next();
    text->SetText("1", {}, false, StatusType::Damage, pool.get(), 0, false);
    rt.RunFor(1.5);
    text->SetText("2", {}, false, StatusType::Damage, pool.get(), 0, false);

    rt.RunFor(1.0);
    EXPECT_TRUE(text->Object().ActiveSelf());
    EXPECT_EQ(text->Label()->GetText(), "\u22122");
}

// The copy belongs to the scene and survives its pool. When its time is up it still clears its
// label, but it stays switched on, because switching it off is part of the return to a pool that
// no longer exists.
TEST_F(StatusTextTest, TextWhosePoolIsGoneOnlyClears) {
    StatusText* text = Next();
    text->SetText("9", {}, true, StatusType::Damage, pool.get(), 0, false);
    pool.reset();

    rt.RunFor(StatusText::kShowSeconds + 0.1);
    EXPECT_EQ(text->Label()->GetText(), "");
    EXPECT_TRUE(text->Object().ActiveSelf());
}

TEST(EasingTest, CurvesHitTheirKnownValues) {
    struct Case {
        const char* name;
        float (*curve)(float);
        float at0;
        float atHalf;
        float at1;
    };
    const std::vector<Case> cases = {
        {"Sinerp", game::Sinerp, 0.0f, 0.70710678f, 1.0f},
        {"Coserp", game::Coserp, 0.0f, 0.29289322f, 1.0f},
        {"Quadratic", game::Quadratic, 0.0f, 0.25f, 1.0f},
        {"SmoothStep", game::SmoothStep, 0.0f, 0.5f, 1.0f},
        {"SmootherStep", game::SmootherStep, 0.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.curve(0.0f), c.at0, 1e-6f);
        EXPECT_NEAR(c.curve(0.5f), c.atHalf, 1e-6f);
        EXPECT_NEAR(c.curve(1.0f), c.at1, 1e-6f);
    }
    // Both smoothing curves agree at 0, 0.5 and 1, so only a point in between tells them apart. At
    // 0.25 the cubic 3t² - 2t³ gives 0.1875 - 0.03125 = 0.15625, and the quintic 6t⁵ - 15t⁴ + 10t³
    // gives 0.103515625.
    EXPECT_NEAR(game::SmoothStep(0.25f), 0.15625f, 1e-6f);
    EXPECT_NEAR(game::SmootherStep(0.25f), 0.103515625f, 1e-6f);
}

TEST(EasingTest, SqrMagnitudeIsOfTheDifference) {
    // The difference is (3, 4, 0), so the result is 9 + 16 + 0 = 25, with no square root taken.
    // The second check uses equal points away from the origin, which must give 0.
    EXPECT_FLOAT_EQ(game::GetSqrMagnitude({1.0f, 2.0f, 3.0f}, {4.0f, 6.0f, 3.0f}), 25.0f);
    EXPECT_FLOAT_EQ(game::GetSqrMagnitude({-1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}), 0.0f);
}

}  // namespace

namespace {

// Every ability's effects are made ready with the ability: an action that
// reaches as many units as its area holds plays an end effect at each without
// the pool making a copy mid-match.
TEST(EffectPools, AnAreaAbilityHasItsEndEffectsReadyForEveryUnitItCanReach) {
    engine::Runtime rt(Quiet());
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    const game::Definitions* definitions = game::Definitions::Load(rt, assets);
    ASSERT_NE(definitions, nullptr);
    int tried = 0;
    for (const auto& [id, data] : definitions->GetContent().abilities) {
        // Tests that a modifier exists before reading its kind; abilities without an area modifier
        // or without end effects have nothing to prepare.
        if (!data.entity.modifier || data.entity.modifier->kind != game::ModifierKind::Area ||
            !data.entity.modifier->endEffects) {
            continue;
        }
        SCOPED_TRACE(id);
        const int reach = data.entity.modifier->areaOfEffect.Count();
        engine::SceneObject& entity = rt.Instantiate("Ability/" + id);
        const auto* modifier = entity.GetComponent<game::AbilityModifier>();
        ASSERT_NE(modifier, nullptr);
        ASSERT_NE(modifier->endEffects, nullptr);
        // Read after the entity is built, so the copies prepared along with it are not counted as
        // made during play.
        const std::size_t madeBefore = game::PoolStats::Of(rt).copiesMade;
        // The clock does not advance between plays, so no copy can return and be used twice. Each
        // play needs its own, just as when every unit in the area is hit at once.
        for (int i = 0; i < reach; ++i) {
            ASSERT_NE(
                modifier->endEffects->Play(engine::Vec3{static_cast<float>(i), 0, 0}, false, false),
                nullptr);
        }
        EXPECT_EQ(game::PoolStats::Of(rt).copiesMade, madeBefore) << "all " << reach << " ready";
        // One more than the area holds is more than an action can need.
        modifier->endEffects->Play(engine::Vec3{-1, 0, 0}, false, false);
        EXPECT_EQ(game::PoolStats::Of(rt).copiesMade, madeBefore + 1);
        ++tried;
    }
    // Without this check the test would pass when the filter above skips every ability and nothing
    // has been tested.
    EXPECT_GT(tried, 0) << "the content has area abilities with end effects";
}

}  // namespace
