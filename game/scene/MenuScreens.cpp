/*
 * Creates the menu scene's objects in code and hands back references to the ones other code
 * drives. BuildMenuScreens runs one builder per area in a fixed sequence, passing along a single
 * MenuScreens that they fill in. Later steps read what earlier ones stored: the egg shop, the
 * store and the tour need the main menu's references. Creation order is also drawing order, so
 * moving a call changes what covers what. InitializeCurrency then works on the finished struct,
 * while BuildLoadingScreen stands apart, with a root of its own and no use of the struct.
 */
#include "game/scene/MenuScreens.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasRoom.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "game/board/Settings.h"
#include "game/economy/Currency.h"
#include "game/online/TogglePrivateMatch.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/presentation/DailyWins.h"
#include "game/presentation/LoadMainScene.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/EggShop.h"
#include "game/scene/MenuLayout.h"
#include "game/scene/OverviewTour.h"
#include "game/scene/PlayerInfoMain.h"
#include "game/scene/SkillSprites.h"
#include "game/scene/StoreScreen.h"

namespace game {

namespace {

using namespace menu_layout;
namespace names = menu_names;
using layout::AddButton;
using layout::AddImage;
using layout::AddLooks;
using layout::AddText;

// Bars whose fill is their transform's horizontal scale (the experience bar
// sets only that) are drawn through the image's fill.
class FillFromScale : public engine::Component {
  protected:
    // Runs in both hooks so that a scale written after this component's Update, later in the same
    // frame, still reaches the image before it is drawn.
    void Update() override { Apply(); }
    void OnBeforeRender() override { Apply(); }

