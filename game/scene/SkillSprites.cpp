/*
 * Turns a skill kind into the name of its glyph, read from the struct's own fields, so a name
 * changed on one instance shows up in its next answer.
 */
#include "game/scene/SkillSprites.h"

#include <stdexcept>

namespace game {

std::optional<std::string> SkillSprites::GetSprite(SkillType skillType) const {
    switch (skillType) {
        case SkillType::DamageBoost:
            return damageBoostSprite;
        case SkillType::HealthBoost:
            return healthBoostSprite;
        case SkillType::CritBoost:
            return critBoostSprite;
        case SkillType::BlastOnHit:
            return blastOnHitSprite;
        case SkillType::ExplodeOnHit:
            return explodeOnHitSprite;
        case SkillType::PoisonOnHit:
            return poisonOnHitSprite;
        case SkillType::EmpowerOnAssist:
            return empowerOnAssistSprite;
        case SkillType::StunOnHit:
            return stunOnHitSprite;
        case SkillType::HasteOnMove:
            return hasteOnMoveSprite;
        case SkillType::Max:
            return std::nullopt;
    }
    // Standing after the switch instead of in a default case, this leaves compilers free to warn
    // when a new kind has no case.
    throw std::invalid_argument("skillType");
}

}  // namespace game
