/*
 * Runs the menu board around the matches: it connects the buttons to their actions, shows and
 * hides screens as the board's state changes, starts offline matches or hands over to the online
 * hooks, and brings in the player's account. Create must come first; it subscribes to the board's
 * states and, unless this is a first launch, ends by entering the main menu, while OnStart begins
 * the tutorial on a first launch. Matches are held through match_, which can become empty, and
 * most ways out of one lead through Exit, which reloads the scene. OnDestroy takes back the
 * callbacks that services hold on this object.
 */
#include "game/scene/BoardFlow.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "engine/core/DisplaySettings.h"
#include "engine/core/Renderers.h"
#include "engine/services/Analytics.h"
#include "engine/services/SignIn.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/board/BoardRegistry.h"
#include "game/board/MusicPlayer.h"
#include "game/board/Settings.h"
#include "game/economy/AdWrapper.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/persistence/ServiceSettings.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/presentation/DailyWins.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/CollectionScreen.h"
#include "game/scene/EggShop.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/PlayerInfoMain.h"
#include "game/scene/SkillUI.h"
#include "game/scene/StoreScreen.h"
#include "game/turn/InputHandler.h"
#include "game/turn/StateManager.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

using State = GameBoard::GameState;

// An empty reference is skipped, so a setup may leave out any screen shown this way.
void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (engine::SceneObject* o = object.Get()) {
        o->SetActive(shown);
    }
}

// For a reference to a component, the whole object that carries it is shown or hidden, not the
// component alone.
template <class T>
void SetShown(const engine::Ref<T>& component, bool shown) {
    if (T* c = component.Get()) {
        c->Object().SetActive(shown);
    }
}

bool Shown(const engine::Ref<engine::SceneObject>& object) {
    const engine::SceneObject* o = object.Get();
    return o != nullptr && o->ActiveInHierarchy();
}

engine::Button* ButtonOn(const engine::Ref<engine::SceneObject>& object) {
    engine::SceneObject* o = object.Get();
    return o != nullptr ? o->GetComponent<engine::Button>() : nullptr;
}

// MatchEnd counts as being in a match, so the match's objects stay visible behind the result until
// the board is left.
bool InMatch(State state) {
    return state == State::PlayOnline || state == State::PlayOffline || state == State::MatchEnd;
}

}  // namespace

BoardFlow* BoardFlow::Find(engine::Runtime& runtime) {
    GameBoard* board = GameBoard::Find(runtime);
    return board != nullptr ? board->Object().GetComponent<BoardFlow>() : nullptr;
}

// Bands of ten levels from 10 to 49 have a colour: 10 to 19 share one, 20 to 29 the next. For 9 or
// 50 it returns false and leaves color unwritten, so callers must check the result before they use
// it.
bool BoardFlow::LevelColor(int level, engine::Color& color) {
    if (level >= 10 && level <= 19) {
        color = {1.0f, 0.89f, 0.61f, 1.0f};
    } else if (level >= 20 && level <= 29) {
        color = {0.61f, 0.87f, 1.0f, 1.0f};
    } else if (level >= 30 && level <= 39) {
        color = {0.95f, 0.77f, 1.0f, 1.0f};
    } else if (level >= 40 && level <= 49) {
        color = {0.63f, 1.0f, 0.63f, 1.0f};
    } else {
        return false;
    }
    return true;
}

// Judged by the saved keys, not by a running match: it stays true until all three exist, so a new
// player counts as in the tutorial even while in the menu.
bool BoardFlow::AnyTutorialInProgress() const {
    const engine::PrefsStore& prefs = GetRuntime().Prefs();
    return !(prefs.HasKey(FirstLaunchKey) && prefs.HasKey(FirstNotificationKey) &&
             prefs.HasKey(OverviewLaunchKey));
}

// Also true whenever the board is away from the main menu, even with the account loaded, and
// before Create has found the board.
bool BoardFlow::DataNotReady() const {
    if (board_ == nullptr || board_->CurrentGameState != State::MainMenu) {
        return true;
    }
    return !AccountReady();
}

// On the desktop Create reads the file before anything else can ask. A phone is ready once its
// cloud copy is synced or, after a failed sign-in, once it plays on its local copy.
bool BoardFlow::AccountReady() const {
    return !IsPhone() || offlineAccount_ || CloudSaver::Of(GetRuntime()).CloudDataSynced();
}

