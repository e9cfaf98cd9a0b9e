#pragma once

#include <optional>
#include <string>

#include "game/progression/Skills.h"

namespace game {

// The glyph drawn for each kind of skill (the renderer knows them by name).
struct SkillSprites {
    std::string damageBoostSprite = "skill_strength";
    std::string healthBoostSprite = "skill_vitality";
    std::string critBoostSprite = "skill_precision";
    std::string blastOnHitSprite = "skill_insight";
    std::string explodeOnHitSprite = "skill_volatility";
    std::string poisonOnHitSprite = "skill_toxicity";
    std::string empowerOnAssistSprite = "skill_overload";
    std::string stunOnHitSprite = "skill_daze";
    std::string hasteOnMoveSprite = "skill_second_wind";

    // None for Max, the placeholder; any other value outside the kinds throws
    // std::invalid_argument naming "skillType".
    std::optional<std::string> GetSprite(SkillType skillType) const;
};

// The skill book button's own glyph.
inline constexpr const char* kSkillBookSprite = "skill_book";

}  // namespace game