  private:
    // Reads the horizontal scale of its own object and writes it to the image on that same object,
    // so the component must sit on the fill and not on the track. Without an image it does
    // nothing.
    void Apply() {
        if (auto* image = Object().GetComponent<engine::Image>()) {
            const float x = GetTransform().LocalScale().x;
            // A scale of 0.4 fills 0.4 of the bar and 1.3 is cut to 1. The finite test comes first
            // because clamp would let a NaN through: its comparisons with NaN are all false. An
            // infinite scale also gives 0, not a full bar.
            image->SetFillAmount(std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f);
        }
    }
};

// Shorthand for a button without a sprite: the two empty arguments take the place of the sprite
// and its rect, and the label gets the button's own rect. The skills button needs a separate icon
// and label rect, so it calls AddButton directly.
engine::Button& LabelledButton(engine::Runtime& rt, engine::SceneObject* parent, const char* name,
                               UiRect rect, engine::Color color, const char* label,
                               const TextStyle& style = kButtonStyle) {
    return AddButton(rt, parent, name, rect, color, {}, {}, label, rect, style);
}

// A panel that shields what lies under it from the pointer.
engine::Image& Shield(engine::Runtime& rt, engine::SceneObject* parent, const char* name,
                      UiRect rect, engine::Color color) {
    auto& image = AddImage(rt, parent, name, rect, color);
    image.SetRaycastTarget(true);
    return image;
}

// A small panel with one centred line, hidden.
engine::SceneObject& Indicator(engine::Runtime& rt, engine::SceneObject* parent, const char* name,
                               UiRect rect, const TextStyle& style, const char* text) {
    // The panel comes from Shield, so an indicator also stops presses from reaching what lies
    // under it while it is shown. The line is a child of the panel, so one SetActive on the
    // returned object shows or hides both.
    auto& panel = Shield(rt, parent, name, rect, palette::PanelSolid);
    AddText(rt, &panel.Object(), "Text", rect, style, text);
    panel.Object().SetActive(false);
    return panel.Object();
}

// The menu's parts around its top and bottom rows shrink together when
// the window has room neither for the row nor for its stack.
void NeedsMenuRoom(engine::SceneObject& object) {
    // Goes on every top-level object that must shrink in step with the main menu. The currency
    // panel, the update notice and two of the indicators are its siblings, not its children, so a
    // component on the menu alone would not cover them. The same two limits are given to each,
    // which keeps their shrinking equal.
    object.AddComponent<engine::CanvasRoom>(kMenuRowWidth, kMenuStackedHeight);
}

// Fills the menu's share of the struct. The play, collection, tutorial, settings and skill buttons
// get no click handler here; settings is wired at the end of BuildMenuScreens, once its panel
// exists.
void BuildMainMenu(engine::Runtime& rt, engine::SceneObject* parent, MenuScreens& screens) {
    auto& menu = rt.CreateObject(names::MainMenu, parent);
    NeedsMenuRoom(menu);
    screens.mainMenu = menu.SelfRef();
    screens.mainMenuAnimator = AddLooks(menu, kMainMenuLooks).SelfRef<engine::Animator>();

    AddText(rt, &menu, "Title", kTitle, kTitleStyle, kTitleText);
    screens.battleButton = LabelledButton(rt, &menu, names::Battle, kBattleButton,
                                          palette::BattleButton, kBattleText, kBigButtonStyle)
                               .SelfRef<engine::Button>();
    screens.collectionButton = LabelledButton(rt, &menu, names::Collection, kCollectionButton,
                                              palette::MenuButton, kCollectionText)
                                   .SelfRef<engine::Button>();
    screens.tutorialButton = LabelledButton(rt, &menu, names::Tutorial, kTutorialButton,
                                            palette::MenuButton, kTutorialText)
                                 .SelfRef<engine::Button>();
    for (const auto& ref :
         {screens.battleButton, screens.collectionButton, screens.tutorialButton}) {
        // Get() is used without a null test because the three references were taken from live
        // buttons just above. Keep this loop after those assignments.
        ref.Get()->SetNarrowShift(kColumnNarrow);
    }
    // The private match: the toggle names what a press switches to.
    auto& toggle = AddButton(rt, &menu, names::PrivateMatch, kPrivateToggle, palette::MenuButton,
                             {}, {}, "", kPrivateToggle, kButtonStyle);
    // The button's own label is left empty and these two children carry the wording instead. Both
    // use the button's rect, so they lie on top of each other and just one should be visible at a
    // time. Reusing the parent's rect also shows that child rects are not offsets from the parent.
    auto& makePrivate = AddText(rt, &toggle.Object(), "Private Text", kPrivateToggle, kButtonStyle,
                                kMakePrivateText);
    auto& makePublic =
        AddText(rt, &toggle.Object(), "Public Text", kPrivateToggle, kButtonStyle, kMakePublicText);
    auto& fieldObject = rt.CreateObject(names::Password, &menu);
    auto& field = fieldObject.AddComponent<engine::InputField>();
    field.SetRect(kPasswordField);
    field.SetFontSize(20);
    field.SetColor(palette::PanelSolid);
    field.SetTextColor(engine::Color::White());
    field.SetPlaceholder(TogglePrivateMatch::Placeholder);
    auto& select = fieldObject.AddComponent<SelectInputField>();
    select.inputTextField = &field;
    // AddComponent returns the component before its fields are set, so the input field is assigned
    // first and Initialize called after.
    select.Initialize();
    auto& privateMatch = toggle.Object().AddComponent<TogglePrivateMatch>();
    // Despite their names these two take palette colours. The regular one is the same colour the
    // button was created with, so the public state matches the button as built.
    privateMatch.regularSprite = palette::MenuButton;
    privateMatch.pressedSprite = palette::PrivateOn;
    privateMatch.publicText = &makePublic.Object();
    privateMatch.privateText = &makePrivate.Object();
    privateMatch.toggleImage = toggle.Object().GetComponent<engine::Image>();
    privateMatch.passwordField = &field;
    privateMatch.toggleButton = &toggle;
    // Comes after all seven assignments above, since the component has none of its references
    // until then. A new field on TogglePrivateMatch should be filled before this call too.
    privateMatch.Initialize();
    screens.privateMatch = privateMatch.SelfRef<TogglePrivateMatch>();
    screens.passwordField = field.SelfRef<engine::InputField>();

    screens.settingsButton = LabelledButton(rt, &menu, names::Settings, kSettingsButton,
                                            palette::MenuButton, kSettingsText)
                                 .SelfRef<engine::Button>();

    // The player: name, rating and rank.
    auto& info = Shield(rt, &menu, names::PlayerInfo, kPlayerInfo, palette::Panel);
    auto& player = info.Object().AddComponent<PlayerInfoMain>();
    player.playerNameText =
        &AddText(rt, &info.Object(), "Player Name Text", kPlayerName, kPlayerNameStyle);
    // The rating starts with the placeholder for no rating, while the name and the rank are
    // created without any text of their own.
    player.eloText = &AddText(rt, &info.Object(), "Elo Text", kPlayerElo, kPlayerEloStyle,
                              PlayerInfoMain::kNoRatingText);
    player.rankingText =
        &AddText(rt, &info.Object(), "Ranking Text", kPlayerRank, kPlayerRankStyle);
    screens.playerInfo = player.SelfRef<PlayerInfoMain>();

    // The level and the experience towards the next one.
    auto& track = AddImage(rt, &menu, names::ExperienceBar, kExperienceBar, palette::BarTrack);
    auto& fill = AddImage(rt, &track.Object(), "Fill", kExperienceFill, palette::Experience);
    // Links the two halves of the bar: ExpBar is given the fill's transform below and scales it,
    // and this component turns that scale into the image's fill. Without it the image's fill
    // amount would not follow the experience.
    fill.Object().AddComponent<FillFromScale>();
    auto& expBar = track.Object().AddComponent<ExpBar>();
    expBar.bar = &fill.GetTransform();
    expBar.levelText = &AddText(rt, &track.Object(), "Level Text", kLevelText, kLevelStyle);
    expBar.experienceText =
        &AddText(rt, &track.Object(), "Experience Text", kExperienceText, kExperienceStyle);
    screens.experienceBar = expBar.SelfRef<ExpBar>();

    auto& prestige = AddImage(rt, &menu, names::Prestige, kPrestigeIcon, palette::Gold, "star");
    screens.prestigeText =
        AddText(rt, &prestige.Object(), names::PrestigeText, kPrestigeText, kPrestigeStyle, "0")
            .SelfRef<engine::Text>();
    // The count is a child of the star, so hiding the star hides both. The text reference stays
    // usable meanwhile, so the count can be set before the icon is shown.
    prestige.Object().SetActive(false);
    screens.prestigeIcon = prestige.Object().SelfRef();

    auto& skills =
        AddButton(rt, &menu, names::SkillButton, kSkillButton, palette::MenuButton,
                  kSkillBookSprite, kSkillIcon, kSkillText, kSkillLabel, kSkillLabelStyle);
    screens.skillButton = skills.SelfRef<engine::Button>();
    // A child of the menu and not of the skills button, created after it so that it draws on top.
    // The exclamation mark is a child of the badge and follows its visibility.
    auto& badge = AddImage(rt, &menu, names::SkillBadge, kSkillBadge, palette::Badge);
    AddText(rt, &badge.Object(), "Text", kSkillBadge, kBadgeStyle, "!");
    badge.Object().SetActive(false);
    screens.skillBadge = badge.Object().SelfRef();

    // The day's three win rewards; dark until claimed.
    auto& wins = AddImage(rt, &menu, names::DailyWins, kDailyWins, palette::Panel);
    // The same shift as the currency panel's, so the two move together in a narrow window although
    // they have different parents.
    wins.SetNarrowShift(kBalancesNarrow);
    AddText(rt, &wins.Object(), "Label", kDailyWinsLabel, kDailyWinsStyle, kDailyWinsText);
    auto& crowns = rt.CreateObject("Crowns", &wins.Object());
    auto& daily = wins.Object().AddComponent<DailyWins>();
    // Holds the addresses of the component's three pointer fields so that the loop can fill them
    // by index: k = 0 creates "Crown 1" and stores it in crown1Image, k = 2 creates "Crown 3" for
    // crown3Image. The list must have as many entries as kCrowns; with a kCrowns of 4 the last
    // slot would be null and could not be written through.
    engine::Image** slots[DailyWins::kCrowns] = {&daily.crown1Image, &daily.crown2Image,
                                                 &daily.crown3Image};
    for (int k = 0; k < DailyWins::kCrowns; ++k) {
        *slots[k] = &AddImage(rt, &crowns, "Crown " + std::to_string(k + 1), Crown(k),
                              palette::CrownDark, "crown");
    }
    screens.dailyWins = daily.SelfRef<DailyWins>();
}

void BuildCurrency(engine::Runtime& rt, engine::SceneObject* parent, MenuScreens& screens) {
    auto& panel = AddImage(rt, parent, names::Currency, kCurrencyPanel, palette::Panel);
    panel.SetNarrowShift(kBalancesNarrow);
    engine::SceneObject* root = &panel.Object();
    // The panel hangs beside the main menu, not in it, so it needs its own room component to
    // shrink along with it.
    NeedsMenuRoom(*root);
    AddImage(rt, root, "Gold Icon", kGoldIcon, palette::Text, "gold");
    // Both balances read "0" until InitializeCurrency passes these texts on.
    screens.goldText =
        AddText(rt, root, names::GoldText, kGoldText, kBalanceStyle, "0").SelfRef<engine::Text>();
    AddImage(rt, root, "Dust Icon", kDustIcon, palette::Text, "dust");
    screens.dustText =
        AddText(rt, root, names::DustText, kDustText, kBalanceStyle, "0").SelfRef<engine::Text>();
    // The notice's first child shows for gold and its second for dust.
    auto& goldUp = AddText(rt, root, names::GoldUpText, kGoldUpText, kGoldUpStyle);
    // Both icons use the same spot, so one has to be hidden whenever the other is shown. They are
    // 24 wide and start 28 left of the text, which leaves a gap of 4. The text is their parent, so
    // hiding it hides them as well. Adding another child ahead of them would shift the positions
    // by which they are told apart.
    AddImage(rt, &goldUp.Object(), "Gold", {kGoldUpText.x - 28, kGoldUpText.y + 4, 24, 24},
             palette::Text, "gold");
    AddImage(rt, &goldUp.Object(), "Dust", {kGoldUpText.x - 28, kGoldUpText.y + 4, 24, 24},
             palette::Text, "dust");
    goldUp.Object().SetActive(false);
    screens.goldUpText = goldUp.SelfRef<engine::Text>();
    screens.currencyPanel = root->SelfRef();
}

void BuildCollection(engine::Runtime& rt, engine::SceneObject* parent, MenuScreens& screens) {
    // No backing: the screen's models are drawn under the interface. Its
    // content is built on opening, before the way back in drawing order.
    auto& screen = rt.CreateObject(names::CollectionScreen, parent);
    rt.CreateObject("Content", &screen);
    // Stored without a handler: pressing it does nothing until the owner of the struct subscribes.
    screens.collectionBackButton =
        LabelledButton(rt, &screen, names::Back, kCollectionBack, palette::MenuButton, kBackText)
            .SelfRef<engine::Button>();
    screen.SetActive(false);
    screens.collectionScreen = screen.SelfRef();
}

void BuildUpdateNotice(engine::Runtime& rt, engine::SceneObject* parent, MenuScreens& screens) {
    auto& notice = Shield(rt, parent, names::UpdateNotice, kUpdateNotice, palette::PanelSolid);
    notice.SetNarrowShift(kUpdateNoticeNarrow);
    engine::SceneObject& object = notice.Object();
    NeedsMenuRoom(object);
    AddText(rt, &object, "Text", kUpdateText, kUpdateStyle, kUpdateTextValue);
    auto& close =
        LabelledButton(rt, &object, names::Close, kUpdateClose, palette::MenuButton, kCloseText);
    // The handler outlives this function, so it captures a reference object by value and looks the
    // notice up on each press. If the notice has been destroyed, Get() gives null and the press is
    // ignored. The same reference is then stored in the struct.
    auto target = object.SelfRef();
    close.OnClick().Subscribe([target] {
        if (engine::SceneObject* shown = target.Get()) {
            shown->SetActive(false);
        }
    });
    object.SetActive(false);
    screens.updateNotice = target;
    screens.updateCloseButton = close.SelfRef<engine::Button>();
}

void BuildSettings(engine::Runtime& rt, engine::SceneObject* parent, MenuScreens& screens) {
    // Anything other than Desktop counts as a phone, so Ios and Android both give true, as would a
    // platform added later.
    const bool phone = CloudSaver::Of(rt).GetPlatform() != CloudSaver::Platform::Desktop;
    // Built in one go so the panel is created with its controls in place.
    rt.Build(names::SettingsPanel, parent, [&](engine::SceneObject& root) {
        auto& dim = root.AddComponent<engine::Image>();
        dim.SetRect(kFullCanvas);
        dim.SetColor(palette::Dim);
        AddImage(rt, &root, "Panel", kSettingsPanel, palette::PanelSolid);
        AddText(rt, &root, "Header", kSettingsHeader, kHeaderStyle, kSettingsHeaderText);

        // Added while the root is still under construction, so isPhone and the control pointers
        // are all in place by the time Build finishes.
        auto& panel = root.AddComponent<SettingsUI>();
        panel.isPhone = phone;
        // Makes a slider and its caption as two siblings under the root: for "Sound" these are
        // "Sound Label" and "Sound". Hiding the slider would therefore leave its caption visible,
        // unlike the toggles below.
        const auto slider = [&](const char* name, const char* label, UiRect labelRect,
                                UiRect rect) {
            AddText(rt, &root, std::string(name) + " Label", labelRect, kLabelStyle, label);
            auto& control = rt.CreateObject(name, &root).AddComponent<engine::Slider>();
            control.SetRect(rect);
            control.SetColor(palette::Slider);
            return &control;
        };
        panel.soundSlider = slider(names::Sound, kSoundText, kSoundLabel, kSoundSlider);
        panel.musicSlider = slider(names::Music, kMusicText, kMusicLabel, kMusicSlider);
        panel.uiScaleSlider = slider(names::UiScale, kUiScaleText, kUiScaleLabel, kUiScaleSlider);
        // The interface scale has limits of its own; the sound and music sliders keep the range a
        // new Slider starts with.
        panel.uiScaleSlider->SetRange(SettingsUI::kMinUiScale, SettingsUI::kMaxUiScale);
        // The label lies inside the toggle's rect: a press on it flips the toggle.
        const auto toggle = [&](const char* name, const char* label, UiRect rect,
                                UiRect labelRect) {
            auto& control = rt.CreateObject(name, &root).AddComponent<engine::Toggle>();
            control.SetRect(rect);
            control.SetColor(palette::Toggle);
            AddText(rt, &control.Object(), "Label", labelRect, kLabelStyle, label);
            return &control;
        };
        panel.fpsToggle = toggle(names::BatterySaving, kBatteryText, kBatteryRow, kBatteryLabel);
        panel.hapticToggle = toggle(names::Haptics, kHapticText, kHapticRow, kHapticLabel);
        panel.qualityToggle = toggle(names::LowQuality, kQualityText, kQualityRow, kQualityLabel);
        panel.colourBlindToggle =
            toggle(names::ColourBlind, kColourBlindText, kColourBlindRow, kColourBlindLabel);
        // A row is simply the toggle's object. Its label is a child, so switching the row off
        // removes both. The colour-blind toggle has no row here, so the panel is given no separate
        // handle for hiding it.
        panel.fpsRow = &panel.fpsToggle->Object();
        panel.hapticRow = &panel.hapticToggle->Object();
        panel.qualityRow = &panel.qualityToggle->Object();

        auto& close = LabelledButton(rt, &root, names::Close, kSettingsClose, palette::MenuButton,
                                     kCloseText);
        auto target = root.SelfRef();
        close.OnClick().Subscribe([target] {
            if (engine::SceneObject* shown = target.Get()) {
                shown->SetActive(false);
            }
        });
        // Stored from inside the callback because panel and close are local to it. The code after
        // Build reads settingsPanel, so it relies on the callback having run before Build returns.
        screens.settingsPanel = panel.SelfRef<SettingsUI>();
        screens.settingsCloseButton = close.SelfRef<engine::Button>();
    });
    // Created while shown (its rows are set then), hidden afterwards.
    if (SettingsUI* panel = screens.settingsPanel.Get()) {
        panel->Object().SetActive(false);
    }
}

void BuildStorageNotice(engine::Runtime& rt, engine::SceneObject* parent, MenuScreens& screens) {
    // Blocker and notice are siblings, each switched off on its own, so whoever shows the notice
    // must show the blocker too, and hide both afterwards. The blocker is created first so that it
    // lies beneath the notice and leaves its button reachable.
    auto& blocker = Shield(rt, parent, names::StorageBlocker, kFullCanvas, palette::Dim);
    blocker.Object().SetActive(false);
    screens.storageBlocker = blocker.Object().SelfRef();

    auto& notice = Shield(rt, parent, names::StorageNotice, kStorageNotice, palette::PanelSolid);
    engine::SceneObject& object = notice.Object();
    // The wording is chosen once, from the platform at build time. The reference is kept so that
    // the text can be replaced later.
    screens.storageNoticeText =
        AddText(rt, &object, names::StorageNoticeText, kStorageText, kStorageStyle,
                StorageNoticeMessage(CloudSaver::Of(rt).GetPlatform()))
            .SelfRef<engine::Text>();
    screens.storageNoticeButton =
        LabelledButton(rt, &object, names::Ok, kStorageButton, palette::ConfirmButton, kOkText)
            .SelfRef<engine::Button>();
    object.SetActive(false);
    screens.storageNotice = object.SelfRef();
}

void BuildPrompt(engine::Runtime& rt, engine::SceneObject* parent, MenuScreens& screens) {
    // Built through a callback like the settings panel, so the prompt already has its texts,
    // buttons and animator when Build returns. It is hidden after that, not during it.
    rt.Build(names::ConfirmationPrompt, parent, [&](engine::SceneObject& root) {
        auto& dim = root.AddComponent<engine::Image>();
        dim.SetRect(kFullCanvas);
        dim.SetColor(palette::Dim);
        auto& prompt = root.AddComponent<ConfirmationPrompt>();
        auto& panel = AddImage(rt, &root, "Panel", kPromptPanel, palette::PanelSolid);
        // Makes the panel itself take the pointer, so a press between its buttons stops there and
        // does not fall through to what is behind.
        panel.SetRaycastTarget(true);
        engine::SceneObject* body = &panel.Object();
        // The animator sits on the panel, not the root, which leaves the dimmed backdrop outside
        // it. The texts and buttons are the panel's children.
        prompt.openingAnimator = &AddLooks(*body, kOpenLooks);
        // Header and description get no wording here, since they depend on the question being
        // asked. The two buttons do start with a default label.
        prompt.headerText = &AddText(rt, body, "Header", kPromptHeader, kPromptHeaderStyle);
        prompt.descriptionText = &AddText(rt, body, "Description", kPromptDescription, kBodyStyle);
        prompt.confirmButton = &LabelledButton(rt, body, names::Confirm, kPromptConfirm,
                                               palette::ConfirmButton, kConfirmText);
        prompt.cancelButton = &LabelledButton(rt, body, names::Cancel, kPromptCancel,
                                              palette::CancelButton, kCancelText);
        screens.confirmationPrompt = prompt.SelfRef<ConfirmationPrompt>();
    });
    if (ConfirmationPrompt* prompt = screens.confirmationPrompt.Get()) {
        prompt->Object().SetActive(false);
    }
}

}  // namespace

// Only the account's name varies by platform. The Steam wording is the starting value, so it
// serves Desktop and any other value not tested below; Ios gives "uses your iCloud account to
// store Gold, Dust" and so on.
std::string StorageNoticeMessage(CloudSaver::Platform platform) {
    const char* where = "Steam account";
    if (platform == CloudSaver::Platform::Ios) {
        where = "iCloud account";
    } else if (platform == CloudSaver::Platform::Android) {
        where = "Google Play Games account";
    }
    // The first piece is made a std::string because two plain character pointers cannot be joined
    // with +.
    return std::string("Tarnhollow uses your ") + where +
           " to store Gold, Dust and Army Units obtained with Gold or Dust. \n\n It is strongly "
           "recommended that you stay signed in so your progress can be saved across multiple "
           "devices.";
}

MenuScreens BuildMenuScreens(engine::Runtime& rt, engine::SceneObject* parent) {
    MenuScreens screens;
    BuildMainMenu(rt, parent, screens);
    BuildCurrency(rt, parent, screens);
    // Needs BuildMainMenu to have run, as the collection button's object is passed in. If that
    // button is gone the shop gets null instead of a dereferenced empty reference.
    screens.eggShop = BuildEggShop(rt, parent,
                                   screens.collectionButton.Get() != nullptr
                                       ? &screens.collectionButton.Get()->Object()
                                       : nullptr)
                          .SelfRef<EggShop>();
    BuildCollection(rt, parent, screens);
    BuildUpdateNotice(rt, parent, screens);
    screens.waitingPanel =
        Indicator(rt, parent, names::WaitingPanel, kWaitingPanel, kWaitingStyle, kWaitingText)
            .SelfRef();
    engine::SceneObject& connecting =
        Indicator(rt, parent, names::ConnectingIndicator, kConnectingIndicator, kStatusStyle,
                  kConnectingText);
    // Not tested for null because Indicator always puts an image on the object it returns. The
    // shift is set here since Indicator takes none, and the waiting panel gets neither a shift nor
    // a room component.
    connecting.GetComponent<engine::Image>()->SetNarrowShift(kConnectingNarrow);
    NeedsMenuRoom(connecting);
    screens.connectingIndicator = connecting.SelfRef();
    engine::SceneObject& signingIn =
        Indicator(rt, parent, names::SigningInIndicator, kSigningIn, kStatusStyle, kSigningInText);
    NeedsMenuRoom(signingIn);
    screens.signingInIndicator = signingIn.SelfRef();
    BuildSettings(rt, parent, screens);
    // Dereferences the main menu directly, so this must stay after BuildMainMenu. The store needs
    // the menu itself because its button is placed there, while its own panels go under parent.
    screens.store = BuildStoreScreen(rt, parent, *screens.mainMenu.Get()).SelfRef<StoreScreen>();
    BuildStorageNotice(rt, parent, screens);
    // Receives the struct as filled so far. The references to the confirmation prompt and the
    // input blocker are still empty at this point, so the tour cannot take them from it here.
    screens.overviewTour = BuildOverviewTour(rt, parent, screens).SelfRef<OverviewTour>();
    BuildPrompt(rt, parent, screens);

    // Last, so it lies over everything; up until the flow lets input through.
    auto& blocker = Shield(rt, parent, names::InputBlocker, kFullCanvas, palette::Blocker);
    // Unlike the other full-screen shield, this one is not switched off after creation, so the
    // menu ignores the pointer from its first frame.
    screens.inputBlocker = blocker.Object().SelfRef();

    // Wired here and not in a builder because it joins two of them: the button comes from
    // BuildMainMenu and the panel from BuildSettings.
    if (engine::Button* settings = screens.settingsButton.Get()) {
        // A copy of the reference, so the handler does not depend on the local struct, which is
        // gone once this function has returned.
        auto panel = screens.settingsPanel;
        settings->OnClick().Subscribe([panel] {
            if (SettingsUI* shown = panel.Get()) {
                shown->Object().SetActive(true);
            }
        });
    }
    return screens;
}

// Call it after BuildMenuScreens. The references are resolved at the moment of the call and passed
// as plain pointers, so a text that no longer exists arrives as null.
void InitializeCurrency(const MenuScreens& screens, engine::Runtime& rt) {
    Currency::Of(rt).Initialize(screens.goldText.Get(), screens.dustText.Get(),
                                screens.goldUpText.Get());
}

engine::SceneObject& BuildLoadingScreen(engine::Runtime& rt) {
    // Carries the root's address out of the callback, which has no other way to return it. The
    // dereference at the end depends on Build having run the callback by then.
    engine::SceneObject* out = nullptr;
    // The null parent places the screen at the root, independent of the menu and its parent.
    rt.Build(names::LoadingScreen, nullptr, [&](engine::SceneObject& root) {
        auto& backing = root.AddComponent<engine::Image>();
        backing.SetRect(kFullCanvas);
        backing.SetColor(palette::Backing);
        AddText(rt, &root, "Title", kLoadingTitle, kLoadingTitleStyle, kTitleText);
        AddImage(rt, &root, "Track", kLoadingTrack, palette::BarTrack);
        // Created after the track so that it draws over it. This bar is driven through its fill
        // amount directly, so it needs no FillFromScale, and it starts empty.
        auto& bar = AddImage(rt, &root, names::ProgressBar, kLoadingBar, palette::Gold);
        bar.SetFillAmount(0.0f);
        auto& step = AddText(rt, &root, names::StepText, kLoadingStep, kLoadingStepStyle);
        // Added last, when the bar and the step text exist, and given both before Build finishes.
        auto& loader = root.AddComponent<LoadMainScene>();
        loader.loadingProgressBar = &bar;
        loader.stepText = &step;
        out = &root;
    });
    return *out;
}

}  // namespace game