std::string BoardFlow::TapText() const {
    return IsPhone() ? "Tap" : "Click";
}

// ---------------------------------------------------------------- creation

void BoardFlow::Create(Setup setup) {
    engine::Runtime& rt = GetRuntime();
    board_ = Object().GetComponent<GameBoard>();
    if (board_ == nullptr) {
        throw std::logic_error("the board flow needs the GameBoard on its object");
    }
    setup_ = std::move(setup);
    // OnStart and OnDestroy do nothing without this flag, so a component that never got its board
    // neither starts a tutorial nor touches the services.
    created_ = true;
    // Subscribed before any state is entered here, so that the main menu entered at the end of
    // Create also passes through OnStateEntered.
    tokens_.emplace_back(
        board_->StateEntered().Subscribe([this](State state) { OnStateEntered(state); }));

    // The saved settings: volume, quality, frame pacing, haptics.
    SettingsUI::ApplySaved(rt);
    rt.SetTimeScale(1.0f);

    CloudSaver& store = CloudSaver::Of(rt);
    store.SetPlatform(setup_.platform);
    store.SetNetworkReachable([&rt] { return InternetReachable(rt); });
    if (!IsPhone()) {
        // The desktop file is read first, so that nothing of the board (the
        // battle tutorial included) reads an account that is not there yet.
        store.Initialize({nullptr, nullptr});
    }

    // On a phone the account may not have been read yet at this point; AuthenticationInit calls
    // SetMyCollection once it is.
    Collection::Of(rt).Initialize();
    WireButtons();
    // Until the board is ready the blocker keeps presses off it.
    SetShown(setup_.menu.inputBlocker, true);
    CallLater(EnableInputDelay, [this] { EnableInput(); });

    engine::PrefsStore& prefs = rt.Prefs();
    // A first launch stops here: no currency, adverts, purchases or sign-in are set up and the
    // main menu is not entered. OnStart then goes straight into the tutorial, and the rest is set
    // up when the scene is loaded again with the key saved.
    if (!prefs.HasKey(FirstLaunchKey)) {
        return;
    }
    // Both stay up until the notice's button runs SetTutorialComplete, which saves the key and
    // hides them.
    if (!prefs.HasKey(FirstNotificationKey)) {
        SetShown(setup_.menu.storageBlocker, true);
        SetShown(setup_.menu.storageNotice, true);
        if (engine::Text* text = setup_.menu.storageNoticeText.Get()) {
            text->SetText(StorageNoticeMessage(setup_.platform));
        }
    }
    InitializeCurrency(setup_.menu, rt);
    AdWrapper& ads = AdWrapper::Of(rt);
    ads.TutorialInProgress = [this] {
        // The first-egg guidance counts from before the shop starts it (a
        // reloaded board checks for an advert before the shop fills).
        return AnyTutorialInProgress() || board_->TutorialInProgress ||
               board_->MenuTutorialInProgress || !GetRuntime().Prefs().HasKey(FirstEggKey);
    };
    if (InternetReachable(rt)) {
        ads.InitializeAds();
        ads.RewardedAdShown = [this] { RefreshCrowns(); };
    }
    // The callback uses this board, which is why OnDestroy has to detach it from the purchaser.
    Purchaser::Of(rt).AttachBoard([this] { return DataNotReady(); });

    // A phone's account arrives later, so its setup is passed to the store as a callback. The
    // desktop account was read above, so the same setup runs at once.
    if (IsPhone()) {
        store.Initialize({[this] { AuthenticationInit(); },
                          [this] { SetShown(setup_.menu.signingInIndicator, false); }});
    } else {
        AuthenticationInit();
    }
    SignIn();

    if (prefs.HasKey(PlayerLevel::kSkillPointsKey) && PlayerLevel::Of(rt).SkillPoints() >= 1) {
        SetShown(setup_.menu.skillBadge, true);
    }
    SetLevelColor();
    // Entered last, since OnStateEntered decides whether the egg shop shows by the sign-in state,
    // which SignIn may already have used above.
    board_->EnterState(State::MainMenu);
}

