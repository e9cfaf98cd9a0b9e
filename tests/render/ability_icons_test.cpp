// Every ability's icon is a name the renderer draws: an unknown one would
// leave a plain square in the ability panel and the collection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/Icons.h"
#include "game/units/ContentLoader.h"

namespace {

TEST(AbilityIcons, EveryShippedAbilityNamesAnIconTheRendererDraws) {
    std::string error;
    const auto dir = game::FindAssetsDir(&error);
    ASSERT_FALSE(dir.empty()) << error;
    std::vector<game::ContentError> errors;
    const std::optional<game::Content> content = game::LoadContent(dir, errors);
    ASSERT_TRUE(content.has_value() && errors.empty())
        << (errors.empty() ? "" : errors.front().Text());
    ASSERT_FALSE(content->abilities.empty());
    for (const auto& [id, ability] : content->abilities) {
        EXPECT_TRUE(engine::render::HasIcon(ability.icon))
            << id << ": no icon is drawn for \"" << ability.icon << "\"";
    }
    EXPECT_FALSE(engine::render::HasIcon("no_such_icon"));
}

}  // namespace
