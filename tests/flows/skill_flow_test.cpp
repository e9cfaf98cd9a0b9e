// The skill book from the main menu, pressed as a player presses it: points
// spent through the add button with and without points, the default and the
// chosen skill's text, the icons' ranks across a reopening and a reset, and
// the menu's badge.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/scene/SkillUI.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using game::BoardFlow;
using game::SkillUI;

constexpr const char* kAdd = "Skill Screen/Panel/add";

// A returning player at this level with these unspent points and saved skills.
void Prepare(const testsupport::TempDir& dir, int level, int points, const std::string& skills) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey, BoardFlow::FirstEggKey}) {
        rt.Prefs().SetInt(key, 1);
    }
    rt.Prefs().SetInt(game::PlayerLevel::kLevelKey, level);
    if (points >= 0) {
        rt.Prefs().SetInt(game::PlayerLevel::kSkillPointsKey, points);
    }
    if (!skills.empty()) {
        rt.Prefs().SetString(game::kSavedSkillsPlayerKey, skills);
    }
    ASSERT_TRUE(rt.Prefs().Save());
}

std::unique_ptr<FlowDriver> LaunchIn(const testsupport::TempDir& dir) {
    FlowDriver::Options options;
    options.dataDir = dir.path();
    auto d = std::make_unique<FlowDriver>(options);
    d->Launch();
    d->Run(1.0);
    return d;
}

SkillUI& Open(FlowDriver& d) {
    EXPECT_TRUE(d.Click("Main Menu/Skills")) << "the skill book cannot be pressed";
    d.Run(0.3);
    SkillUI* screen = SkillUI::Find(d.Rt());
    if (screen == nullptr) {
        throw std::logic_error("the skill book did not open");
    }
    return *screen;
}

std::string Text(FlowDriver& d, const std::string& path) {
    engine::SceneObject* object = d.Find(path);
    return object != nullptr ? object->GetComponent<engine::Text>()->GetText() : "<none>";
}
std::string Title(FlowDriver& d) {
    return Text(d, "Skill Screen/Panel/Skill Title");
}
std::string Description(FlowDriver& d) {
    return Text(d, "Skill Screen/Panel/Skill Description");
}
std::string Points(FlowDriver& d) {
    return Text(d, "Skill Screen/Panel/Skill Points");
}
std::string IconPath(int n) {
    return "Skill Screen/Panel/Content/Skill Icon " + std::to_string(n);
}
std::string Level(FlowDriver& d, int n) {
    return Text(d, IconPath(n) + "/Level");
}
std::string Sprite(FlowDriver& d, int n) {
    engine::SceneObject* image = d.Find(IconPath(n) + "/Image");
    return image != nullptr ? image->GetComponent<engine::Image>()->Sprite() : "<none>";
}
std::string Saved(FlowDriver& d) {
    return d.Rt().Prefs().GetString(game::kSavedSkillsPlayerKey);
}

