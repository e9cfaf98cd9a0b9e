/*
 * Puts lasting effects on units and keeps each one's record until its turns run out or the unit
 * dies. A kind's Trigger calls AddStatusEffect, which pushes an AppliedStatusEffect into the
 * unit's own list. The record's timer and the unit's death event both lead to HandleExpire, which
 * takes the record off that list and runs the undo action it was given. The status queries read
 * the same list, so a status counts only while its record is there. CheckForProc is a separate
 * path, by which an effect may set off a triggered ability.
 */
#include "game/units/StatusEffects.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/core/Renderers.h"
#include "engine/ui/Text.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/units/AbilityEntity.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Health.h"
#include "game/units/Modifiers.h"
#include "game/units/UnitEntity.h"

namespace game {

UnitEntity* UnitOnRoot(const engine::SceneObject& object) {
    return object.GetComponentInParent<UnitEntity>();
}

std::string_view StatusEffectName(StatusType type) {
    switch (type) {
        case StatusType::Damage:
        case StatusType::None:
            return {};
        case StatusType::Weaken:
            return "Weaken";
        case StatusType::Stun:
            return "Stun";
        case StatusType::Silence:
            return "Silence";
        case StatusType::Root:
            return "Root";
        case StatusType::Shield:
            return "Shield";
        case StatusType::Empower:
            return "Empower";
        case StatusType::Reflect:
            return "Reflect";
        case StatusType::Haste:
            return "Haste";
        default:
            throw std::invalid_argument("statusType has no applied effect: " +
                                        std::to_string(static_cast<int>(type)));
    }
}

bool HasAppliedStatus(const UnitEntity& unit, StatusType type) {
    const auto& applied = unit.AppliedStatusEffects();
    return std::any_of(applied.begin(), applied.end(),
                       [type](const auto& record) { return record && record->Type() == type; });
}

bool StatusPreventsAction(const UnitEntity& unit, ActionType actionType) {
    switch (actionType) {
        case ActionType::Attack:
        case ActionType::Assist:
        case ActionType::CrowdControl:
            return HasAppliedStatus(unit, StatusType::Stun) ||
                   HasAppliedStatus(unit, StatusType::Silence);
        case ActionType::Move:
        case ActionType::LightMove:
            return HasAppliedStatus(unit, StatusType::Stun) ||
                   HasAppliedStatus(unit, StatusType::Root);
        // ActionType::None is not among the cases and throws as well, so callers should ask only
        // about real actions.
        default:
            throw std::out_of_range("actionType is beyond CrowdControl: " +
                                    std::to_string(static_cast<int>(actionType)));
    }
}

// StatusEffect.

void StatusEffect::OnCreate() {
    // A reference already set on the template wins; the lookup only fills a gap.
    if (abilityEntity == nullptr) {
        abilityEntity = Object().GetComponent<game::AbilityEntity>();
    }
    SetModifierText();
}

void StatusEffect::OnStart() {
    // Forgets any owner cached before the first frame, so that the boost below is chosen by the
    // team of the unit that holds this object now.
    myUnit_ = {};
    MyUnit();
    AddNumericBoost(+1);
}

UnitEntity* StatusEffect::MyUnit() const {
    // A null result is not kept, so the search runs again on the next call until a unit is found.
    // It also runs again once the cached unit is gone.
    if (!myUnit_) {
        if (UnitEntity* unit = UnitOnRoot(Object())) {
            myUnit_ = unit->SelfRef<UnitEntity>();
        }
    }
    return myUnit_.Get();
}

// An area modifier wins when both are present. The word brings its own leading space because texts
// append it directly to the verb or number: "Stuns" becomes "Stuns area for 2 turns.", and with no
// modifier "Stuns for 2 turns.".
void StatusEffect::SetModifierText() {
    if (Object().GetComponent<AreaOfEffectModifier>() != nullptr) {
        modifierType_ = " area";
    } else if (Object().GetComponent<PierceModifier>() != nullptr) {
        modifierType_ = " piercing";
    } else {
        modifierType_.clear();
    }
}

bool StatusEffect::HasRoomForEffect(const UnitEntity& unit) {
    return unit.AppliedStatusEffects().size() < kMaxAppliedEffects;
}

// On false neither action is stored or run, so a caller that has already changed the target must
// undo that itself, as Weaken and Empower do. On true the unit's list owns the record, and
// expireAction runs when the record expires.
bool StatusEffect::AddStatusEffect(UnitEntity& unit, std::function<void()> tickAction,
                                   std::function<void()> expireAction) {
    const std::string_view name = StatusEffectName(statusType_);
    Health* health = unit.UnitHealth();
    if (!name.empty() && health != nullptr) {
        health->CreateStatusText(std::string(name), false, statusType_, false);
    }
    if (!HasRoomForEffect(unit)) {
        return false;
    }
    if (unit.Board() == nullptr || unit.Board()->Match() == nullptr) {
        GetRuntime().Logger().Warning("Status effect of '" + Name() +
                                      "' not applied: the unit is in no match");
        return false;
    }
    engine::ParticleSystem* visual =
        lingeringEffect ? lingeringEffect->Play(unit.GetTransform(), true, false, true) : nullptr;
    unit.AppliedStatusEffects().push_back(std::make_unique<AppliedStatusEffect>(
        unit, *this, std::move(tickAction), visual, statusType_, std::move(expireAction)));
    return true;
}

bool StatusEffect::IsProcAbility() const {
    return abilityEntity != nullptr && abilityEntity->ProcChance() > 0;
}

// The type asked about is the candidate ability's, compared with the kind of this effect. Weaken,
// Stun, Silence and Root match no proc type.
bool StatusEffect::IsMatchingProc(ProcType procType) const {
    switch (procType) {
        case ProcType::None:
            return false;
        case ProcType::Attack:
            return statusType_ == game::StatusType::Damage;
        case ProcType::Assist:
            return statusType_ == game::StatusType::Shield ||
                   statusType_ == game::StatusType::Empower ||
                   statusType_ == game::StatusType::Reflect ||
                   statusType_ == game::StatusType::Haste;
        case ProcType::Move:
            return statusType_ == game::StatusType::None;
        default:
            throw std::invalid_argument("procType is outside its enumeration: " +
                                        std::to_string(static_cast<int>(procType)));
    }
}

void StatusEffect::CheckForProc(UnitEntity& target) {
    // Triggered abilities never trigger others, and only Yellow ever has any.
    UnitEntity* me = MyUnit();
    if (me == nullptr || me->Team() != UnitTeam::Yellow || IsProcAbility()) {
        return;
    }
    GameBoard* board = me->Board();
    if (board == nullptr || board->Registry().AllUnits().empty()) {
        return;
    }
    // The King of the Yellow army carries them for the whole side.
    const UnitEntity* king = board->Registry().AllUnits().front();
    if (king == nullptr || king->ProcAbilities().empty()) {
        return;
    }
    const auto& candidates = king->ProcAbilities();
    // Not the match stream: procs are played out on each device by itself.
    engine::Random& rng = GetRuntime().Rng();
    // One candidate is picked first and only then rolled against its own chance. With two
    // candidates at 30, each comes up half the time and so fires in about 15 of 100 checks,
    // provided its type matches. A roll equal to the chance fails, so 30 passes on 0 to 29.
    const int index = rng.Range(0, static_cast<int>(candidates.size()));
    const int roll = rng.Range(0, 100);
    game::AbilityEntity* candidate = candidates[static_cast<std::size_t>(index)];
    if (candidate == nullptr || roll >= candidate->ProcChance() ||
        !IsMatchingProc(candidate->ProcType())) {
        return;
    }
    Cell* from = me->MyCell();
    Cell* to = target.MyCell();
    if (from != nullptr && to != nullptr) {
        candidate->InstantTrigger(from->GetTransform(), to->TransformId());
    }
}

// AppliedStatusEffect.

AppliedStatusEffect::AppliedStatusEffect(StatusType type, StatusEffect* effect,
                                         std::unique_ptr<TimeKeeper> timer)
    : type_(type), timer_(std::move(timer)) {
    // This form subscribes to no death event and stores no expire action; the effect may be null.
    if (effect != nullptr) {
        effect_ = effect->SelfRef<StatusEffect>();
    }
}

AppliedStatusEffect::AppliedStatusEffect(UnitEntity& unit, StatusEffect& effect,
                                         std::function<void()> tickAction,
                                         engine::ParticleSystem* visual, StatusType type,
                                         std::function<void()> expireAction)
    : type_(type),
      effect_(effect.SelfRef<StatusEffect>()),
      unit_(unit.SelfRef<UnitEntity>()),
      expireAction_(std::move(expireAction)) {
    if (visual != nullptr) {
        visual_ = visual->SelfRef<engine::ParticleSystem>();
    }
    // The timer and the death event keep copies of this callback and might call it after the
    // record is gone, so it holds only a weak reference. A strong copy would keep the pointer
    // alive and defeat the test in lock().
    std::weak_ptr<AppliedStatusEffect*> self = self_;
    auto end = [self] {
        if (auto alive = self.lock()) {
            (*alive)->HandleExpire();
        }
    };
    if (GameBoard* board = unit.Board(); board != nullptr && board->Match() != nullptr) {
        timer_ = std::make_unique<TimeKeeper>(effect.Duration(), std::move(tickAction), end,
                                              *board->Match());
        timer_->Start();
    }
    // Death ends the effect early through the same path as the timer, so the undo action runs then
    // too.
    if (Health* health = unit.UnitHealth()) {
        deathToken_ = health->DeathEvent().Subscribe([end](UnitEntity&) { end(); });
    }
}

AppliedStatusEffect::~AppliedStatusEffect() {
    // Covers a record destroyed without having expired; HandleExpire drops the subscription
    // itself.
    deathToken_.Unsubscribe();
}

StatusEffect* AppliedStatusEffect::Effect() const {
    return effect_.Get();
}

engine::ParticleSystem* AppliedStatusEffect::Visual() const {
    return visual_.Get();
}

engine::Text* AppliedStatusEffect::TimeText() const {
    return timeText_.Get();
}

void AppliedStatusEffect::SetTimeText(engine::Text* text) {
    timeText_ = text ? text->SelfRef<engine::Text>() : engine::Ref<engine::Text>{};
}

void AppliedStatusEffect::HandleExpire() {
    // The timer and the death event can both ask for the end. Without this flag the undo action
    // could run twice and shift damage values back twice.
    if (expired_) {
        return;
    }
    expired_ = true;
    if (timer_) {
        timer_->Stop();
    }
    StatusEffect* effect = effect_.Get();
    if (effect != nullptr && effect->LingeringEffect() != nullptr && visual_) {
        effect->LingeringEffect()->Stop(visual_.Get(), false);
    }
    // The record may be ending from inside its own counter, so it is taken
    // off the unit now but released only at the next frame.
    std::unique_ptr<AppliedStatusEffect> held;
    UnitEntity* unit = unit_.Get();
    if (unit != nullptr) {
        auto& list = unit->AppliedStatusEffects();
        const auto it = std::find_if(list.begin(), list.end(),
                                     [this](const auto& record) { return record.get() == this; });
        if (it != list.end()) {
            held = std::move(*it);
            list.erase(it);
        }
    }
    // By now the record is off the list, so the expire action sees the unit without this status
    // and with its slot free. The subscription goes first because the object itself lives on until
    // the next frame.
    deathToken_.Unsubscribe();
    if (expireAction_) {
        expireAction_();
    }
    if (engine::Text* label = timeText_.Get()) {
        label->SetText({});
    }
    timeText_ = {};
    if (held && unit != nullptr) {
        // The empty callback exists only to own the record until it is dropped. Moving it into a
        // shared_ptr keeps the lambda copyable, which a unique_ptr capture would not.
        unit->CallLater(0.0, [released = std::shared_ptr<AppliedStatusEffect>(std::move(held))] {});
    }
}

}  // namespace game