void BoardFlow::OnStart() {
    if (!created_) {
        return;
    }
    MusicState::Of(GetRuntime()).FadeIn = true;
    // A first launch does not wait for the delayed EnableInput, because the tutorial begins now
    // and needs presses. The delayed call still runs later and changes nothing more.
    if (!GetRuntime().Prefs().HasKey(FirstLaunchKey)) {
        EnableInput();
        StartTutorial();
    }
}

void BoardFlow::OnDestroy() {
    // Dropping the tokens ends the state, button and crown subscriptions, whose handlers all use
    // this object.
    tokens_.clear();
    if (!created_) {
        return;
    }
    engine::Runtime& rt = GetRuntime();
    // The services are looked up with Find and may be absent. RewardedAdShown gets a function that
    // does nothing instead of being emptied, so it can still be called when an advert ends with no
    // board there.
    if (auto* ads = rt.Services().Find<AdWrapper>()) {
        ads->RewardedAdShown = [] {};
        ads->TutorialInProgress = {};
    }
    if (auto* purchaser = rt.Services().Find<Purchaser>()) {
        purchaser->DetachBoard();
    }
    CloudSaver::Of(GetRuntime()).DeInit();
}

void BoardFlow::WireButtons() {
    const MenuScreens& menu = setup_.menu;
    // A missing button is skipped. The token must be kept, because the subscription lasts only as
    // long as tokens_ holds it.
    const auto on = [this](engine::Button* button, std::function<void()> action) {
        if (button != nullptr) {
            tokens_.emplace_back(button->OnClick().Subscribe(std::move(action)));
        }
    };
    // Every press of the menu clicks; opening the collection clicks itself.
    const auto clicking = [this](std::function<void()> action) {
        return [this, action = std::move(action)] {
            board_->PlayButtonClickedSound();
            action();
        };
    };
    on(menu.battleButton.Get(), clicking([this] { PlayOnline(); }));
    on(menu.collectionButton.Get(), [this] { EnableCollectionUi(); });
    on(menu.tutorialButton.Get(), clicking([this] { RestartTutorial(); }));
    on(menu.settingsButton.Get(), [this] { board_->PlayButtonClickedSound(); });
    on(menu.skillButton.Get(), [this] { SkillUI::Open(*this); });
    on(menu.settingsCloseButton.Get(), [this] { board_->PlayButtonClickedSound(); });
    on(menu.collectionBackButton.Get(), [this] { Exit(false); });
    on(menu.storageNoticeButton.Get(), [this] { SetTutorialComplete(); });
    on(ButtonOn(setup_.match.exitButton), [this] { Exit(false); });
    // The resign button calls the same Exit(false) as the exit button. It is out while the exit
    // button is switched off, and Exit reads that as the second press, the one that surrenders.
    if (engine::SceneObject* exit = setup_.match.exitButton.Get()) {
        if (engine::SceneObject* resign = exit->FindChild("Resign/Resign Button")) {
            on(resign->GetComponent<engine::Button>(), [this] { Exit(false); });
        }
    }
    on(ButtonOn(setup_.match.continueButton), [this] { Exit(true); });
    on(ButtonOn(setup_.match.rewardButton), [this] { ClaimReward(); });
    on(ButtonOn(setup_.match.adRewardButton), [this] { ClaimAdReward(); });
    if (StoreScreen* store = menu.store.Get()) {
        store->Attach(*this);
        // A player short of gold for an egg is led to the gold packs.
        if (EggShop* shop = menu.eggShop.Get()) {
            // The store is captured as a reference and looked up at each press, so a store that
            // has gone away makes the press do nothing.
            shop->openGoldShop = [this, ref = menu.store] {
                if (StoreScreen* opened = ref.Get()) {
                    board_->PlayButtonClickedSound();
                    opened->Open();
                }
            };
        }
    }
}

// ---------------------------------------------------------------- states

