/*
 * Sets up and tears down the match object and answers small questions about its state.
 * RegisterTemplates makes the match and its effects available by name, OnCreate links the match
 * and the board to each other, and OnDestroy undoes that link. The helpers below hide whether a
 * network, an input handler, a board or screens are present, falling back to a default or doing
 * nothing when one is absent.
 */
#include "game/turn/StateManager.h"

#include <stdexcept>
#include <utility>

#include "engine/audio/Audio.h"
#include "game/board/GameBoard.h"
#include "game/turn/ActionAnimation.h"
#include "game/units/EffectsPlayer.h"

// The match object's templates, its lifecycle and the small helpers that its
// other files (StateManager*.cpp) share.
namespace game {

// The switch has no default, so compilers can warn about an enumerator left out; a value outside
// the enumeration reaches the throw. The views point at string literals and stay valid.
std::string_view WinConditionName(StateManager::WinCondition winCondition) {
    switch (winCondition) {
        case StateManager::WinCondition::Regicide:
            return "Regicide";
        case StateManager::WinCondition::TimeOut:
            return "TimeOut";
        case StateManager::WinCondition::Surrender:
            return "Surrender";
        case StateManager::WinCondition::Disconnect:
            return "Disconnect";
    }
    throw std::out_of_range("winCondition is outside its enumeration");
}

StateManager::StateManager() = default;
StateManager::~StateManager() = default;

// ---------------------------------------------------------------- lifecycle

void StateManager::BuildTemplate(engine::SceneObject& root) {
    auto& rt = root.GetRuntime();
    auto& match = root.AddComponent<StateManager>();
    // Puts an EffectsPlayer on a child object of its own. The effect names passed in are the ones
    // RegisterTemplates registers, so the two must stay in step.
    const auto player = [&](const char* name, const char* effect, const char* sound) {
        auto& holder = rt.CreateObject(name, &root);
        return &holder.AddComponent<EffectsPlayer>(effect, sound);
    };
    match.brawlEffectsPlayer = player("Brawl Effects", kBrawlEffectTemplate, "Brawl");
    match.dustEffectsPlayer = player("Dust Effects", kDustEffectTemplate, "Dust");
    match.pendingActionEffectsPlayer =
        player("Pending Action Effects", kPendingActionEffectTemplate, "Plan");
}

void StateManager::RegisterTemplates(engine::Runtime& runtime) {
    runtime.RegisterTemplate(kBrawlEffectTemplate, [](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, "Brawl", engine::Color::White());
    });
    runtime.RegisterTemplate(kDustEffectTemplate, [](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, "Dust", engine::Color::Gray());
    });
    // The marker's collider stays on the default layer, so no probe for units
    // or cells ever sees it.
    runtime.RegisterTemplate(kPendingActionEffectTemplate, [](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, "Pending Action", engine::Color::White(), true);
    });
    runtime.RegisterTemplate(kTemplateName, BuildTemplate);
}

void StateManager::OnCreate() {
    // The clock routine runs for as long as the match object stays disabled.
    SetEnabled(false);
    if (GameBoard* board = GameBoard::Find(GetRuntime())) {
        gameBoard_ = board->SelfRef<GameBoard>();
        board->SetMatch(this);
    }
}

void StateManager::OnDestroy() {
    if (Role() == MatchRole::Host) {
        keepAliveProcess_.Stop();
    }
    for (engine::EventToken& token : passTurnTokens_) {
        token.Unsubscribe();
    }
    GameBoard* board = gameBoard_.Get();
    // Another match may have put itself on the board in its OnCreate before this one is destroyed;
    // clearing without the check would unlink that one.
    if (board != nullptr && board->Match() == this) {
        board->SetMatch(nullptr);
    }
    // Uses Find because Side() would create a LocalSide when none exists, which teardown has no
    // use for.
    if (auto* side = GetRuntime().Services().Find<LocalSide>()) {
        side->HasPlayed = false;
    }
}

// Can be repeated with a new set of screens. The match is bound to whichever action bar the new
// set holds.
void StateManager::SetScreens(const MatchScreens& screens) {
    screens_ = screens;
    if (ActionBar* bar = screens_.actionBar.Get()) {
        bar->Bind(this);
    }
}

