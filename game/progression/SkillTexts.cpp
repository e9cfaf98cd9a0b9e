// The skills' names, texts and highest ranks: plain data, kept apart from the
// rules so that readers of saved skills can check a rank without them.
#include <array>
#include <stdexcept>
#include <string>

#include "game/progression/Skills.h"

namespace game {

namespace {

// The views point at string literals, so a title or description handed out stays valid for the
// whole run.
struct SkillText {
    std::string_view title;
    std::string_view description;
    int maxRank;
};

// Rows stand in the order of SkillType, because TextOf uses the enum value as the index:
// BlastOnHit is 3 and reads the fourth row, Insight. The last row belongs to Max, whose maximum of
// -1 makes MakeSkill answer rank -1.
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

const SkillText& TextOf(SkillType skillType) {
    const int value = static_cast<int>(skillType);
    // Max (9) passes and reads the placeholder row; -1 or 10, possible through a cast, would index
    // outside the array and throws instead.
    if (value < 0 || value >= static_cast<int>(kSkillTexts.size())) {
        throw std::invalid_argument("skillType " + std::to_string(value) +
                                    " is outside its enumeration");
    }
    return kSkillTexts[static_cast<std::size_t>(value)];
}

}  // namespace

int MaxRank(SkillType skillType) {
    return TextOf(skillType).maxRank;
}

std::string_view SkillDescriptions::GetStringTitle(SkillType skillType) {
    return TextOf(skillType).title;
}

std::string_view SkillDescriptions::GetStringDescription(SkillType skillType) {
    return TextOf(skillType).description;
}

}  // namespace game