void BoardFlow::OnStateEntered(State state) {
    // Nearly every screen is set from the new state alone, whatever the previous one was, so
    // states can be entered in any order. The experience bar is the exception: it is only hidden
    // here, on entering the collection.
    const MenuScreens& menu = setup_.menu;
    SetShown(setup_.matchRoot, InMatch(state));
    for (const auto& scenery : setup_.matchScenery) {
        SetShown(scenery, InMatch(state));
    }
    SetShown(setup_.match.exitButton, state != State::MainMenu && InMatch(state));
    if (state != State::MainMenu) {
        SetShown(menu.connectingIndicator, false);
    }
    SetShown(menu.currencyPanel,
             state == State::MainMenu || state == State::Collection || state == State::Lottery);
    SetShown(menu.eggShop, state == State::MainMenu && EggShopAllowed());
    SetShown(menu.playerInfo, state == State::MainMenu);
    SetShown(menu.dailyWins, state == State::MainMenu);
    if (state == State::Collection) {
        SetShown(menu.experienceBar, false);
    }
    engine::SceneObject* mainMenu = menu.mainMenu.Get();
    // A slide that is still waiting is cancelled when the menu comes back first; otherwise the
    // menu would move away just after it was entered.
    if (state == State::MainMenu) {
        CancelCalls("SlideDown");
    }
    if (state != State::MainMenu && mainMenu != nullptr && mainMenu->ActiveInHierarchy()) {
        // The call runs later, so it keeps a copy of the reference and checks it again in case the
        // menu has been destroyed by then.
        auto ref = menu.mainMenu;
        CallLater("SlideDown", 0.0, [ref] {
            if (engine::SceneObject* o = ref.Get()) {
                if (auto* animator = o->GetComponent<engine::Animator>()) {
                    animator->Play("Down");
                }
            }
        });
    }
}

// ---------------------------------------------------------------- matches

void BoardFlow::StartOffline(bool tutorial) {
    engine::Runtime& rt = GetRuntime();
    // Offline the player is always Yellow. Exit relies on this when it gives a surrendered match
    // to Purple, and SetPlayerPanel below reads the side from here.
    board_->Side().MyTeam = UnitTeam::Yellow;
    // The seed is drawn from the runtime's own generator, within the non-negative range of a
    // 32-bit integer.
    const auto seed = static_cast<std::int32_t>(rt.Rng().Range(0, 2147483647));
    // The match enters PlayOffline first, as it builds.
    OfflineMatch& match = OfflineMatch::Begin(*board_, seed, tutorial, &setup_.match);
    match_ = match.SelfRef<OfflineMatch>();
    // The hooks can only be filled once Begin has returned the match, so nothing during its
    // building can count on them.
    WireMatchHooks(match);
    SetShown(setup_.menu.waitingPanel, !tutorial);
    SetPlayerPanel();
    // Called last, when the hooks and the player panels are in place.
    if (matchStarted) {
        matchStarted(match);
    }
}

// Takes over a match that was made elsewhere. Unlike StartOffline it leaves the side, the waiting
// panel and the player panels alone and does not call matchStarted, so the caller sees to those.
void BoardFlow::AdoptMatch(OfflineMatch& match) {
    match_ = match.SelfRef<OfflineMatch>();
    WireMatchHooks(match);
}

void BoardFlow::WireMatchHooks(OfflineMatch& match) {
    engine::Runtime& rt = GetRuntime();
    // The hooks ask the services each time they are called, so a level gained during the match is
    // seen at once. Most hold only the runtime, but isPhone uses this object, which must therefore
    // outlive the match's use of it.
    MatchHooks& hooks = match.Match().Hooks();
    hooks.dailyWinClaimed = [&rt] { return DailyRewards::Of(rt).DailyWinClaimed(); };
    hooks.internetReachable = [&rt] { return InternetReachable(rt); };
    hooks.isPhone = [this] { return IsPhone(); };
    hooks.privateMatchChosen = [] { return false; };
    hooks.playerLevel = [&rt] { return PlayerLevel::Of(rt).CurrentLevel(); };
    hooks.playerExperience = [&rt] { return PlayerLevel::Of(rt).CurrentExperience(); };
    hooks.maxLevel = [] { return PlayerLevel::MaxLevel(); };
    hooks.grantBonusExperience = [&rt] { PlayerLevel::Of(rt).AddBonusExp(); };
    hooks.recordEvent = [&rt](const std::string& event, const std::vector<AnalyticsField>& fields) {
        engine::Analytics::Of(rt).Record(event, fields);
    };
}

