/*
 * Applies damage and healing to a unit's health and plays out what follows: floating texts, a
 * stagger of the model with a short dip of the time scale, and death. ReduceHealth runs a blow
 * through the unit's status effects; when health reaches 0 it only subscribes StartDeath to the
 * match's death check, so the unit dies when that event is raised and not inside the blow.
 * ProcessDeath then decides whether the death still holds, and Die plays it. Stagger and death
 * share currentProcess_ and the poses set by CalculateVectors.
 */
#include "game/units/Health.h"

#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimationBehaviour.h"
#include "game/presentation/ShadowCaster.h"
#include "game/units/EffectHooks.h"
#include "game/units/ObjectPool.h"
#include "game/units/StatusText.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
constexpr float kHalfStagger = Health::StaggerDuration * 0.5f;
const engine::Vec3 kDown{0.0f, -1.0f, 0.0f};

// The time scale a hit's slow-down gives back, one per runtime.
struct HitSlowdown {
    float resumeScale = Health::PlayOutTimeScale;
};

IMatch* MatchOf(const UnitEntity* unit) {
    return unit && unit->Board() ? unit->Board()->Match() : nullptr;
}
}  // namespace

Health::Health() = default;
Health::~Health() = default;

void Health::OnCreate() {
    // The model's parent is the unit's root.
    engine::SceneObject* root = Object().Parent();
    rootTransform_ = root ? &root->GetTransform() : &GetTransform();
    unitEntity_ = root ? root->GetComponent<UnitEntity>() : nullptr;
}

// Looks the root up again, so a model that got its parent only after OnCreate still finds its
// unit.
void Health::Initialize(int baseHealth, std::string statusTextTemplate) {
    engine::SceneObject* root = Object().Parent();
    rootTransform_ = root ? &root->GetTransform() : &GetTransform();
    unitEntity_ = root ? root->GetComponent<UnitEntity>() : nullptr;

    int health = baseHealth;
    if (unitEntity_ != nullptr) {
        // The unit's own hook wins; otherwise the side's skills apply.
        const float factor =
            healthBoost ? healthBoost(unitEntity_->Team())
                        : EffectHooks::Of(GetRuntime()).HealthBoostFor(unitEntity_->Team());
        if (factor != 1.0f) {
            // Rounds up, so a fractional boost still counts: base 5 with a factor of 1.25 gives
            // 6.25 and becomes 7.
            health = static_cast<int>(std::ceil(factor * static_cast<float>(baseHealth)));
        }
    }
    MaxHealth = health;
    CurrentHealth = health;
    NotifyHealthChanged();

    statusText_ = std::move(statusTextTemplate);
    if (!statusText_.empty() && GetRuntime().HasTemplate(statusText_)) {
        textPool_ = std::make_unique<ObjectPool>(GetRuntime(), Object().Name(), statusText_);
        for (int i = 1; i < kReadyTexts; ++i) {
            textPool_->AddToPool();
        }
    }
    meshRenderers_ = Object().GetComponentsInChildren<engine::MeshRenderer>(true);
}

void Health::ReduceHealth(int damage, engine::Vec3 hitFrom, bool noStagger,
                          UnitEntity* fromUnitEntity, bool isCrit) {
    if (isDead_) {
        return;
    }
    int d = damage;
    if (unitEntity_ != nullptr) {
        // Shields and reflects act in the order they were applied. A reflect
        // hands the blow on at its current size, without a source, so a
        // reflected blow is never reflected again.
        for (const auto& applied : unitEntity_->AppliedStatusEffects()) {
            // The order decides who is hurt. For a blow of 5, a reflect before a shield sends 5
            // back and the unit takes 0; a shield before a reflect leaves only 0 to send back. A
            // reflect does not lower d, so by itself it spares the unit nothing.
            if (applied->Type() == StatusType::Shield) {
                if (d != StoneDamage) {
                    d = 0;
                }
            } else if (applied->Type() == StatusType::Reflect) {
                if (fromUnitEntity != nullptr && fromUnitEntity->Object().ActiveInHierarchy()) {
                    if (Health* other = fromUnitEntity->UnitHealth()) {
                        const engine::Vec3 away = fromUnitEntity->GetTransform().Position() -
                                                  unitEntity_->GetTransform().Position();
                        other->ReduceHealth(d, away, false, nullptr, false);
                    }
                }
            }
        }
    }
    if (d < 0) {
        d = 0;
    }
    // Health keeps the overshoot below 0: 3 minus a blow of 5 leaves -2, and a heal of 2 brings it
    // only to 0, which ProcessDeath still takes as a death.
    CurrentHealth -= d;
    NotifyHealthChanged();

    if (CurrentHealth <= 0 && !eventAdded_) {
        if (IMatch* match = MatchOf(unitEntity_)) {
            deathCheckToken_ = match->CheckDeathEvent().Subscribe([this] { StartDeath(); });
            eventAdded_ = true;
        }
    }
    if (noStagger) {
        return;
    }
    CreateStatusText(std::to_string(d), false, StatusType::Damage, isCrit);
    if (d <= 0) {
        return;
    }
    // The pose must be put back before CalculateVectors, which takes the current local pose as the
    // one to return to; otherwise an interrupted stagger would leave the model shifted.
    if (isAnimating_ && currentProcess_.IsRunning()) {
        currentProcess_.Stop();
        ResetPose();
    }
    isAnimating_ = true;
    CalculateVectors(hitFrom);
    currentProcess_ = StartRoutine(ReactToHit());
}

