#include "game/progression/Skills.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Runtime.h"
#include "engine/platform/Json.h"
#include "engine/platform/PrefsStore.h"
#include "engine/platform/Random.h"
#include "game/progression/PlayerLevel.h"

namespace game {

namespace {

struct SkillText {
    std::string_view title;
    std::string_view description;
    int maxRank;
};

constexpr std::array<SkillText, 10> kSkillTexts{{
    {"Strength", "Increases damage.", static_cast<int>(DamageBoostStats::RankStats.size())},
    {"Vitality", "Increases health.", 20},
    {"Precision", "Increases critical strike chance.",
     static_cast<int>(CritBoostStats::RankStats.size())},
    {"Insight", "Chance to blast on hit.", 5},
    {"Volatility", "Chance to explode on hit.", 5},
    {"Toxicity", "Chance to poison on hit.", 5},
    {"Overload", "Chance to empower on assist.", 5},
    {"Daze", "Chance to stun on hit.", 5},
    {"Second Wind", "Chance to haste on move.", 5},
    {"Skills", "Level up to unlock new skills.", -1},
}};

constexpr int kDrawableTypes = 9;

const SkillText& TextOf(SkillType skillType) {
    const int value = static_cast<int>(skillType);
    if (value < 0 || value >= static_cast<int>(kSkillTexts.size())) {
        throw std::invalid_argument("skillType " + std::to_string(value) +
                                    " is outside its enumeration");
    }
    return kSkillTexts[static_cast<std::size_t>(value)];
}

const Skill* FindOfType(const std::vector<Skill>& skills, SkillType skillType) {
    const auto it = std::find_if(skills.begin(), skills.end(), [skillType](const Skill& s) {
        return s.skillType == static_cast<int>(skillType);
    });
    return it == skills.end() ? nullptr : &*it;
}

int RankOf(const std::vector<Skill>& skills, SkillType skillType) {
    const Skill* skill = FindOfType(skills, skillType);
    return skill ? skill->rank : 0;
}

}  // namespace

int MaxRank(SkillType skillType) {
    return TextOf(skillType).maxRank;
}

Skill MakeSkill(SkillType skillType, int rank) {
    const int maxRank = MaxRank(skillType);
    // Lower bound first, so Max (whose maximum is -1) ends at -1.
    int clamped = std::max(rank, 1);
    clamped = std::min(clamped, maxRank);
    return Skill{static_cast<int>(skillType), clamped};
}

std::string_view SkillDescriptions::GetStringTitle(SkillType skillType) {
    return TextOf(skillType).title;
}

std::string_view SkillDescriptions::GetStringDescription(SkillType skillType) {
    return TextOf(skillType).description;
}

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

std::vector<Skill> SkillsFromJson(std::string_view text) {
    std::vector<Skill> skills;
    const auto parsed = engine::ParseJson(text, nullptr);
    if (!parsed || !parsed->is_object()) {
        return skills;
    }
    const auto it = parsed->find("Skills");
    if (it == parsed->end() || !it->is_array()) {
        return skills;
    }
    for (const auto& entry : *it) {
        int type = 0;
        int rank = 0;
        std::string error;
        if (!entry.is_object() || !engine::GetInt(entry, "skillType", type, error) ||
            !engine::GetInt(entry, "rank", rank, error)) {
            continue;
        }
        // Max is the screen's placeholder, never a held skill.
        if (type < 0 || type >= kDrawableTypes) {
            continue;
        }
        skills.push_back(MakeSkill(static_cast<SkillType>(type), rank));
    }
    return skills;
}

std::vector<Skill> LoadPlayerSkills(engine::PrefsStore& prefs) {
    if (!prefs.HasKey(kSavedSkillsPlayerKey)) {
        return {};
    }
    return SkillsFromJson(prefs.GetString(kSavedSkillsPlayerKey));
}

void SavePlayerSkills(engine::PrefsStore& prefs, const std::vector<Skill>& skills) {
    prefs.SetString(kSavedSkillsPlayerKey, SkillsToJson(skills));
    prefs.Save();
}

Skill GetRandomSkill(int level, const std::vector<Skill>& playerSkills, engine::Random& rng) {
    // At most 49 points meet 90 ranks, so some type always has room.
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
        if (held->rank < MaxRank(type)) {
            return *held;
        }
    }
}

std::optional<Skill> AddSkill(engine::Runtime& rt, bool unlockEffectShowing) {
    PlayerLevel& level = PlayerLevel::Of(rt);
    if (level.SkillPoints() <= 0 || unlockEffectShowing) {
        return std::nullopt;
    }
    level.SetSkillPoints(level.SkillPoints() - 1);

    engine::PrefsStore& prefs = rt.Prefs();
    std::vector<Skill> skills = LoadPlayerSkills(prefs);
    const Skill drawn = GetRandomSkill(level.CurrentLevel(), skills, rt.Rng());
    Skill result = drawn;
    auto it = std::find_if(skills.begin(), skills.end(),
                           [&drawn](const Skill& s) { return s.skillType == drawn.skillType; });
    if (it != skills.end()) {
        result = MakeSkill(TypeOf(*it), it->rank + 1);
        *it = result;
    } else {
        skills.push_back(result);
    }
    SavePlayerSkills(prefs, skills);
    return result;
}

void ResetSkills(engine::PrefsStore& prefs) {
    prefs.DeleteKey(kSavedSkillsPlayerKey);
    prefs.DeleteKey(kSavedSkillsCpuKey);
    prefs.DeleteKey(PlayerLevel::kSkillPointsKey);
    prefs.Save();
}

}  // namespace game