TEST(SkillFlow, TheAddButtonSpendsOnePointAtATimeWithItsEffectUntilNoneIsLeft) {
    testsupport::TempDir dir;
    // At level 10 the first two points go to Strength and the third to Vitality.
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, 10, 3, ""));
    auto d = LaunchIn(dir);
    EXPECT_TRUE(d->Shown("Main Menu/Skill Badge"));
    SkillUI& screen = Open(*d);
    EXPECT_EQ(Title(*d), "Skills");
    EXPECT_EQ(Description(*d), "Level up to unlock new skills.");
    EXPECT_EQ(Points(*d), "3");
    EXPECT_TRUE(screen.AddAnimating()) << "points to spend: the add button calls";
    EXPECT_TRUE(screen.SkillIcons().empty());

    ASSERT_TRUE(d->Click(kAdd));
    // A second tap inside the effect's half second spends nothing.
    d->Rt().Tick();
    EXPECT_TRUE(d->Click(kAdd));
    d->Rt().Tick();
    EXPECT_EQ(Points(*d), "2");
    EXPECT_EQ(game::PlayerLevel::Of(d->Rt()).SkillPoints(), 2);
    EXPECT_EQ(Level(*d, 1), "Lv. 1");
    EXPECT_EQ(Sprite(*d, 1), "skill_strength");
    EXPECT_EQ(Saved(*d), R"({"Skills":[{"skillType":0,"rank":1}]})");
    // The effect stands over the icon that changed, with its chime.
    engine::SceneObject* effect = d->Find("Skill Screen/Panel/Unlock Effect");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->ActiveInHierarchy());
    const engine::UiRect cell = d->Find(IconPath(1))->GetComponent<engine::Widget>()->Rect();
    const engine::UiRect at = effect->GetComponent<engine::Widget>()->Rect();
    EXPECT_NEAR(at.x + at.width * 0.5f, cell.x + cell.width * 0.5f, 0.5f);
    EXPECT_NEAR(at.y + at.height * 0.5f, cell.y + cell.height * 0.5f, 0.5f);
    d->Run(0.6);
    EXPECT_FALSE(effect->ActiveInHierarchy());

    // The same kind again: its icon changes, no new one.
    ASSERT_TRUE(d->Click(kAdd));
    d->Run(0.6);
    EXPECT_EQ(screen.SkillIcons().size(), 1u);
    EXPECT_EQ(Level(*d, 1), "Lv. 2");
    // A new kind goes to the end of the list at rank 1.
    ASSERT_TRUE(d->Click(kAdd));
    d->Run(0.6);
    ASSERT_EQ(screen.SkillIcons().size(), 2u);
    EXPECT_EQ(Level(*d, 2), "Lv. 1");
    EXPECT_EQ(Sprite(*d, 2), "skill_vitality");
    EXPECT_EQ(Saved(*d), R"({"Skills":[{"skillType":0,"rank":2},{"skillType":1,"rank":1}]})");

    // None left: the button rests, the badge goes, a press spends nothing.
    EXPECT_EQ(Points(*d), "0");
    EXPECT_FALSE(screen.AddAnimating());
    EXPECT_FALSE(d->Shown("Main Menu/Skill Badge"));
    EXPECT_TRUE(d->Click(kAdd));
    d->Run(0.6);
    EXPECT_EQ(game::PlayerLevel::Of(d->Rt()).SkillPoints(), 0);
    EXPECT_EQ(screen.SkillIcons().size(), 2u);
    EXPECT_EQ(Saved(*d), R"({"Skills":[{"skillType":0,"rank":2},{"skillType":1,"rank":1}]})");

    // Closed and opened again, the icons come back as saved, without an effect.
    ASSERT_TRUE(d->Click("Skill Screen/Panel/Close"));
    d->Run(0.1);
    EXPECT_EQ(SkillUI::Find(d->Rt()), nullptr);
    SkillUI& again = Open(*d);
    EXPECT_TRUE(again.DoneLoading());
    ASSERT_EQ(again.SkillIcons().size(), 2u);
    EXPECT_EQ(Level(*d, 1), "Lv. 2");
    EXPECT_EQ(Level(*d, 2), "Lv. 1");
    EXPECT_FALSE(d->Shown("Skill Screen/Panel/Unlock Effect"));
}

