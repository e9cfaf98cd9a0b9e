/*
 * Keeps the player's level, experience and skill points in the preferences, scales the computer's
 * skills with the level, and shows progress as an animated bar. Kill and win rewards both end in
 * StoreExperience, which takes level-ups one at a time and raises events as it goes. ExpBar
 * listens to them and turns them into a fill target and a queue of levels to play.
 * CheckForPrestige resets the progress in steps ordered so that an interrupted prestige can be
 * completed by a later call.
 */
#include "game/progression/PlayerLevel.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/core/Transform.h"
#include "engine/ui/Text.h"
#include "game/board/BoardRegistry.h"
#include "game/board/GameBoard.h"
#include "game/persistence/CloudSaver.h"
#include "game/progression/Skills.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

BoardRegistry& RegistryOf(engine::Runtime& rt) {
    auto& services = rt.Services();
    if (auto* registry = services.Find<BoardRegistry>()) {
        return *registry;
    }
    return services.Emplace<BoardRegistry>();
}

// Replaces the computer's skill of that type in place, or appends it.
void SetCpuSkill(std::vector<Skill>& skills, SkillType type, int rank) {
    const Skill skill = MakeSkill(type, rank);
    auto it = std::find_if(skills.begin(), skills.end(),
                           [type](const Skill& s) { return TypeOf(s) == type; });
    if (it != skills.end()) {
        *it = skill;
    } else {
        skills.push_back(skill);
    }
}

