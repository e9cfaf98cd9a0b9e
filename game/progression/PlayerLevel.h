#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Runtime.h"
#include "game/board/BoardRegistry.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Text;
class Transform;
}  // namespace engine

namespace game {

class UnitEntity;

// The player's level, experience and unspent skill points (per-device
// preferences) and the prestige count (key store). One per Runtime.
class PlayerLevel {
  public:
    static constexpr const char* kLevelKey = "LevelKey";
    static constexpr const char* kExperienceKey = "ExperienceKey";
    static constexpr const char* kSkillPointsKey = "SkillPointsKey";
    static constexpr const char* kPrestigeKey = "PrestigeKey";
    // The count a prestige under way is raising to: the reset lives on this
    // device, the count in the account, and the two cannot reach disk in one
    // step, so a start that finds it finishes the prestige exactly once.
    static constexpr const char* kPrestigePendingKey = "PrestigePending";

    static constexpr int MaxLevel() { return 50; }

    // Experience needed to leave a level, levels 1..70. Not monotonic on purpose.
    static constexpr std::array<int, 70> kExpToNextLevel{
        100,   150,   200,   250,   300,   400,   500,   600,   650,   750,    //
        800,   850,   900,   950,   1050,  1100,  1150,  1200,  1250,  2350,   //
        2400,  2450,  2500,  2550,  2650,  2700,  2750,  2800,  2850,  4950,   //
        4000,  4050,  4100,  4150,  4250,  4300,  4350,  4400,  4450,  6550,   //
        6600,  6650,  6700,  6750,  6850,  6900,  6950,  6000,  6050,  9150,   //
        9200,  9250,  9300,  9350,  9450,  9500,  9550,  9650,  9750,  12850,  //
        12900, 12950, 12000, 12050, 12100, 12150, 12200, 12250, 12300, 15400};

    // The table entry for a level, clamped into 1..70.
    static constexpr int ExpToNextLevel(int level) {
        const int key = level < 1 ? 1 : (level > 70 ? 70 : level);
        return kExpToNextLevel[static_cast<std::size_t>(key - 1)];
    }
    // Experience a killed unit of this tier is worth at `level`.
    static int ExpForKill(UnitTier tier, int level);
    // The win bonus at `level`.
    static int WinBonus(int level);

    // Checks the stored level, experience and skill points: a value outside
    // its range is clamped into it, with an error in the log.
    explicit PlayerLevel(engine::Runtime& rt);
    PlayerLevel(const PlayerLevel&) = delete;
    PlayerLevel& operator=(const PlayerLevel&) = delete;

    // The runtime's player level, added on first use.
    static PlayerLevel& Of(engine::Runtime& rt);

    // An absent level is written as 1 on first read.
    int CurrentLevel();
    // Stores and flushes only a changed value.
    void SetCurrentLevel(int level);
    int CurrentExperience() const;
    // Stores the experience and levels up as often as it covers. The whole
    // gain (experience, levels, points, the computer's skills) is saved at
    // once, so a crash keeps either all of it or none.
    void SetCurrentExperience(int experience);
    int SkillPoints() const;
    void SetSkillPoints(int points);

    // Experience for a killed unit, added and answered; 0 unless the board is
    // in offline play and the unit is Purple.
    int AddExp(UnitEntity& unit);
    // Adds the win bonus and answers it.
    int AddBonusExp();
    void ResetLevels();
    // Appends the computer's skills to the board registry's PurpleSkills.
    void LoadCpuSkill();
    // The skills the computer is given at `level` when none are saved.
    static std::vector<Skill> CpuSkillsAt(int level);

    // At the maximum level: resets level, experience and skills and counts a
    // prestige; also finishes one that a crash cut short. Waits while the
    // account is not loaded. Answers whether it did.
    bool CheckForPrestige();
    // A negative stored count reads as 0, with an error in the log.
    int PrestigeCount();

    engine::Event<>& ExpAdded() { return expAdded_; }
    engine::Event<int>& LevelUp() { return levelUp_; }
    engine::Event<>& SkillPointAdded() { return skillPointAdded_; }

    // A development run inside the editor counts prestige in the preferences.
    bool inEditor = false;

  private:
    void CheckStoredValues();
    // The stored level without writing an absent one.
    int StoredLevel() const;
    void StoreExperience(int experience);
    // Changes the computer's skills in memory; the caller saves.
    void ScaleCpu(int level);

    engine::Runtime& rt_;
    engine::Event<> expAdded_;
    engine::Event<int> levelUp_;
    engine::Event<> skillPointAdded_;
};

// The main menu's experience bar: level and progress, and the level-ups of
// the last gain played one after another.
class ExpBar : public engine::Component {
  public:
    engine::Text* experienceText = nullptr;
    engine::Text* levelText = nullptr;
    // Its x scale is the fill.
    engine::Transform* bar = nullptr;
    engine::SceneObject* levelUpText = nullptr;

    float Fill() const { return fill_; }
    float TargetValue() const { return targetValue_; }
    const std::deque<std::pair<int, int>>& LevelUpQueue() const { return levelUpQueue_; }

    void UpdateExpBar();
    void UpdateExpBar(int level, int currentExp);
    void EnqueueLevel(int level);

  protected:
    void OnCreate() override;
    void OnStart() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void SetFill(float fill);

    float fill_ = 0.0f;
    float targetValue_ = 0.0f;
    std::deque<std::pair<int, int>> levelUpQueue_;
    engine::EventToken expToken_;
    engine::EventToken levelToken_;
};

}  // namespace game
