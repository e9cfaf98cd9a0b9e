#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/board/BoardRegistry.h"
#include "game/units/ContentTypes.h"

namespace engine {
class PrefsStore;
class Random;
class Runtime;
}  // namespace engine

namespace game {

enum class SkillType : std::int32_t {
    DamageBoost = 0,
    HealthBoost = 1,
    CritBoost = 2,
    BlastOnHit = 3,
    ExplodeOnHit = 4,
    PoisonOnHit = 5,
    EmpowerOnAssist = 6,
    StunOnHit = 7,
    HasteOnMove = 8,
    Max = 9
};

inline constexpr const char* kSavedSkillsPlayerKey = "SavedSkillsPlayer";
inline constexpr const char* kSavedSkillsCpuKey = "SavedSkillsCpu";

// Rank → value; a rank past the end reads the last entry (see BoostAtRank).
struct DamageBoostStats {
    static constexpr std::array<float, 20> RankStats{1.5f, 2.0f, 2.5f, 3.0f,  3.5f,  4.0f, 4.5f,
                                                     5.0f, 5.5f, 6.0f, 6.5f,  7.0f,  7.5f, 8.0f,
                                                     8.5f, 9.0f, 9.5f, 10.0f, 10.5f, 11.0f};
    static constexpr std::array<float, 20> RankStatsDot{1.5f, 1.5f, 2.0f, 2.0f, 2.5f, 2.5f, 3.0f,
                                                        3.0f, 3.5f, 3.5f, 4.0f, 4.0f, 4.5f, 4.5f,
                                                        5.0f, 5.0f, 5.5f, 5.5f, 6.0f, 6.0f};
};

struct HealthBoostStats {
    static constexpr std::array<float, 40> RankStats{
        1.33f,  1.67f,  2.0f,  2.33f,  2.67f,  3.0f,  3.33f,  3.67f,  4.0f,   4.33f,
        4.67f,  5.0f,   5.33f, 5.67f,  6.0f,   6.33f, 6.67f,  7.0f,   7.33f,  7.67f,
        8.0f,   8.33f,  8.67f, 9.0f,   9.33f,  9.67f, 10.0f,  10.33f, 10.67f, 11.0f,
        11.33f, 11.67f, 12.0f, 12.33f, 12.67f, 13.0f, 13.33f, 13.67f, 14.0f,  14.33f};
};

struct CritBoostStats {
    static constexpr std::array<int, 20> RankStats{2,  4,  5,  6,  8,  10, 12, 14, 15, 16,
                                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
};

// The table's entry for a rank counted from 1, clamped into the table.
template <class T, std::size_t N>
constexpr T BoostAtRank(const std::array<T, N>& table, int rank) {
    if (rank < 1) {
        return table.front();
    }
    return static_cast<std::size_t>(rank) > N ? table.back()
                                              : table[static_cast<std::size_t>(rank) - 1];
}

// Highest rank of a type; -1 for Max. Other values throw std::invalid_argument
// naming "skillType".
int MaxRank(SkillType skillType);

// A skill with its rank clamped into 1 .. MaxRank(skillType).
Skill MakeSkill(SkillType skillType, int rank);
inline SkillType TypeOf(const Skill& skill) {
    return static_cast<SkillType>(skill.skillType);
}

struct SkillDescriptions {
    // Values outside 0..9 throw std::invalid_argument naming "skillType".
    static std::string_view GetStringTitle(SkillType skillType);
    static std::string_view GetStringDescription(SkillType skillType);
};

// The first skill of the type in YellowSkills for Yellow, in PurpleSkills for
// any other side.
std::optional<Skill> GetApplicableSkill(BoardRegistry& registry, UnitTeam team,
                                        SkillType skillType);
// The same through the runtime's board registry; none when there is no registry.
std::optional<Skill> GetApplicableSkill(engine::Runtime& rt, UnitTeam team, SkillType skillType);

// {"Skills":[{"skillType":0,"rank":3},...]}, compact.
std::string SkillsToJson(const std::vector<Skill>& skills);
// Unreadable text gives no skills; entries of unknown types are dropped,
// ranks clamped and a type held twice keeps its first entry.
std::vector<Skill> SkillsFromJson(std::string_view text);

// The saved list under `key`; none when the key is absent. Text that is not a
// clean list (unreadable, unknown types, ranks out of range, a type held
// twice) is kept aside under "<key>.bad" with an error in the log, and what
// could be read of it takes its place; when nothing could, the key is deleted
// and none is answered.
std::optional<std::vector<Skill>> LoadSavedSkills(engine::Runtime& rt, std::string_view key);

// The player's saved skills (none when the key is absent), read as above.
std::vector<Skill> LoadPlayerSkills(engine::Runtime& rt);
void SavePlayerSkills(engine::PrefsStore& prefs, const std::vector<Skill>& skills);

// The skill the next point goes to, at level `level`: Strength up to level / 5,
// then Vitality up to level / 6, then a uniform draw over types that are not
// at their maximum (an existing entry is answered as it is). None when every
// type is at its maximum.
std::optional<Skill> GetRandomSkill(int level, const std::vector<Skill>& playerSkills,
                                    engine::Random& rng);

// Spends one skill point on a random skill and saves the points and the list
// together; answers the changed entry, or none when no point was left, the
// unlock effect shows or every skill is at its maximum (the point is kept).
std::optional<Skill> AddSkill(engine::Runtime& rt, bool unlockEffectShowing = false);

// Deletes the player's and the computer's skills and the unspent points.
void ResetSkills(engine::PrefsStore& prefs);

}  // namespace game
