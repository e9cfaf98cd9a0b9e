/*
 * Turns skill points into skills and keeps the lists as JSON in the preferences. A saved text goes
 * through ReadSkills, which repairs what it can and reports the first fault; LoadSavedSkills then
 * decides whether the stored text must be replaced. AddSkill is the spending path: it loads the
 * player's list, lets GetRandomSkill pick a type, raises or appends that entry and saves it with
 * the lowered point count. Ranks pass through MakeSkill, so they stay within the type's maximum.
 */
#include "game/progression/Skills.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "engine/core/Runtime.h"
#include "engine/platform/Json.h"
#include "engine/platform/PrefsStore.h"
#include "engine/platform/Random.h"
#include "game/progression/PlayerLevel.h"

namespace game {

namespace {

constexpr int kDrawableTypes = 9;

// Answers a pointer into the caller's vector, so it is good only until that vector changes or goes
// away. With repeats the first entry wins.
const Skill* FindOfType(const std::vector<Skill>& skills, SkillType skillType) {
    const auto it = std::find_if(skills.begin(), skills.end(), [skillType](const Skill& s) {
        return s.skillType == static_cast<int>(skillType);
    });
    return it == skills.end() ? nullptr : &*it;
}

// A type that is not held counts as rank 0, one below the lowest rank MakeSkill gives a real
// skill, so callers can compare ranks without a separate check.
int RankOf(const std::vector<Skill>& skills, SkillType skillType) {
    const Skill* skill = FindOfType(skills, skillType);
    return skill ? skill->rank : 0;
}

bool AnyBelowMaximum(const std::vector<Skill>& skills) {
    for (int t = 0; t < kDrawableTypes; ++t) {
        const auto type = static_cast<SkillType>(t);
        if (RankOf(skills, type) < MaxRank(type)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// For Toxicity, with a maximum of 5, rank 0 becomes 1 and rank 9 becomes 5. std::clamp would not
// do here: for Max its lower bound of 1 would lie above its upper bound of -1, which is undefined.
Skill MakeSkill(SkillType skillType, int rank) {
    const int maxRank = MaxRank(skillType);
    // Lower bound first, so Max (whose maximum is -1) ends at -1.
    int clamped = std::max(rank, 1);
    clamped = std::min(clamped, maxRank);
    return Skill{static_cast<int>(skillType), clamped};
}

// The answer is a copy, so it stays valid when the registry's list changes later.
std::optional<Skill> GetApplicableSkill(BoardRegistry& registry, UnitTeam team,
                                        SkillType skillType) {
    const auto& skills =
        team == UnitTeam::Yellow ? registry.YellowSkills() : registry.PurpleSkills();
    if (const Skill* skill = FindOfType(skills, skillType)) {
        return *skill;
    }
    return std::nullopt;
}

std::optional<Skill> GetApplicableSkill(engine::Runtime& rt, UnitTeam team, SkillType skillType) {
    auto* registry = rt.Services().Find<BoardRegistry>();
    if (registry == nullptr) {
        return std::nullopt;
    }
    return GetApplicableSkill(*registry, team, skillType);
}

std::string SkillsToJson(const std::vector<Skill>& skills) {
    // The ordered type keeps the fields in the order they are added, so equal lists give equal
    // text.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Skill& skill : skills) {
        nlohmann::ordered_json entry;
        entry["skillType"] = skill.skillType;
        entry["rank"] = skill.rank;
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json saved;
    saved["Skills"] = std::move(list);
    return saved.dump();
}

namespace {

// What a saved list holds; `problem` is empty when the text is a clean list.
struct SkillsReading {
    std::vector<Skill> skills;
    // Holds the first fault only; later entries are still read, so a list can have both skills and
    // a problem.
    std::string problem;
};

// A rank is any whole number: one past the 32-bit integers is clamped like
// any other rather than losing the skill.
bool ReadRank(const nlohmann::ordered_json& entry, std::int64_t& rank, std::string& error) {
    const auto it = entry.find("rank");
    // This test comes before the signed one because is_number_integer is also true for unsigned
    // values. A number above the signed 64-bit range would turn negative there and end at rank 1
    // instead of the highest rank.
    if (it != entry.end() && it->is_number_unsigned()) {
        rank = static_cast<std::int64_t>(std::min<std::uint64_t>(
            it->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
        return true;
    }
    if (it != entry.end() && it->is_number_integer()) {
        rank = it->get<std::int64_t>();
        return true;
    }
    int narrow = 0;
    if (!engine::GetInt(entry, "rank", narrow, error)) {
        return false;
    }
    rank = narrow;
    return true;
}

// A fault in the outer shape ends the reading with no skills. A fault in one entry costs that
// entry alone, and a rank out of range only gets clamped.
SkillsReading ReadSkills(std::string_view text) {
    SkillsReading reading;
    std::string error;
    const auto parsed = engine::ParseJson(text, &error);
    if (!parsed) {
        reading.problem = "not JSON: " + error;
        return reading;
    }
    if (!parsed->is_object()) {
        reading.problem = "expected an object, got " + engine::JsonTypeName(*parsed);
        return reading;
    }
    const auto it = parsed->find("Skills");
    if (it == parsed->end() || !it->is_array()) {
        reading.problem = "field Skills: expected array";
        return reading;
    }
    const auto note = [&reading](std::size_t index, const std::string& what) {
        if (reading.problem.empty()) {
            reading.problem = "entry " + std::to_string(index) + ": " + what;
        }
    };
    for (std::size_t i = 0; i < it->size(); ++i) {
        const auto& entry = (*it)[i];
        int type = 0;
        std::int64_t rank = 0;
        if (!entry.is_object()) {
            note(i, "expected object, got " + engine::JsonTypeName(entry));
            continue;
        }
        if (!engine::GetInt(entry, "skillType", type, error) || !ReadRank(entry, rank, error)) {
            note(i, error);
            continue;
        }
        // Max is the screen's placeholder, never a held skill.
        if (type < 0 || type >= kDrawableTypes) {
            note(i, "unknown skill type " + std::to_string(type));
            continue;
        }
        // One entry per type: a list of repeats would otherwise give the King
        // an ability per repeat.
        if (FindOfType(reading.skills, static_cast<SkillType>(type)) != nullptr) {
            note(i, "skill type " + std::to_string(type) + " held twice");
            continue;
        }
        // The rank is narrowed by clamping, since a plain cast would wrap: 4294967299 would become
        // 3. Here it becomes the largest int, and MakeSkill then brings it down to the type's
        // maximum.
        const Skill skill =
            MakeSkill(static_cast<SkillType>(type),
                      static_cast<int>(std::clamp<std::int64_t>(
                          rank, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
        // Compared with the rank as it was read, so a clamped one marks the text as damaged
        // although the skill is kept: Strength at 25 is stored as 20 and noted.
        if (skill.rank != rank) {
            note(i, "rank " + std::to_string(rank) + " outside 1 to " +
                        std::to_string(MaxRank(static_cast<SkillType>(type))));
        }
        reading.skills.push_back(skill);
    }
    return reading;
}

}  // namespace

std::vector<Skill> SkillsFromJson(std::string_view text) {
    return ReadSkills(text).skills;
}

// Loading can also write: a damaged list is replaced in the preferences, so the next load finds a
// clean one.
std::optional<std::vector<Skill>> LoadSavedSkills(engine::Runtime& rt, std::string_view key) {
    engine::PrefsStore& prefs = rt.Prefs();
    if (!prefs.HasKey(key)) {
        return std::nullopt;
    }
    const std::string text = prefs.GetString(key);
    SkillsReading reading = ReadSkills(text);
    // A clean but empty list is answered as an empty vector, not as none. Callers that fall back
    // with value_or therefore use their default only when there is no list.
    if (reading.problem.empty()) {
        return std::move(reading.skills);
    }
    // The damaged text is copied before anything overwrites or deletes the original. An empty name
    // back means that the copy failed.
    const std::string aside = prefs.KeepAside(std::string(key) + ".bad", text);
    rt.Logger().Error("Saved skills \"" + std::string(key) + "\" are damaged (" + reading.problem +
                      (aside.empty() ? "); they could not be kept aside."
                                     : "); kept aside under \"" + aside + "\"."));
    if (aside.empty()) {
        // Nowhere to keep it: the damaged text stays in place.
        return std::move(reading.skills);
    }
    if (reading.skills.empty()) {
        prefs.DeleteKey(key);
        return std::nullopt;
    }
    prefs.SetString(key, SkillsToJson(reading.skills));
    return std::move(reading.skills);
}

std::vector<Skill> LoadPlayerSkills(engine::Runtime& rt) {
    return LoadSavedSkills(rt, kSavedSkillsPlayerKey).value_or(std::vector<Skill>{});
}

void SavePlayerSkills(engine::PrefsStore& prefs, const std::vector<Skill>& skills) {
    prefs.SetString(kSavedSkillsPlayerKey, SkillsToJson(skills));
    // Flushes what else was set before as well; AddSkill relies on this for its point count.
    prefs.Save();
}

// At level 12 both quotas are 2, so Strength is answered until it has rank 2, then Vitality until
// it has rank 2, and only then does the draw decide. Below level 5 both quotas are 0. A quota pick
// carries rank 1 even when the skill is held higher, so a caller must take the type from it and
// the current rank from its own list.
std::optional<Skill> GetRandomSkill(int level, const std::vector<Skill>& playerSkills,
                                    engine::Random& rng) {
    // Without this the draw below would never end.
    if (!AnyBelowMaximum(playerSkills)) {
        return std::nullopt;
    }
    for (;;) {
        if (RankOf(playerSkills, SkillType::DamageBoost) < level / 5) {
            return MakeSkill(SkillType::DamageBoost, 1);
        }
        if (RankOf(playerSkills, SkillType::HealthBoost) < level / 6) {
            return MakeSkill(SkillType::HealthBoost, 1);
        }
        const auto type = static_cast<SkillType>(rng.Range(0, kDrawableTypes));
        const Skill* held = FindOfType(playerSkills, type);
        if (held == nullptr) {
            return MakeSkill(type, 1);
        }
        // A type at its maximum is rejected and the loop draws again, which keeps the odds equal
        // among the types that remain.
        if (held->rank < MaxRank(type)) {
            return *held;
        }
    }
}

std::optional<Skill> AddSkill(engine::Runtime& rt, bool unlockEffectShowing) {
    PlayerLevel& level = PlayerLevel::Of(rt);
    const int points = level.SkillPoints();
    if (points <= 0 || unlockEffectShowing) {
        return std::nullopt;
    }
    std::vector<Skill> skills = LoadPlayerSkills(rt);
    const auto drawn = GetRandomSkill(level.CurrentLevel(), skills, rt.Rng());
    if (!drawn) {
        rt.Logger().Warning("Every skill is at its highest rank; the skill point is kept.");
        return std::nullopt;
    }

    // The point and the skill it bought are saved together.
    engine::PrefsStore& prefs = rt.Prefs();
    // Set directly in the preferences without a save of its own; SavePlayerSkills below flushes it
    // together with the list.
    prefs.SetInt(PlayerLevel::kSkillPointsKey, points - 1);
    level.SkillPointAdded().Raise();
    Skill result = *drawn;
    auto it = std::find_if(skills.begin(), skills.end(),
                           [&drawn](const Skill& s) { return s.skillType == drawn->skillType; });
    // The held entry decides the new rank, not the drawn one: Strength held at 3 becomes 4 even if
    // the draw says 1.
    if (it != skills.end()) {
        result = MakeSkill(TypeOf(*it), it->rank + 1);
        *it = result;
    } else {
        skills.push_back(result);
    }
    SavePlayerSkills(prefs, skills);
    return result;
}

// Level and experience are left alone. Deleting the computer's key makes the next LoadSavedSkills
// for it answer none.
void ResetSkills(engine::PrefsStore& prefs) {
    prefs.DeleteKey(kSavedSkillsPlayerKey);
    prefs.DeleteKey(kSavedSkillsCpuKey);
    prefs.DeleteKey(PlayerLevel::kSkillPointsKey);
    prefs.Save();
}

}  // namespace game