TEST(SkillFlow, TappingAnIconShowsItsTitleAndRankAndTappingElsewhereClearsIt) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, 20, 0,
                                    R"({"Skills":[{"skillType":5,"rank":3},)"
                                    R"({"skillType":2,"rank":20}]})"));
    auto d = LaunchIn(dir);
    EXPECT_FALSE(d->Shown("Main Menu/Skill Badge")) << "no point, no badge";
    SkillUI& screen = Open(*d);
    EXPECT_EQ(Level(*d, 1), "Lv. 3");
    EXPECT_EQ(Sprite(*d, 1), "skill_toxicity");
    EXPECT_EQ(Level(*d, 2), "Lv. 20");
    EXPECT_EQ(Sprite(*d, 2), "skill_precision");
    EXPECT_FALSE(screen.AddAnimating());

    struct Case {
        const char* press;
        const char* title;
        const char* description;
    };
    const Case cases[] = {
        {"Skill Screen/Panel/Content/Skill Icon 1", "Toxicity \n (Rank 3)",
         "Chance to poison on hit."},
        // Again on the same icon: it stays.
        {"Skill Screen/Panel/Content/Skill Icon 1", "Toxicity \n (Rank 3)",
         "Chance to poison on hit."},
        // Another icon takes the selection over.
        {"Skill Screen/Panel/Content/Skill Icon 2", "Precision \n (Rank 20)",
         "Increases critical strike chance."},
        // The panel beside the icons: back to the default text.
        {"Skill Screen/Panel/Backing", "Skills", "Level up to unlock new skills."},
        {"Skill Screen/Panel/Content/Skill Icon 1", "Toxicity \n (Rank 3)",
         "Chance to poison on hit."},
        // The add button takes the focus too, even with nothing to spend.
        {kAdd, "Skills", "Level up to unlock new skills."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        ASSERT_TRUE(d->Click(c.press));
        d->Rt().Tick();
        EXPECT_EQ(Title(*d), c.title);
        EXPECT_EQ(Description(*d), c.description);
    }
    EXPECT_EQ(screen.SelectedSkillIcon(), nullptr);
}

TEST(SkillFlow, AfterAResetTheListIsEmptyAndTheNextPointStartsAtRankOne) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, 3, 2,
                                    R"({"Skills":[{"skillType":3,"rank":5},)"
                                    R"({"skillType":0,"rank":4}]})"));
    auto d = LaunchIn(dir);
    SkillUI& screen = Open(*d);
    ASSERT_EQ(screen.SkillIcons().size(), 2u);
    ASSERT_TRUE(d->Click("Skill Screen/Panel/Content/Skill Icon 1"));
    EXPECT_EQ(Title(*d), "Insight \n (Rank 5)");

    screen.ResetSkills();
    d->Rt().Tick();
    EXPECT_TRUE(screen.SkillIcons().empty());
    EXPECT_FALSE(d->Shown(IconPath(1)));
    EXPECT_EQ(Title(*d), "Skills");
    EXPECT_EQ(Points(*d), "0");
    EXPECT_FALSE(d->Shown("Main Menu/Skill Badge"));
    EXPECT_FALSE(d->Rt().Prefs().HasKey(game::kSavedSkillsPlayerKey));
    EXPECT_FALSE(d->Rt().Prefs().HasKey(game::PlayerLevel::kSkillPointsKey));

    // A point earned afterwards buys rank 1 of whatever it draws, in the first place.
    game::PlayerLevel::Of(d->Rt()).SetSkillPoints(1);
    EXPECT_TRUE(d->Shown("Main Menu/Skill Badge"));
    EXPECT_EQ(Points(*d), "1");
    ASSERT_TRUE(d->Click(kAdd));
    d->Run(0.6);
    ASSERT_EQ(screen.SkillIcons().size(), 1u);
    EXPECT_EQ(Level(*d, 1), "Lv. 1");
    const auto saved = game::LoadPlayerSkills(d->Rt());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().rank, 1);

    // The same after a prestige at the next start: nothing held, nothing shown.
    d.reset();
    {
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        rt.Prefs().SetInt(game::PlayerLevel::kLevelKey, game::PlayerLevel::MaxLevel());
        ASSERT_TRUE(rt.Prefs().Save());
    }
    d = LaunchIn(dir);
    SkillUI& afterPrestige = Open(*d);
    EXPECT_TRUE(afterPrestige.SkillIcons().empty());
    EXPECT_EQ(Title(*d), "Skills");
    EXPECT_EQ(Points(*d), "0");
}

}  // namespace