// Leaves a pending death check subscribed even when health rises above 0; ProcessDeath then finds
// the unit alive and drops the subscription.
void Health::IncreaseHealth(int amount, bool isCrit) {
    if (amount < 0) {
        amount = 0;
    }
    CurrentHealth += amount;
    NotifyHealthChanged();
    CreateStatusText(std::to_string(amount), true, StatusType::Damage, isCrit);
}

void Health::ResetPose() {
    GetTransform().SetLocalPosition(startPos_);
    GetTransform().SetLocalRotation(startRot_);
}

// Sets the rest pose, the pushed pose 0.25 away and the tilt axis, at right angles to the push and
// to down. A local push of (0, 0, -1) crossed with (0, -1, 0) gives the axis (-1, 0, 0). cross_
// outlives the stagger, and Die tips the model about it.
void Health::CalculateVectors(engine::Vec3 hitFrom) {
    engine::Vec3 direction = hitFrom;
    if (direction == engine::Vec3::Zero()) {
        direction = -rootTransform_->Forward();
    }
    const engine::Vec3 v = GetTransform().InverseTransformDirection(direction).Normalized();
    startPos_ = GetTransform().LocalPosition();
    startRot_ = GetTransform().LocalRotation();
    endPos_ = startPos_ + v * StaggerDistance;
    cross_ = engine::Vec3::Cross(v, kDown);
    endRot_ = engine::Quat::AngleAxis(StaggerTilt, cross_) * startRot_;
}

engine::Routine Health::StaggerModel(engine::Vec3 toPos, engine::Quat toRot, float duration,
                                     float saturation) {
    co_await AnimationBehaviour::Stagger(GetTransform(), toPos, toRot, duration, meshRenderers_,
                                         saturation);
}

// Each hit starts its own run of this routine. After overlapping hits the first to wake lifts the
// dip; the later ones find another scale and leave it, unless a new hit has dipped it again.
engine::Routine Health::RestoreTimeScale() {
    co_await engine::WaitSeconds{0.15};
    engine::Runtime& rt = GetRuntime();
    // Whoever changed the scale since (the play-out easing back to full
    // speed) has the last word; otherwise the speed before the dip returns,
    // the play-out's 0.75 during a play-out and full speed outside one.
    if (rt.Time().TimeScale() == HitTimeScale) {
        const auto* slowdown = rt.Services().Find<HitSlowdown>();
        rt.SetTimeScale(slowdown != nullptr ? slowdown->resumeScale : PlayOutTimeScale);
    }
}

void Health::SlowTimeForHit() {
    engine::Runtime& rt = GetRuntime();
    auto* slowdown = rt.Services().Find<HitSlowdown>();
    if (slowdown == nullptr) {
        slowdown = &rt.Services().Emplace<HitSlowdown>();
    }
    // Overlapping hits keep the speed from before the first of them.
    if (rt.Time().TimeScale() != HitTimeScale) {
        slowdown->resumeScale = rt.Time().TimeScale();
    }
    rt.SetTimeScale(HitTimeScale);
    StartRoutine(RestoreTimeScale());
}

engine::Routine Health::ReactToHit() {
    SlowTimeForHit();
    co_await StaggerModel(endPos_, endRot_, kHalfStagger, 10.0f);
    co_await StaggerModel(startPos_, startRot_, kHalfStagger, 1.0f);
    co_await engine::NextTick{};
    isAnimating_ = false;
    currentProcess_ = {};
}