void BoardFlow::SetPlayerPanel() {
    if (match_.Get() == nullptr) {
        return;
    }
    SetPlayerPanels(setup_.match, GetRuntime(), board_->Side().MyTeam);
}

void BoardFlow::StartTutorial() {
    // Away from the main menu only a first launch may go on, as Create returns then without
    // entering the menu. NewTutorial deletes the key beforehand, so it passes as well.
    if (board_->CurrentGameState != State::MainMenu &&
        GetRuntime().Prefs().HasKey(FirstLaunchKey)) {
        return;
    }
    // Without its script the tutorial's restrictions would leave nothing to
    // press but Resign: the tutorial armies then play an ordinary match
    // against the computer.
    board_->TutorialInProgress = static_cast<bool>(tutorialScript);
    // Started after the flag is set, so that whatever reads the flag while the match is being
    // built sees the right value.
    StartOffline(true);
    // The script needs a finished match to attach its guide to, so it runs after StartOffline.
    if (tutorialScript) {
        if (OfflineMatch* match = match_.Get()) {
            tutorialScript(*match);
        }
    }
}

// Refused while any of the three saved keys is missing, since the player is then still in the
// first run of the tutorial.
void BoardFlow::RestartTutorial() {
    if (AnyTutorialInProgress()) {
        return;
    }
    if (ConfirmationPrompt* prompt = setup_.menu.confirmationPrompt.Get()) {
        prompt->Activate("Play the tutorial?", "", [this] { NewTutorial(); });
    }
}

void BoardFlow::NewTutorial() {
    engine::PrefsStore& prefs = GetRuntime().Prefs();
    for (const char* key : {FirstLaunchKey, FirstNotificationKey, OverviewLaunchKey, FirstEggKey}) {
        prefs.DeleteKey(key);
    }
    // Saved before the match starts, so a tutorial that is broken off counts as a first launch the
    // next time the scene loads, and OnStart begins it again.
    prefs.Save();
    StartTutorial();
}

void BoardFlow::PlayOnline() {
    engine::Runtime& rt = GetRuntime();
    if (board_->CurrentGameState != State::MainMenu) {
        return;
    }
    if (!AccountReady()) {
        return;
    }
    // The tests run from left to right: with no connection or no hook set, matchmake is not
    // called. When it returns true it has taken over and nothing more happens here; in the other
    // cases the player gets a match against the computer at once.
    if (!InternetReachable(rt) || !matchmake || !matchmake()) {
        StartOffline(false);
        // StartOffline has just shown the waiting panel for an ordinary match; here there is
        // nobody to wait for.
        SetShown(setup_.menu.waitingPanel, false);
    }
}

engine::Button* BoardFlow::ExitButton() const {
    return ButtonOn(setup_.match.exitButton);
}

engine::Animator* BoardFlow::ResignAnimator() const {
    engine::SceneObject* exit = setup_.match.exitButton.Get();
    if (exit == nullptr || exit->ChildCount() == 0) {
        return nullptr;
    }
    // The animator is taken from the exit button's first child, whatever its name, while
    // WireButtons finds the resign button by path. Another child placed in front of it would break
    // the slide.
    return exit->Child(0).GetComponent<engine::Animator>();
}

// Outside a match, or with endMatch set, this leaves at once by reloading the scene. Otherwise it
// takes two presses: the first brings out the resign control for ResignWindow, and the second,
// made within that time, gives up the match but stays on the board. The online hooks are asked
// first in both cases, and one that returns true has dealt with the exit.
void BoardFlow::Exit(bool endMatch) {
    engine::Runtime& rt = GetRuntime();
    OfflineMatch* match = match_.Get();
    if (!InMatch(board_->CurrentGameState) || endMatch) {
        if (leaveOnline && leaveOnline()) {
            return;
        }
        // Offline there is no network match to leave. The reload takes this
        // board away at once when called between ticks, so nothing follows it.
        if (match != nullptr) {
            match->Input().SetInputEnabled(false);
        }
        rt.LoadScene(SceneName);
        return;
    }
    engine::Button* exit = ExitButton();
    if (exit != nullptr && exit->Interactable()) {
        // First press: the resign control slides out for a while.
        exit->SetInteractable(false);
        engine::Animator* resign = ResignAnimator();
        if (resign != nullptr && resign->Object().ActiveInHierarchy()) {
            resign->Play("Slide Out");
        }
        CallLater("HideResign", ResignWindow, [this] { HideResign(); });
        return;
    }
    // The waiting call would otherwise run HideResign a second time after the surrender.
    CancelCalls("HideResign");
    HideResign();
    if (surrenderOnline && surrenderOnline()) {
        return;
    }
    if (match != nullptr) {
        // The local side is Yellow offline, so Purple wins. The scene is not reloaded here; the
        // player leaves through the result's buttons.
        match->Match().EndMatch(UnitTeam::Purple, StateManager::WinCondition::Surrender);
        match->Input().SetInputEnabled(false);
    }
}