// ---------------------------------------------------------------- small helpers

MatchRole StateManager::Role() const {
    return network_ != nullptr ? network_->Role() : MatchRole::Offline;
}

bool StateManager::Tutorial() const {
    return gameBoard_ != nullptr && gameBoard_->TutorialInProgress;
}

// The board's side comes first, then the one in the services, and if neither exists one is created
// there. Callers therefore get a usable reference even before a board is found.
LocalSide& StateManager::Side() const {
    if (gameBoard_ != nullptr) {
        return gameBoard_->Side();
    }
    auto& services = GetRuntime().Services();
    if (auto* side = services.Find<LocalSide>()) {
        return *side;
    }
    return services.Emplace<LocalSide>();
}

UnitTeam StateManager::MyTeam() const {
    return Side().MyTeam;
}

bool StateManager::HasPlayed() const {
    return Side().HasPlayed;
}

void StateManager::SetHasPlayed(bool played) {
    Side().HasPlayed = played;
}

// An input handler's own answer wins; inputEnabled_ counts only while there is none.
// SetInputEnabledInternal writes both.
bool StateManager::InputEnabled() const {
    return input_ != nullptr ? input_->InputEnabled() : inputEnabled_;
}

void StateManager::SetInputEnabledInternal(bool enabled) {
    inputEnabled_ = enabled;
    if (input_ != nullptr) {
        input_->SetInputEnabled(enabled);
    }
}

void StateManager::Deselect() {
    if (input_ != nullptr) {
        input_->DeselectUnit();
    }
}

// Every team but Yellow gets the purple list, and MaxOf divides them the same way.
StateManager::ActionList& StateManager::ListOf(UnitTeam team) {
    return team == UnitTeam::Yellow ? actionAnimationsYellow_ : actionAnimationsPurple_;
}

int StateManager::MaxOf(UnitTeam team) const {
    return team == UnitTeam::Yellow ? yellowMaxActions_ : purpleMaxActions_;
}

// Null means either no entry for this unit or a marker that is gone. Looking up with find adds no
// entry.
engine::ParticleSystem* StateManager::PendingMarker(std::uint8_t unitId) const {
    const auto it = pendingActionsDictionary_.find(unitId);
    return it == pendingActionsDictionary_.end() ? nullptr : it->second.Get();
}

// Moves actions into retiredActions_ instead of destroying them, then erases the emptied slots.
// With three actions and firstOnly, the first moves over and the other two keep their order. The
// list must not be retiredActions_ itself, as growing it would invalidate the iterators.
void StateManager::Retire(ActionList& list, bool firstOnly) {
    if (list.empty()) {
        return;
    }
    const auto end = firstOnly ? list.begin() + 1 : list.end();
    for (auto it = list.begin(); it != end; ++it) {
        retiredActions_.push_back(std::move(*it));
    }
    list.erase(list.begin(), end);
}

bool StateManager::AnyAnimating() const {
    for (const ActionList* list :
         {&actionAnimationsYellow_, &actionAnimationsPurple_, &actionAnimationsProjectileYellow_,
          &actionAnimationsProjectilePurple_}) {
        for (const auto& action : *list) {
            if (action && action->IsAnimating()) {
                return true;
            }
        }
    }
    return false;
}

// Takes a PlayerPanel method with one bool, such as PlayPing or AnimatePanel, and skips a missing
// panel.
void StateManager::ForEachPanel(void (PlayerPanel::*call)(bool), bool value) {
    for (const engine::Ref<PlayerPanel>* panel : {&screens_.localPanel, &screens_.opponentPanel}) {
        if (PlayerPanel* p = panel->Get()) {
            (p->*call)(value);
        }
    }
}

void StateManager::SetMinString(bool dontShake, UnitTeam team) {
    if (ActionBar* bar = screens_.actionBar.Get()) {
        bar->SetMinString(dontShake, team);
    }
}

void StateManager::PlaySound(const std::string& clip, float volumeScale) {
    engine::AudioPlayer::Of(GetRuntime().Services()).PlayOneShot(clip, volumeScale);
}

}  // namespace game
