/*
 * Shows one yes/no question at a time and runs the action tied to the button pressed. Activate
 * stores the actions, the buttons lead to Confirm or Cancel, and both of these reset the actions
 * and hide the object before running the chosen one. Empty lambdas stand for no action, so the
 * stored functions can be called without a check.
 */
#include "game/presentation/ConfirmationPrompt.h"

#include <utility>

#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace game {

void ConfirmationPrompt::OnCreate() {
    // The click handlers hold a Ref, so a click that arrives after the prompt is destroyed finds
    // null and does nothing.
    auto self = SelfRef<ConfirmationPrompt>();
    if (confirmButton != nullptr) {
        confirmToken_ = confirmButton->OnClick().Subscribe([self] {
            if (ConfirmationPrompt* prompt = self.Get()) {
                prompt->Confirm();
            }
        });
    }
    if (cancelButton != nullptr) {
        cancelToken_ = cancelButton->OnClick().Subscribe([self] {
            if (ConfirmationPrompt* prompt = self.Get()) {
                prompt->Cancel();
            }
        });
    }
}

void ConfirmationPrompt::OnDestroy() {
    confirmToken_.Unsubscribe();
    cancelToken_.Unsubscribe();
}

bool ConfirmationPrompt::Shown() const {
    return Object().ActiveSelf();
}

void ConfirmationPrompt::Activate(const std::string& header, const std::string& description,
                                  std::function<void()> confirm, std::function<void()> decline) {
    if (Shown()) {
        return;
    }
    // Off and on again, so the opening animation starts over.
    Object().SetActive(false);
    Object().SetActive(true);
    // Re-enabling keeps an animator's state; the opening is started by name.
    if (openingAnimator != nullptr) {
        openingAnimator->Play(kOpenState);
    }
    if (headerText != nullptr) {
        headerText->SetText(header);
    }
    if (descriptionText != nullptr) {
        descriptionText->SetText(description);
    }
    confirmationAction_ = confirm ? std::move(confirm) : [] {};
    // With no decline given, this relies on ClearAction having reset cancelAction_ when the
    // previous request closed.
    if (decline) {
        cancelAction_ = std::move(decline);
    }
}

void ConfirmationPrompt::Confirm() {
    // Moved out first: the action may activate the prompt again.
    auto action = std::exchange(confirmationAction_, [] {});
    // Hiding comes before the action because Activate ignores requests while the prompt is shown;
    // an action could not open a follow-up question otherwise.
    ClearAction();
    action();
}

void ConfirmationPrompt::Cancel() {
    auto action = std::exchange(cancelAction_, [] {});
    ClearAction();
    action();
}

void ConfirmationPrompt::ClearAction() {
    confirmationAction_ = [] {};
    cancelAction_ = [] {};
    Object().SetActive(false);
}

}  // namespace game