void Health::CreateStatusText(std::string text, bool assist, StatusType type, bool crit) {
    if (Object().ActiveInHierarchy()) {
        StartRoutine(ShowText(std::move(text), assist, type, crit));
    }
}

engine::Routine Health::ShowText(std::string text, bool assist, StatusType type, bool crit) {
    co_await engine::WaitSeconds{0.15};
    if (!textPool_) {
        co_return;
    }
    StatusText* label = textPool_->GetNext<StatusText>();
    if (label == nullptr) {
        co_return;
    }
    const double now = GetRuntime().Time().Time();
    // A burst is measured from its first text, not from the latest. Texts at 0, 0.2 and 0.4 s get
    // the indices 0, 1 and 2; one at 0.6 s is more than 0.5 s after the first and starts again at
    // 0.
    if (now - timeStamp_ > TimeThreshold) {
        spawns_ = 0;
        timeStamp_ = now;
    } else if (spawns_ == 0) {
        timeStamp_ = now;
    }
    label->Object().SetParent(&Object(), true);
    label->SetText(text, rootTransform_->Position(), assist, type, textPool_.get(), spawns_, crit);
    ++spawns_;
}

void Health::StartDeath() {
    if (ProcessDeath()) {
        currentProcess_ = StartRoutine(Die(false));
    }
}

void Health::StartDeathNoStagger() {
    if (ProcessDeath()) {
        currentProcess_ = StartRoutine(Die(true));
    }
}

// Returns true only when a death begins, so the two start methods cannot have Die running twice at
// once. A unit healed above 0 since the blow, or already dying, only loses its subscription.
bool Health::ProcessDeath() {
    if (CurrentHealth > 0 || isDying_) {
        RemoveEvent();
        return false;
    }
    if (unitEntity_ != nullptr) {
        if (ShadowCaster* shadow = unitEntity_->Shadow()) {
            shadow->HidePlane();
        }
        if (auto* sphere = unitEntity_->Object().GetComponent<engine::SphereCollider>()) {
            sphere->SetEnabled(false);
        }
    }
    RemoveEvent();
    if (IMatch* match = MatchOf(unitEntity_)) {
        // Die takes this back near its end, so stopping that routine early would leave the match
        // with a unit marked as dying.
        match->SetUnitIsDying(true);
    }
    isDying_ = true;
    return true;
}

void Health::RemoveEvent() {
    deathCheckToken_.Unsubscribe();
    eventAdded_ = false;
}

engine::Routine Health::Die(bool noStagger) {
    // Still zero when no staggering blow has come in; the unit then falls as if struck from the
    // front.
    if (cross_ == engine::Vec3::Zero()) {
        cross_ = engine::Vec3::Cross(-rootTransform_->Forward(), kDown);
    }
    endRot_ = engine::Quat::AngleAxis(90.0f, cross_) * GetTransform().LocalRotation();

    GameBoard* board = unitEntity_ ? unitEntity_->Board() : nullptr;
    if (board != nullptr) {
        engine::AudioPlayer::Of(GetRuntime().Services())
            .PlayOneShot(board->returnSound, engine::AudioPlayer::kMasterVolume);
        if (board->CurrentGameState == GameBoard::GameState::PlayOffline &&
            unitEntity_->Team() == UnitTeam::Purple && !board->TutorialInProgress &&
            board->experienceForKill) {
            const int gained = board->experienceForKill(*unitEntity_);
            if (gained > 0) {
                CreateStatusText("+" + std::to_string(gained) + " XP", false, StatusType::None,
                                 false);
            }
        }
    }

    if (!noStagger) {
        SlowTimeForHit();
        co_await StaggerModel(endPos_, endRot_, 0.66f, 0.0f);
    }
    if (unitEntity_ != nullptr) {
        // Raised after the fall and before the model's parts are hidden; listeners still see
        // IsDying() true and IsDead() false.
        deathEvent_.Raise(*unitEntity_);
    }
    for (engine::SceneObject* child : Object().Children()) {
        // Floating texts hang under the model, so they are spared to let the last number or the XP
        // gain finish showing.
        if (child->GetComponent<StatusText>() == nullptr) {
            child->SetActive(false);
        }
    }
    co_await engine::WaitSeconds{0.15};
    if (IMatch* match = MatchOf(unitEntity_)) {
        match->SetUnitIsDying(false);
        if (unitEntity_->Unit() != nullptr && unitEntity_->Unit()->Tier() == UnitTier::King) {
            match->SetKingDead(true);
        }
    }
    isDying_ = false;
    isDead_ = true;
    currentProcess_ = {};
}

}  // namespace game