// Stored values come from outside; growing one never wraps.
int SaturatingAdd(int a, int b) {
    // Added in 64 bits and then clamped: 2147483647 + 1 stays 2147483647 instead of overflowing.
    const std::int64_t sum = std::int64_t{a} + std::int64_t{b};
    return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

constexpr float SmootherStep(float t) {
    // Runs from 0 to 1 with a flat start and end. An input of 0.25 gives about 0.104, and 0.5
    // gives 0.5.
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

std::string Fraction(int shown, int need) {
    return std::to_string(shown) + " / " + std::to_string(need);
}

}  // namespace

int PlayerLevel::ExpForKill(UnitTier tier, int level) {
    // A Knight at level 3 is worth 40 + 10 * 3 = 70. The product is taken in 64 bits so that a
    // huge level cannot overflow.
    const auto linear = [level](int base, int perLevel) {
        const std::int64_t value = std::int64_t{base} + std::int64_t{perLevel} * level;
        return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    };
    switch (tier) {
        case UnitTier::King:
            return linear(80, 15);
        case UnitTier::Knight:
            return linear(40, 10);
        case UnitTier::Pawn:
            return linear(20, 5);
        case UnitTier::None:
            break;
    }
    return 0;
}

// The bonus is a share of the experience the level needs, and the share shrinks as levels rise: a
// fifth from level 1, a seventh from 20, a thirteenth from 50. The highest threshold must be
// tested first. The division rounds down.
int PlayerLevel::WinBonus(int level) {
    int divisor = 1;
    if (level >= 50) {
        divisor = 13;
    } else if (level >= 40) {
        divisor = 11;
    } else if (level >= 30) {
        divisor = 9;
    } else if (level >= 20) {
        divisor = 7;
    } else if (level >= 1) {
        divisor = 5;
    }
    return ExpToNextLevel(level) / divisor;
}

PlayerLevel::PlayerLevel(engine::Runtime& rt) : rt_(rt) {
    CheckStoredValues();
}

void PlayerLevel::CheckStoredValues() {
    auto& prefs = rt_.Prefs();
    const auto clamp = [&](const char* key, int low, int high) {
        // A missing key stays missing, so a fresh profile is not filled in here.
        if (!prefs.HasKey(key)) {
            return;
        }
        const int stored = prefs.GetInt(key);
        const int clamped = std::clamp(stored, low, high);
        if (clamped != stored) {
            rt_.Logger().Error("Stored " + std::string(key) + " " + std::to_string(stored) +
                               " is outside " + std::to_string(low) + " to " +
                               std::to_string(high) + "; using " + std::to_string(clamped) + ".");
            prefs.SetInt(key, clamped);
        }
    };
    // The level is corrected first because the other two ranges are built from it. It also keeps
    // level - 1 from going below 0, which std::clamp needs for a valid range.
    clamp(kLevelKey, 1, MaxLevel());
    // Experience is what was gathered within the level; at the maximum it is 0.
    const int level = StoredLevel();
    // The upper limit is one short of the next level, so stored experience never has a level-up
    // already due.
    clamp(kExperienceKey, 0, level >= MaxLevel() ? 0 : ExpToNextLevel(level) - 1);
    // One point per level gained since the last prestige: never more than level - 1 unspent.
    clamp(kSkillPointsKey, 0, level - 1);
}

// Reads a missing level as 1 without writing it, unlike CurrentLevel, which stores and saves that
// 1.
int PlayerLevel::StoredLevel() const {
    auto& prefs = rt_.Prefs();
    return prefs.HasKey(kLevelKey) ? prefs.GetInt(kLevelKey) : 1;
}

PlayerLevel& PlayerLevel::Of(engine::Runtime& rt) {
    if (auto* level = rt.Services().Find<PlayerLevel>()) {
        return *level;
    }
    return rt.Services().Emplace<PlayerLevel>(rt);
}

int PlayerLevel::CurrentLevel() {
    auto& prefs = rt_.Prefs();
    if (!prefs.HasKey(kLevelKey)) {
        prefs.SetInt(kLevelKey, 1);
        prefs.Save();
        return 1;
    }
    return prefs.GetInt(kLevelKey);
}

// Sets the level alone: no events, skill points or scaling of the computer's skills, which come
// only with StoreExperience.
void PlayerLevel::SetCurrentLevel(int level) {
    auto& prefs = rt_.Prefs();
    if (prefs.HasKey(kLevelKey) && prefs.GetInt(kLevelKey) == level) {
        return;
    }
    prefs.SetInt(kLevelKey, level);
    prefs.Save();
}

int PlayerLevel::CurrentExperience() const {
    return rt_.Prefs().GetInt(kExperienceKey);
}

void PlayerLevel::SetCurrentExperience(int experience) {
    // Goes the same way as earned experience, so a large enough value raises the level and its
    // events.
    StoreExperience(experience);
}

int PlayerLevel::SkillPoints() const {
    return rt_.Prefs().GetInt(kSkillPointsKey);
}

void PlayerLevel::SetSkillPoints(int points) {
    rt_.Prefs().SetInt(kSkillPointsKey, points);
    rt_.Prefs().Save();
    // Raised after the save, and also when the number of points is unchanged.
    skillPointAdded_.Raise();
}

int PlayerLevel::AddExp(UnitEntity& unit) {
    const GameBoard* board = unit.Board();
    // Only Purple units in an offline game give experience. The null check on the board comes
    // first because the state is read through it.
    if (board == nullptr || board->CurrentGameState != GameBoard::GameState::PlayOffline ||
        unit.Team() != UnitTeam::Purple || unit.Unit() == nullptr) {
        return 0;
    }
    const int gained = ExpForKill(unit.Unit()->Tier(), CurrentLevel());
    if (gained > 0) {
        StoreExperience(SaturatingAdd(CurrentExperience(), gained));
    }
    return gained;
}

int PlayerLevel::AddBonusExp() {
    // Worked out from the level before the bonus is added, even if the bonus then causes a
    // level-up.
    const int bonus = WinBonus(CurrentLevel());
    StoreExperience(SaturatingAdd(CurrentExperience(), bonus));
    return bonus;
}

// Skill points and saved skills are kept; CheckForPrestige is the one that clears those as well.
void PlayerLevel::ResetLevels() {
    auto& prefs = rt_.Prefs();
    prefs.DeleteKey(kExperienceKey);
    prefs.DeleteKey(kLevelKey);
    prefs.Save();
}

void PlayerLevel::StoreExperience(int experience) {
    // Every step changes the store in memory only and the gain is saved once
    // at the end: saved step by step, a crash between the steps would lose a
    // skill point or count experience twice. The events still come step by
    // step, each seeing the values of its step.
    auto& prefs = rt_.Prefs();
    if (!prefs.HasKey(kLevelKey)) {
        prefs.SetInt(kLevelKey, 1);
    }
    // Say level 1 needs 100, level 2 needs 150 and experience is 270. The first pass stores 270
    // and moves to level 2 with 170 left, the second stores 170 and moves to level 3 with 20 left,
    // and the third stores 20 and stops if level 3 needs more.
    for (;;) {
        prefs.SetInt(kExperienceKey, experience);
        expAdded_.Raise();

        const int level = StoredLevel();
        if (level >= MaxLevel() || experience < ExpToNextLevel(level)) {
            break;
        }
        // One level at a time, so each level-up raises its own events.
        const int newLevel = level + 1;
        prefs.SetInt(kLevelKey, newLevel);
        prefs.SetInt(kSkillPointsKey, SaturatingAdd(SkillPoints(), 1));
        skillPointAdded_.Raise();
        // Raised before the experience is reduced (the bar relies on it).
        levelUp_.Raise(newLevel);
        ScaleCpu(newLevel);
        // The cost is that of the level just left, not the new one. Reaching the maximum drops the
        // remainder.
        experience = newLevel >= MaxLevel() ? 0 : experience - ExpToNextLevel(level);
    }
    prefs.Save();
}

void PlayerLevel::ScaleCpu(int level) {
    // Level 10 changes only the health skill, level 12 only the damage skill, and level 30 both.
    const bool vitality = level % 5 == 0;
    const bool strength = level % 6 == 0;
    if (!vitality && !strength) {
        // Nothing changed; writing now would freeze an incomplete list.
        return;
    }
    BoardRegistry& registry = RegistryOf(rt_);
    std::vector<Skill>& cpu = registry.PurpleSkills();
    if (vitality) {
        const auto player = GetApplicableSkill(registry, UnitTeam::Yellow, SkillType::DamageBoost);
        // The computer's health answers the player's damage skill, and below its damage answers
        // the player's health. The rank is the larger of the two: at level 10 a player rank of 3
        // gives 3, while a rank of 1 or no skill gives 10 / 5 = 2.
        const int rank = player && player->rank >= level / 5 ? player->rank : level / 5;
        SetCpuSkill(cpu, SkillType::HealthBoost, rank);
    }
    if (strength) {
        const auto player = GetApplicableSkill(registry, UnitTeam::Yellow, SkillType::HealthBoost);
        const int rank = player && player->rank >= level / 6 ? player->rank : level / 6;
        SetCpuSkill(cpu, SkillType::DamageBoost, rank);
    }
    // Not saved here: StoreExperience saves once its loop is done.
    rt_.Prefs().SetString(kSavedSkillsCpuKey, SkillsToJson(cpu));
}

// Level 5 gives health rank 1 alone, and level 13 gives rank 2 in all three skills. Below level 5
// the list is empty.
std::vector<Skill> PlayerLevel::CpuSkillsAt(int level) {
    std::vector<Skill> skills;
    if (level > 4) {
        skills.push_back(MakeSkill(SkillType::HealthBoost, level / 5));
    }
    if (level > 5) {
        skills.push_back(MakeSkill(SkillType::DamageBoost, level / 6));
        skills.push_back(MakeSkill(SkillType::CritBoost, level / 6));
    }
    return skills;
}

void PlayerLevel::LoadCpuSkill() {
    auto& prefs = rt_.Prefs();
    std::vector<Skill>& cpu = RegistryOf(rt_).PurpleSkills();
    // Damaged text is kept aside and, when nothing of it is usable, the list
    // is made afresh from the level.
    if (const auto saved = LoadSavedSkills(rt_, kSavedSkillsCpuKey)) {
        // Appended to what the list already holds, so a second call would add the same skills
        // again.
        cpu.insert(cpu.end(), saved->begin(), saved->end());
        return;
    }
    const std::vector<Skill> fresh = CpuSkillsAt(CurrentLevel());
    cpu.insert(cpu.end(), fresh.begin(), fresh.end());
    prefs.SetString(kSavedSkillsCpuKey, SkillsToJson(cpu));
    prefs.Save();
}

bool PlayerLevel::CheckForPrestige() {
    auto& prefs = rt_.Prefs();
    // The pending key marks a prestige that was begun but not finished. The level is not tested
    // then, since the prestige was already granted.
    const bool resuming = prefs.HasKey(kPrestigePendingKey);
    if (!resuming && CurrentLevel() < MaxLevel()) {
        return false;
    }
    if (!inEditor && !CloudSaver::Of(rt_).HasStore()) {
        // The count would be dropped while the reset went through.
        rt_.Logger().Warning("Prestige waits until the account is loaded.");
        return false;
    }
    const int count = PrestigeCount();
    const int next = SaturatingAdd(count, 1);
    int target = next;
    if (resuming) {
        // The count may already have landed (target == count); anything else
        // is not a value this game wrote.
        target = prefs.GetInt(kPrestigePendingKey);
        // From a count of 3 the key holds 4. If the run stopped before the count was stored, the
        // count is still 3 and 4 equals next; if it stopped after, the count is 4 and equals the
        // target, so nothing is added twice.
        if (target != count && target != next) {
            rt_.Logger().Error("Stored " + std::string(kPrestigePendingKey) + " " +
                               std::to_string(target) + " does not follow the prestige count " +
                               std::to_string(count) + "; counting one prestige.");
            target = next;
        }
    } else {
        // Must be on disk before the count changes, or a crash in between could count the same
        // prestige twice.
        prefs.SetInt(kPrestigePendingKey, target);
        prefs.Save();
    }
    if (count != target) {
        if (inEditor) {
            prefs.SetInt(kPrestigeKey, target);
        } else {
            CloudSaver::Of(rt_).SetInt(kPrestigeKey, target);
        }
    }
    // The level and skill resets go to disk together, and with them the end of the prestige.
    for (const char* key : {kExperienceKey, kLevelKey, kSavedSkillsPlayerKey, kSavedSkillsCpuKey,
                            kSkillPointsKey, kPrestigePendingKey}) {
        prefs.DeleteKey(key);
    }
    prefs.Save();
    // Comes after the reset, so listeners read the cleared points.
    skillPointAdded_.Raise();
    return true;
}

int PlayerLevel::PrestigeCount() {
    const int stored =
        inEditor ? rt_.Prefs().GetInt(kPrestigeKey) : CloudSaver::Of(rt_).GetInt(kPrestigeKey);
    if (stored < 0) {
        // The bad value is only reported and read as 0; the store is not corrected here.
        rt_.Logger().Error("Stored " + std::string(kPrestigeKey) + " " + std::to_string(stored) +
                           " is below 0; using 0.");
        return 0;
    }
    return stored;
}

void ExpBar::OnCreate() {
    SetFill(-0.01f);
    PlayerLevel& level = PlayerLevel::Of(GetRuntime());
    expToken_ = level.ExpAdded().Subscribe([this] { UpdateExpBar(); });
    levelToken_ = level.LevelUp().Subscribe([this](int newLevel) { EnqueueLevel(newLevel); });
}

// Both callbacks hold this, so they must be gone before the bar is.
void ExpBar::OnDestroy() {
    expToken_.Unsubscribe();
    levelToken_.Unsubscribe();
}

void ExpBar::OnStart() {
    PlayerLevel& level = PlayerLevel::Of(GetRuntime());
    const int current = level.CurrentLevel();
    const int experience = level.CurrentExperience();
    const int need = PlayerLevel::ExpToNextLevel(current);
    if (levelText != nullptr) {
        levelText->SetText("Lv. " + std::to_string(current));
    }
    if (experienceText != nullptr) {
        experienceText->SetText(Fraction(experience, need));
    }
    // The opening fill is set directly, without easing. The casts matter: integer division would
    // give 0 for any partly filled level.
    targetValue_ = static_cast<float>(experience) / static_cast<float>(need);
    SetFill(targetValue_);
}

void ExpBar::UpdateExpBar() {
    PlayerLevel& level = PlayerLevel::Of(GetRuntime());
    UpdateExpBar(level.CurrentLevel(), level.CurrentExperience());
}

void ExpBar::UpdateExpBar(int level, int currentExp) {
    // Past the table the last entry serves.
    const int need = PlayerLevel::ExpToNextLevel(level);
    const int current = PlayerLevel::Of(GetRuntime()).CurrentLevel();
    int shown = currentExp;
    if (level >= PlayerLevel::MaxLevel()) {
        // A level older than the current one is shown full, since it was completed. With levels 5
        // and 6 queued, the entry for 5 fills the bar and the entry for 6 then shows what carried
        // over.
        shown = 0;
    } else if (level < current || currentExp > need) {
        shown = need;
    }
    if (experienceText != nullptr) {
        experienceText->SetText(Fraction(shown, need));
    }
    targetValue_ = static_cast<float>(shown) / static_cast<float>(need);
}

void ExpBar::EnqueueLevel(int level) {
    // Raised before the experience is reduced: this is what carries over.
    const int carried =
        PlayerLevel::Of(GetRuntime()).CurrentExperience() - PlayerLevel::ExpToNextLevel(level - 1);
    levelUpQueue_.emplace_back(level, carried);
}

void ExpBar::Update() {
    // The next level plays once the bar is at its target or above it: with a fill of 0.8 and a
    // target of 0.2 it plays at once. One entry is taken per frame at most.
    if (targetValue_ - fill_ < 0.001f && !levelUpQueue_.empty()) {
        // Starting just below 0 keeps the gap at 0.01 even for a target of 0, so the bar eases for
        // at least a frame before another entry is taken.
        SetFill(-0.01f);
        const auto [level, experience] = levelUpQueue_.front();
        levelUpQueue_.pop_front();
        if (levelText != nullptr) {
            levelText->SetText("Lv. " + std::to_string(level));
        }
        if (levelUpText != nullptr) {
            // Switched off first so that text still on from an earlier level is activated anew.
            levelUpText->SetActive(false);
            levelUpText->SetActive(true);
        }
        UpdateExpBar(level, experience);
        return;
    }
    // A frame of 1/60 s gives t = 0.25 and closes about a tenth of the remaining gap. From 1/15 s
    // upwards t is 1 and the bar jumps to its target, without overshooting.
    const float t = std::clamp(GetRuntime().Time().DeltaTime() * 15.0f, 0.0f, 1.0f);
    const float s = std::clamp(SmootherStep(t), 0.0f, 1.0f);
    SetFill(fill_ + (targetValue_ - fill_) * s);
}

void ExpBar::SetFill(float fill) {
    fill_ = fill;
    if (bar != nullptr) {
        engine::Vec3 scale = bar->LocalScale();
        scale.x = fill;
        bar->SetLocalScale(scale);
    }
}

}  // namespace game