// Runs both when the resign time is over and on the second press. Switching the exit button on
// again makes the next press count as a first one; the slide back is left out once the victory
// screen is showing.
void BoardFlow::HideResign() {
    if (engine::Button* exit = ExitButton()) {
        exit->SetInteractable(true);
    }
    engine::Animator* resign = ResignAnimator();
    if (resign != nullptr && resign->Object().ActiveInHierarchy() &&
        !Shown(setup_.match.victoryScreen)) {
        resign->Play("Slide In");
    }
}

// Puts the exit off to a later call, so that the caller can finish before the reload takes the
// board away.
void BoardFlow::ExitNextFrame() {
    CallLater(0.0, [this] { Exit(true); });
}

// Empties the board without reloading the scene, so whatever a match leaves behind has to be
// removed here by hand.
void BoardFlow::ClearBoard() {
    engine::Runtime& rt = GetRuntime();
    if (ActionBar* bar = setup_.match.actionBar.Get()) {
        bar->FadeIn(false);
    }
    SetShown(setup_.menu.experienceBar, false);
    SetShown(setup_.match.victoryScreen, false);
    rt.SetTimeScale(1.0f);
    BoardRegistry& registry = board_->Registry();
    if (OfflineMatch* match = match_.Get()) {
        // The selection is dropped while the match's objects still exist, as its listeners may use
        // them.
        match->Input().InvokeDeselectEvent();
        match->Match().Object().Destroy();
        match->TearDown();
        match_ = {};
    }
    // The units are reached through the registry, so they are destroyed before Reset clears it.
    // Entries can be null.
    for (UnitEntity* unit : registry.AllUnits()) {
        if (unit != nullptr) {
            unit->Object().Destroy();
        }
    }
    registry.Reset();
    for (const char* name : {"Shadows", "Object Pool", "Grid"}) {
        if (engine::SceneObject* object = rt.Find(name)) {
            object->Destroy();
        }
    }
}

void BoardFlow::EnableInput() {
    SetShown(setup_.menu.inputBlocker, false);
}

void BoardFlow::SlideMenu(bool down) {
    if (engine::SceneObject* menu = setup_.menu.mainMenu.Get()) {
        if (auto* animator = menu->GetComponent<engine::Animator>()) {
            animator->Play(down ? "Down" : "Up");
        }
    }
}

void BoardFlow::EnableCollectionUi() {
    // Tested before the sound plays, so a refused press stays silent.
    if (DataNotReady()) {
        return;
    }
    SetShown(setup_.menu.collectionScreen, true);
    board_->PlayButtonClickedSound();
    board_->EnterState(State::Collection);
    CollectionScroll::Open(*this);
}

void BoardFlow::ShowLadder() {
    // Only the phones have a leaderboard view to open.
}

void BoardFlow::ClaimReward() {
    // The reward is claimed first, because LeaveMatch reloads the scene and may take this object
    // with it.
    DailyRewards::Of(GetRuntime()).ClaimMatchReward();
    RefreshCrowns();
    LeaveMatch();
}

void BoardFlow::ClaimAdReward() {
    // The advert's result comes after the match is left, to the menu.
    AdWrapper::Of(GetRuntime()).ShowRewardedAd();
    LeaveMatch();
}

