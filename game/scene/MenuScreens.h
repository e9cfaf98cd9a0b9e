#pragma once

#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "game/persistence/CloudSaver.h"

namespace engine {
class Animator;
class Button;
class InputField;
class Text;
}  // namespace engine

namespace game {

class ConfirmationPrompt;
class DailyWins;
class EggShop;
class ExpBar;
class LoadMainScene;
class OverviewTour;
class PlayerInfoMain;
class SettingsUI;
class StoreScreen;
class TogglePrivateMatch;

// The main menu and its panels as the scene holds them. The flow decides
// what the menu's buttons do; only the settings button (opens the panel) and
// the panel's close button are wired here.
struct MenuScreens {
    // "Main Menu": slides away with "Down" and back with "Up".
    engine::Ref<engine::SceneObject> mainMenu;
    engine::Ref<engine::Animator> mainMenuAnimator;
    engine::Ref<engine::Button> battleButton;
    engine::Ref<engine::Button> collectionButton;
    engine::Ref<engine::Button> tutorialButton;
    engine::Ref<engine::Button> settingsButton;
    engine::Ref<PlayerInfoMain> playerInfo;
    engine::Ref<DailyWins> dailyWins;
    // Hidden until the player has prestiged.
    engine::Ref<engine::SceneObject> prestigeIcon;
    engine::Ref<engine::Text> prestigeText;
    // The skill book's button, and its badge: hidden until there is an
    // unspent skill point.
    engine::Ref<engine::Button> skillButton;
    engine::Ref<engine::SceneObject> skillBadge;
    engine::Ref<ExpBar> experienceBar;

    // "Currency": the balances, and the "+N" notice of a gain (hidden).
    engine::Ref<engine::SceneObject> currencyPanel;
    engine::Ref<engine::Text> goldText;
    engine::Ref<engine::Text> dustText;
    engine::Ref<engine::Text> goldUpText;

    // "Egg Shop", hidden until the flow shows it in the main menu.
    engine::Ref<EggShop> eggShop;

    // "Settings Panel", hidden.
    engine::Ref<SettingsUI> settingsPanel;
    engine::Ref<engine::Button> settingsCloseButton;

    // "Collection Screen", hidden; its "Back" is the flow's.
    engine::Ref<engine::SceneObject> collectionScreen;
    engine::Ref<engine::Button> collectionBackButton;

    // The full-screen blocker and "Storage Notice", both hidden.
    engine::Ref<engine::SceneObject> storageBlocker;
    engine::Ref<engine::SceneObject> storageNotice;
    engine::Ref<engine::Text> storageNoticeText;
    engine::Ref<engine::Button> storageNoticeButton;

    // "Store": the gold packs' panel (hidden) and the advert screen; its
    // button sits in the main menu.
    engine::Ref<StoreScreen> store;

    // "Overview Tour": the main-menu tour over the menu, hidden until it runs.
    engine::Ref<OverviewTour> overviewTour;

    // "Confirmation Prompt", hidden.
    engine::Ref<ConfirmationPrompt> confirmationPrompt;

    // "Update Notice", hidden; its close button hides it.
    engine::Ref<engine::SceneObject> updateNotice;
    engine::Ref<engine::Button> updateCloseButton;

    // Hidden, except the input blocker, which is up from the start until the
    // flow lets input through.
    engine::Ref<engine::SceneObject> waitingPanel;
    engine::Ref<engine::SceneObject> connectingIndicator;
    engine::Ref<engine::SceneObject> inputBlocker;
    engine::Ref<engine::SceneObject> signingInIndicator;

    // The private match: the toggle and its password field.
    engine::Ref<TogglePrivateMatch> privateMatch;
    engine::Ref<engine::InputField> passwordField;
};

// Object names the scene uses for the menu; tests and the flow find them by
// path ("Main Menu/Battle", "Settings Panel/Close").
namespace menu_names {
inline constexpr const char* MainMenu = "Main Menu";
inline constexpr const char* Battle = "Battle";
inline constexpr const char* Collection = "Collection";
inline constexpr const char* Tutorial = "Tutorial";
inline constexpr const char* PrivateMatch = "Private Match";
inline constexpr const char* Password = "Password";
inline constexpr const char* Settings = "Settings";
inline constexpr const char* PlayerInfo = "Player Info";
inline constexpr const char* DailyWins = "Daily Wins";
inline constexpr const char* Prestige = "Prestige";
inline constexpr const char* PrestigeText = "Prestige Text";
inline constexpr const char* SkillButton = "Skills";
inline constexpr const char* SkillBadge = "Skill Badge";
inline constexpr const char* ExperienceBar = "Experience Bar";
inline constexpr const char* Currency = "Currency";
inline constexpr const char* GoldText = "Gold Text";
inline constexpr const char* DustText = "Dust Text";
inline constexpr const char* GoldUpText = "Gold Up Text";
inline constexpr const char* SettingsPanel = "Settings Panel";
inline constexpr const char* Close = "Close";
inline constexpr const char* Sound = "Sound";
inline constexpr const char* Music = "Music";
inline constexpr const char* BatterySaving = "Battery Saving";
inline constexpr const char* Haptics = "Haptics";
inline constexpr const char* UiScale = "UI Scale";
inline constexpr const char* ColourBlind = "Colour-Blind Colours";
inline constexpr const char* LowQuality = "Low Quality";
inline constexpr const char* CollectionScreen = "Collection Screen";
inline constexpr const char* Back = "Back";
inline constexpr const char* StorageBlocker = "Storage Blocker";
inline constexpr const char* StorageNotice = "Storage Notice";
inline constexpr const char* StorageNoticeText = "Storage Notice Text";
inline constexpr const char* Ok = "OK";
inline constexpr const char* ConfirmationPrompt = "Confirmation Prompt";
inline constexpr const char* Confirm = "Confirm";
inline constexpr const char* Cancel = "Cancel";
inline constexpr const char* UpdateNotice = "Update Notice";
inline constexpr const char* WaitingPanel = "Waiting Panel";
inline constexpr const char* ConnectingIndicator = "Connecting Indicator";
inline constexpr const char* InputBlocker = "Input Blocker";
inline constexpr const char* SigningInIndicator = "Signing In Indicator";
inline constexpr const char* LoadingScreen = "Loading Screen";
inline constexpr const char* ProgressBar = "Progress Bar";
inline constexpr const char* StepText = "Step Text";
}  // namespace menu_names

// Builds the main menu and its panels under parent (at the root when null),
// each panel a direct child of it, drawn in this order: the main menu, the
// currency panel, the collection screen, the update notice, the waiting
// panel, the connecting and signing-in indicators, the settings panel, the
// store (its panel and the advert screen), the storage blocker and notice, the main-menu tour,
// the confirmation prompt and last the input blocker. The settings panel takes the phone or desktop
// rows from the key store's platform.
MenuScreens BuildMenuScreens(engine::Runtime& runtime, engine::SceneObject* parent = nullptr);

// The storage notice: where the account's gold, dust and units are kept on
// this platform. The builder fills the notice with it.
std::string StorageNoticeMessage(CloudSaver::Platform platform);

// Hands the currency panel's texts to the currency, which shows the balances;
// for when the key store is ready.
void InitializeCurrency(const MenuScreens& screens, engine::Runtime& runtime);

// The loading screen: a root "Loading Screen" with the title, the progress
// bar and the line naming the step under way, run by the LoadMainScene on
// the root.
engine::SceneObject& BuildLoadingScreen(engine::Runtime& runtime);

}  // namespace game
