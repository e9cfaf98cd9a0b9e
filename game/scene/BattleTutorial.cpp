/*
 * Builds the displays of the battle tutorial and joins them to a match that has already been set
 * up. StartBattleTutorial makes one holder object with two sliding text panels and a pointer
 * arrow, then adds to it a TutorialUI that is given those displays and the match's parts. A
 * TutorialAI follows on the same holder, attached to the board, the match, its computer player and
 * that TutorialUI, so the guide has to be attached first.
 */
#include "game/scene/BattleTutorial.h"

#include <array>

#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/MatchLayout.h"
#include "game/turn/MatchScreens.h"
#include "game/tutorial/TutorialAI.h"
#include "game/tutorial/TutorialUI.h"

namespace game {

namespace {

using layout::Align;
using layout::Kind;
using layout::StateLook;
using layout::TextStyle;
namespace palette = layout::palette;
namespace at = tutorial_layout;

constexpr TextStyle kDescriptionStyle{20, Align::Left, true};
constexpr TextStyle kSecondaryStyle{17, Align::Left, false};
constexpr engine::Color kPointerColor = palette::Gold;
constexpr float kPointerOutline = 3.0f;

// "Hidden" first, so nothing slides before the first stage begins.
constexpr std::array<StateLook, 3> kTextLooks{{
    {"Hidden", 0.0f, false, Kind::Hidden, at::kSlideX},
    {"In", layout::kSlideSeconds, false, Kind::SlideIn, at::kSlideX},
    {"Out", layout::kSlideSeconds, false, Kind::SlideOut, at::kSlideX},
}};
constexpr std::array<StateLook, 1> kPointerLooks{{
    {"Point", 0.8f, true, Kind::Pulse, 0.12f},
}};

struct TextPanel {
    engine::Text* text = nullptr;
    engine::Animator* animator = nullptr;
};

// Both rects are canvas positions; the inner one is not relative to the backing. The main text
// starts at 28,128 in a backing at 16,124, which leaves a margin of 12 at the left and 4 at the
// top.
TextPanel BuildTextPanel(engine::Runtime& rt, engine::SceneObject& parent, const char* name,
                         engine::UiRect backing, engine::UiRect inner, const TextStyle& style) {
    engine::Image& panel = layout::AddImage(rt, &parent, name, backing, palette::BannerStrip);
    TextPanel out;
    out.text = &layout::AddText(rt, &panel.Object(), "Text", inner, style);
    // Both panels start at x 16 and are 404 wide, so their right edge is at 420. A slide of -440
    // takes that edge to -20, just off the canvas.
    out.animator = &layout::AddLooks(panel.Object(), kTextLooks);
    return out;
}

}  // namespace

void StartBattleTutorial(OfflineMatch& match, const std::string& tapText) {
    engine::Runtime& rt = match.GetRuntime();
    // The displays hang under the match screens, so those have to be built before this runs.
    engine::SceneObject* screens = rt.Find("Match Screens");
    auto& holder = rt.CreateObject(kBattleTutorialName, screens);

    const TextPanel main = BuildTextPanel(rt, holder, "Description", at::kDescription,
                                          at::kDescriptionText, kDescriptionStyle);
    const TextPanel second = BuildTextPanel(rt, holder, "Secondary Description", at::kSecondary,
                                            at::kSecondaryText, kSecondaryStyle);

    // The image is fully transparent: it only carries the arrow, and hiding or moving it does the
    // same to the arrow.
    engine::Image& pointer = layout::AddImage(rt, &holder, "Pointer", at::kPointer,
                                              engine::Color{0.0f, 0.0f, 0.0f, 0.0f});
    pointer.SetFollowsWorld(true);
    engine::Text& arrow =
        layout::AddText(rt, &pointer.Object(), "Arrow", at::kPointerArrow,
                        {at::kPointerFontSize, Align::Center, true, kPointerColor}, "\u2193");
    arrow.SetOutline(engine::Color::Black(), kPointerOutline);
    layout::AddLooks(arrow.Object(), kPointerLooks).Play("Point");
    pointer.Object().SetActive(false);

    // The player passes only once the guide lets go.
    if (PlayerPanel* local = match.Screens().localPanel.Get()) {
        if (engine::Button* pass = local->PassTurnButton()) {
            pass->Object().SetActive(false);
        }
    }

    // Disabled before its fields are filled, and not enabled again by this function.
    auto& ui = holder.AddComponent<TutorialUI>();
    ui.SetEnabled(false);
    ui.pointer = pointer.SelfRef<engine::Image>();
    ui.descriptionText = main.text->SelfRef<engine::Text>();
    ui.descriptionAnimator = main.animator->SelfRef<engine::Animator>();
    ui.secondaryDescriptionText = second.text->SelfRef<engine::Text>();
    ui.secondaryDescriptionAnimator = second.animator->SelfRef<engine::Animator>();
    TutorialUI::Links links;
    links.gameBoard = &match.Board();
    links.match = &match.Match();
    links.input = &match.Input();
    links.abilityPanel = &match.Panel();
    links.playerPanel = match.Screens().localPanel.Get();
    links.tapText = tapText;
    ui.Attach(std::move(links));

    auto& opponent = holder.AddComponent<TutorialAI>();
    opponent.Attach(match.Board(), match.Match(), match.Cpu(), ui);
}

}  // namespace game