void BoardFlow::AddGold(Purchaser::GoldPurchase goldPurchase) {
    engine::Runtime& rt = GetRuntime();
    // Without a connection the request is dropped silently, even for None. With one, None or a
    // value outside the list ends in the exception below the switch.
    if (!InternetReachable(rt)) {
        return;
    }
    Purchaser& purchaser = Purchaser::Of(rt);
    switch (goldPurchase) {
        case Purchaser::GoldPurchase::Gold1:
            purchaser.BuyGold1();
            return;
        case Purchaser::GoldPurchase::Gold2:
            purchaser.BuyGold2();
            return;
        case Purchaser::GoldPurchase::Gold3:
            purchaser.BuyGold3();
            return;
        case Purchaser::GoldPurchase::Gold4:
            purchaser.BuyGold4();
            return;
        case Purchaser::GoldPurchase::Gold5:
            purchaser.BuyGold5();
            return;
        case Purchaser::GoldPurchase::None:
            break;
    }
    throw std::invalid_argument("goldPurchase");
}

void BoardFlow::LeaveMatch() {
    // Offline there are no network players to take down first.
    Exit(true);
}

// Saves only the notification key, so AnyTutorialInProgress stays true until the overview key
// exists too. The egg shop is started only now, once the notice no longer covers the menu.
void BoardFlow::SetTutorialComplete() {
    engine::PrefsStore& prefs = GetRuntime().Prefs();
    prefs.SetInt(FirstNotificationKey, 1);
    prefs.Save();
    SetShown(setup_.menu.storageNotice, false);
    SetShown(setup_.menu.storageBlocker, false);
    if (EggShop* shop = setup_.menu.eggShop.Get()) {
        shop->StartUp();
    }
}

// No key is deleted here: it grants BonusGold of gold and then the same amount of dust. If the
// gold is refused the dust is not tried; if only the dust is refused, the gold stays.
void BoardFlow::DeleteKey() {
    Currency& currency = Currency::Of(GetRuntime());
    if (!currency.AddCurrency(Currency::CurrencyType::Gold, BonusGold) ||
        !currency.AddCurrency(Currency::CurrencyType::Dust, BonusGold)) {
        GetRuntime().Logger().Warning("The gold and dust grant was refused");
    }
}

// ---------------------------------------------------------------- sign-in

void BoardFlow::SignInAfterResume() {
    const engine::SceneObject* indicator = setup_.menu.signingInIndicator.Get();
    // Both signs are needed: SignIn sets isAuthenticating_ on other phones but not on iOS, where
    // only the visible indicator tells that a sign-in is running.
    const bool running = isAuthenticating_ || (indicator != nullptr && indicator->ActiveSelf());
    if (!IsPhone() || running || board_->CurrentGameState != State::MainMenu ||
        engine::SignInStandIn::Of(GetRuntime()).SignedIn()) {
        return;
    }
    SignIn();
}

void BoardFlow::SignIn() {
    engine::Runtime& rt = GetRuntime();
    if (!IsPhone()) {
        return;
    }
    CloudSaver& store = CloudSaver::Of(rt);
    engine::SignInStandIn& service = engine::SignInStandIn::Of(rt);
    if (setup_.platform == CloudSaver::Platform::Ios) {
        // Until ProcessAuthentication sets this back to true, AccountReady is false on iOS and the
        // battle button does nothing, unless the local copy is already in use.
        store.SetCloudDataSynced(false);
    } else {
        isAuthenticating_ = true;
    }
    if (service.SignedIn()) {
        ProcessAuthentication(true);
        return;
    }
    SetShown(setup_.menu.signingInIndicator, true);
    // The answer may come after the board has been reloaded, so the callback holds a reference
    // that is then empty instead of this.
    auto self = SelfRef<BoardFlow>();
    service.Authenticate(*this, [self](bool success) {
        if (BoardFlow* flow = self.Get()) {
            flow->ProcessAuthentication(success);
        }
    });
}

