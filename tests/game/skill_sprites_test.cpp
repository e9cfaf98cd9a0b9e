// Each kind of skill has a glyph of its own; the placeholder has none and a
// value outside the kinds is refused by name.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "game/scene/SkillSprites.h"

namespace {

using game::SkillType;

TEST(SkillSprites, EveryKindHasItsOwnGlyphTheMaxNoneAndOtherValuesAreRefused) {
    const game::SkillSprites sprites;
    std::set<std::string> seen;
    for (int k = 0; k < static_cast<int>(SkillType::Max); ++k) {
        const auto sprite = sprites.GetSprite(static_cast<SkillType>(k));
        ASSERT_TRUE(sprite.has_value()) << k;
        EXPECT_FALSE(sprite->empty()) << k;
        EXPECT_TRUE(seen.insert(*sprite).second) << k << " shares its glyph";
    }
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_EQ(sprites.GetSprite(SkillType::DamageBoost), "skill_strength");
    EXPECT_EQ(sprites.GetSprite(SkillType::HasteOnMove), "skill_second_wind");
    EXPECT_FALSE(sprites.GetSprite(SkillType::Max).has_value());
    for (const int bad : {-1, 10, 1000}) {
        SCOPED_TRACE(bad);
        try {
            (void)sprites.GetSprite(static_cast<SkillType>(bad));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "skillType");
        }
    }
}

}  // namespace
