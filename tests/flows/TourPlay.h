/*
 * Keeps the expected course of the menu tour as data, with helpers that compare the live tour
 * against it. Walking kSteps in order gives, for each step, the overlay to press, the two panel
 * texts to read with MainText and SecondText, and the path to hand to ExpectPointerBeside. The
 * lookups go through the FlowDriver, so the tour's scene must be up first.
 */
#pragma once

// The main-menu tour as a player reads it: its six explanations, what each
// names and where each goes on.

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "engine/ui/UiHitTest.h"
#include "flows/FlowDriver.h"
#include "game/scene/OverviewTour.h"

namespace flowtest {

using game::OverviewTour;

constexpr const char* kTour = "Overview Tour";

// Throws where a test would use ASSERT, since that macro needs a void function and this one
// returns a reference.
inline OverviewTour& Tour(FlowDriver& d) {
    OverviewTour* tour = d.Flow().Objects().menu.overviewTour.Get();
    if (tour == nullptr) {
        throw std::logic_error("no tour in the menu");
    }
    return *tour;
}

inline std::string MainText(FlowDriver& d) {
    return TextAt(d, std::string(kTour) + "/Main Panel/Text");
}
inline std::string SecondText(FlowDriver& d) {
    return TextAt(d, std::string(kTour) + "/Second Panel/Text");
}

const std::array<const char*, 5> kOverlays{"Battle Overlay", "Currency Overlay",
                                           "Daily Wins Overlay", "Private Match Overlay",
                                           "Profile Overlay"};

inline std::string OverlayPath(const char* name) {
    return std::string(kTour) + "/" + name;
}

// The two paths are written differently: press is a bare overlay name that OverlayPath completes,
// while pointerAt is already a full path from the scene root.
struct Step {
    // The press that goes on from the step before; none for the first.
    const char* press;
    // What the pointer names: an overlay of the tour, or the menu's skill book.
    const char* pointerAt;
    const char* main;
    const char* second;
};

// From the second step on, press names the overlay the step before pointed at. The last step
// points into the main menu, so it has no overlay to press.
const std::array<Step, 6> kSteps{{
    {nullptr, "Overview Tour/Battle Overlay",
     "Battle mode is where online matches happen. Click it to continue!",
     "Here you will play against a computer while you wait. When someone else joins, the online "
     "match begins!"},
    {"Battle Overlay", "Overview Tour/Currency Overlay",
     "You can buy more gold to acquire more eggs.",
     "Sometimes when you buy eggs you'll collect dust. Dust is used to craft new units."},
    {"Currency Overlay", "Overview Tour/Daily Wins Overlay",
     "You can earn up to 3 daily win gold rewards.",
     "Any win counts, against a computer or player online."},
    {"Daily Wins Overlay", "Overview Tour/Private Match Overlay",
     "You can press this and enter a password to enable private matches.",
     "You can match up with friends who have the same password, or play by yourself."},
    {"Private Match Overlay", "Overview Tour/Profile Overlay",
     "This is your user profile. Click on it to view the Leaderboard.",
     "You only get rating by playing public matches against online opponents."},
    {"Profile Overlay", "Main Menu/Skills",
     "This is your Skill Book. Level up to acquire more skills!",
     "Skills are disabled in online matches for fairness."},
}};

// The pointer's middle lies just outside its target, within reach of it.
inline void ExpectPointerBeside(FlowDriver& d, const char* targetPath) {
    engine::SceneObject* target = d.Find(targetPath);
    ASSERT_NE(target, nullptr) << targetPath;
    const auto* widget = target->GetComponent<engine::Widget>();
    const OverviewTour& tour = Tour(d);
    ASSERT_NE(tour.tutorialUi, nullptr);
    EXPECT_EQ(tour.tutorialUi->PointerTarget(), widget) << "the pointer names " << targetPath;
    ASSERT_TRUE(d.Shown(std::string(kTour) + "/Pointer"));
    const engine::UiRect p = tour.tutorialUi->pointer->Rect();
    const engine::UiRect t = widget->Rect();
    const float px = p.x + p.width * 0.5f;
    const float py = p.y + p.height * 0.5f;
    // The comparisons are strict, so a pointer whose middle lies exactly on the target's edge
    // counts as outside.
    const bool inside = px > t.x && px < t.x + t.width && py > t.y && py < t.y + t.height;
    EXPECT_FALSE(inside) << "the pointer hides what it names";
    // The gap on an axis is zero while the middle lies between the target's edges. For a target
    // from 100 to 300 and a middle at 330, the candidates are -230, 30 and 0, so the gap is 30.
    const float gapX = std::max({t.x - px, px - (t.x + t.width), 0.0f});
    const float gapY = std::max({t.y - py, py - (t.y + t.height), 0.0f});
    // The two gaps are added, which is stricter than the straight distance when the pointer sits
    // off a corner.
    EXPECT_LT(gapX + gapY, 130.0f) << "the pointer is far from " << targetPath;
    // The whole pointer has to stay on the 1280 by 720 canvas, not just its middle.
    EXPECT_GE(p.x, 0.0f);
    EXPECT_GE(p.y, 0.0f);
    EXPECT_LE(p.x + p.width, 1280.0f);
    EXPECT_LE(p.y + p.height, 720.0f);
}

}  // namespace flowtest
