/*
 * Connects the private-match button and password field to the shared OnlineState, and redraws the
 * labels, image and field from it. Presses and finished edits write to that state, so a newly
 * initialized component shows the earlier choice. A second small component clears a field on
 * selection.
 */
#include "game/online/TogglePrivateMatch.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "game/online/OnlineState.h"

namespace game {

void TogglePrivateMatch::Initialize() {
    OnlineState& state = OnlineState::Of(GetRuntime());
    if (passwordField != nullptr) {
        passwordField->SetCharacterLimit(PasswordLimit);
        // Dropping the old subscription first lets Initialize run again; two live press handlers
        // would flip the toggle twice and cancel out.
        endEdit_.Unsubscribe();
        endEdit_ = passwordField->OnEndEdit().Subscribe(
            [this](const std::string& text) { SetPassword(text); });
        // The placeholder goes in as real text, and without notifying, so showing it does not
        // store it as the password. At 17 characters it just fits PasswordLimit.
        passwordField->SetTextWithoutNotify(state.Password.empty() ? std::string(Placeholder)
                                                                   : state.Password);
    }
    if (toggleButton != nullptr) {
        press_.Unsubscribe();
        press_ = toggleButton->OnClick().Subscribe([this] { ButtonPressed(true); });
    }
    // False redraws without flipping the stored choice.
    ButtonPressed(false);
}

void TogglePrivateMatch::OnDestroy() {
    // The handlers capture this, so they must not outlive the component.
    endEdit_.Unsubscribe();
    press_.Unsubscribe();
}

void TogglePrivateMatch::SetPassword(const std::string& password) {
    OnlineState::Of(GetRuntime()).Password = password;
}

void TogglePrivateMatch::ButtonPressed(bool toggle) {
    OnlineState& state = OnlineState::Of(GetRuntime());
    if (toggle) {
        state.IsToggled = !state.IsToggled;
    }
    if (passwordField != nullptr && passwordField->GetText().empty()) {
        passwordField->SetTextWithoutNotify(Placeholder);
    }
    if (toggleImage != nullptr) {
        toggleImage->SetColor(state.IsToggled ? pressedSprite : regularSprite);
    }
    if (publicText != nullptr) {
        publicText->SetActive(state.IsToggled);
    }
    if (privateText != nullptr) {
        privateText->SetActive(!state.IsToggled);
    }
    if (passwordField != nullptr) {
        // Hides the field's whole object while the match is public; the stored password is
        // untouched.
        passwordField->Object().SetActive(state.IsToggled);
    }
}

void SelectInputField::Initialize() {
    if (inputTextField == nullptr) {
        return;
    }
    select_.Unsubscribe();
    select_ = inputTextField->OnSelect().Subscribe([this] {
        if (inputTextField != nullptr) {
            // Clearing without a notification leaves the stored password alone until an edit ends.
            inputTextField->SetTextWithoutNotify("");
        }
    });
}

void SelectInputField::OnDestroy() {
    select_.Unsubscribe();
}

}  // namespace game
