/*
 * Turns the rank of a side's skill into a number through the stat tables and hands these lookups
 * to the effect and board code as callbacks. Each callback looks the skill up again when called,
 * so no boost value is stored here. They capture the runtime by reference, so it must outlive
 * them.
 */
#include "game/progression/Boosts.h"

#include "game/board/GameBoard.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/units/Health.h"

namespace game {

float HealthBoostFactor(engine::Runtime& rt, UnitTeam team) {
    const auto skill = GetApplicableSkill(rt, team, SkillType::HealthBoost);
    return skill ? BoostAtRank(HealthBoostStats::RankStats, skill->rank) : 1.0f;
}

std::optional<EffectHooks::DamageBoost> DamageBoostOf(engine::Runtime& rt, UnitTeam team) {
    const auto skill = GetApplicableSkill(rt, team, SkillType::DamageBoost);
    if (!skill) {
        return std::nullopt;
    }
    // One rank is looked up in both tables, so the two multipliers rise together.
    return EffectHooks::DamageBoost{BoostAtRank(DamageBoostStats::RankStats, skill->rank),
                                    BoostAtRank(DamageBoostStats::RankStatsDot, skill->rank)};
}

int CritBoostOf(engine::Runtime& rt, UnitTeam team) {
    const auto skill = GetApplicableSkill(rt, team, SkillType::CritBoost);
    return skill ? BoostAtRank(CritBoostStats::RankStats, skill->rank) : 0;
}

void InstallSkillBoosts(engine::Runtime& rt) {
    EffectHooks& hooks = EffectHooks::Of(rt);
    hooks.damageBoost = [&rt](UnitTeam team) { return DamageBoostOf(rt, team); };
    hooks.critBoost = [&rt](UnitTeam team) { return CritBoostOf(rt, team); };
    hooks.healthBoost = [&rt](UnitTeam team) { return HealthBoostFactor(rt, team); };
}

void WireProgression(GameBoard& board) {
    engine::Runtime& rt = board.GetRuntime();
    InstallSkillBoosts(rt);
    board.experienceForKill = [&rt](UnitEntity& unit) {
        PlayerLevel& level = PlayerLevel::Of(rt);
        // At the maximum level AddExp is not called, so a kill reports 0, stores nothing and
        // raises no experience event.
        return level.CurrentLevel() < PlayerLevel::MaxLevel() ? level.AddExp(unit) : 0;
    };
}

}  // namespace game