void BoardFlow::ProcessAuthentication(bool success) {
    engine::Runtime& rt = GetRuntime();
    rt.Logger().Info(success ? "Authentication successful" : "Failed to authenticate");
    if (!success) {
        rt.Logger().Info("Couldn't authenticate! Going offline...");
        SetShown(setup_.menu.signingInIndicator, false);
        isAuthenticating_ = false;
        // Signed out, the phone plays on its own copy of the account: what it
        // earns waits there and joins the cloud copy at a later sign-in.
        // Without this the menu would wait for a sync that never comes.
        if (!offlineAccount_) {
            offlineAccount_ = true;
            CloudSaver& store = CloudSaver::Of(rt);
            // A store that already has an account keeps it; reading the local copy is only for
            // when there is none.
            if (!store.HasStore()) {
                store.LoadLocalCopy();
            }
            AuthenticationInit();
        }
        return;
    }
    CloudSaver& store = CloudSaver::Of(rt);
    store.Synchronize();
    // On iOS the account is set up right here, and only then marked as synced, so the menu does
    // not open on a half-read account. Other phones rely on the callbacks that Create gave to the
    // store, which also hide the indicator.
    if (setup_.platform == CloudSaver::Platform::Ios) {
        AuthenticationInit();
        store.SetCloudDataSynced(true);
        SetShown(setup_.menu.signingInIndicator, false);
    }
    isAuthenticating_ = false;
}

void BoardFlow::AuthenticationInit() {
    engine::Runtime& rt = GetRuntime();
    Collection::Of(rt).SetMyCollection();
    DailyRewards& rewards = DailyRewards::Of(rt);
    if (!crownsListening_) {
        // A phone may run this twice in one scene: on its own copy, then on
        // the cloud copy once that is read.
        crownsListening_ = true;
        tokens_.emplace_back(rewards.DailyWinsChanged().Subscribe([this] { RefreshCrowns(); }));
    }
    rewards.Initialize();
    RefreshCrowns();
    InitializeCurrency(setup_.menu, rt);
    Currency::Of(rt).GoldUp();
    // Checked before the count is shown, so that a prestige reached by this check is already
    // included.
    CheckForPrestige();
    SetPrestigeCount();
    if (PlayerInfoMain* info = setup_.menu.playerInfo.Get()) {
        info->Initialize();
    }
    // Away from the main menu the shop is left alone; OnStateEntered makes the same test when the
    // menu is entered.
    if (board_->CurrentGameState == State::MainMenu) {
        SetShown(setup_.menu.eggShop, EggShopAllowed());
    }
    // With the account in, a player who has bought something sees no advert,
    // and a purchase that had to wait for the account can be credited.
    AdWrapper::Of(rt).CheckForAd();
    Purchaser::Of(rt).AccountLoaded();
}

// A phone playing on its local copy after a failed sign-in has an account but no egg shop.
bool BoardFlow::EggShopAllowed() const {
    return !IsPhone() || engine::SignInStandIn::Of(GetRuntime()).SignedIn();
}

void BoardFlow::RefreshCrowns() {
    if (DailyWins* crowns = setup_.menu.dailyWins.Get()) {
        crowns->SetCrowns(DailyRewards::Of(GetRuntime()).DailyWinsClaimed());
    }
}

// ---------------------------------------------------------------- level

void BoardFlow::CheckForPrestige() {
    PlayerLevel::Of(GetRuntime()).CheckForPrestige();
}

void BoardFlow::SetPrestigeCount() {
    const int count = PlayerLevel::Of(GetRuntime()).PrestigeCount();
    // At zero the icon is not touched, so it has to start out hidden.
    if (count <= 0) {
        return;
    }
    SetShown(setup_.menu.prestigeIcon, true);
    if (engine::Text* text = setup_.menu.prestigeText.Get()) {
        text->SetText(std::to_string(count));
    }
}

void BoardFlow::SetLevelColor() {
    engine::Color color;
    engine::Light* light = setup_.light.Get();
    // Levels outside the coloured bands keep the light's own colour.
    if (light != nullptr && LevelColor(PlayerLevel::Of(GetRuntime()).CurrentLevel(), color)) {
        light->SetColor(color);
    }
}

void BoardFlow::EscapePressed() {
    if (board_ == nullptr || board_->CurrentGameState != State::MainMenu || IsPhone()) {
        return;
    }
    if (ConfirmationPrompt* prompt = setup_.menu.confirmationPrompt.Get()) {
        prompt->Activate("Exit Tarnhollow?", "", [this] {
            // The hook is tested when the player confirms, not when the prompt opens, so it may be
            // set later; without it, confirming does nothing.
            if (quitApplication) {
                quitApplication();
            }
        });
    }
}

}  // namespace game
