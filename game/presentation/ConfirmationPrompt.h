#pragma once

#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace engine {
class Animator;
class Button;
class Text;
}  // namespace engine

namespace game {

// The yes/no prompt: a header, a description and two buttons. One request at
// a time; the object it sits on is the prompt, shown while active.
class ConfirmationPrompt : public engine::Component {
  public:
    // Editor data, set before the prompt is created.
    engine::Text* headerText = nullptr;
    engine::Text* descriptionText = nullptr;
    engine::Button* confirmButton = nullptr;
    engine::Button* cancelButton = nullptr;
    // Plays kOpenState each time the prompt opens; may be null.
    engine::Animator* openingAnimator = nullptr;
    static constexpr const char* kOpenState = "Open";

    // Shows the prompt, unless it is already shown: then the request is
    // ignored and the first one's actions stay. The decline action is kept
    // only when one is given; otherwise cancelling just hides the prompt.
    void Activate(const std::string& header, const std::string& description,
                  std::function<void()> confirm, std::function<void()> decline = {});
    // Runs the confirm (cancel) action, then ClearAction.
    void Confirm();
    void Cancel();
    // Both actions back to doing nothing, and the prompt hidden.
    void ClearAction();
    bool Shown() const;

  protected:
    void OnCreate() override;
    void OnDestroy() override;

  private:
    std::function<void()> confirmationAction_ = [] {};
    std::function<void()> cancelAction_ = [] {};
    engine::EventToken confirmToken_;
    engine::EventToken cancelToken_;
};

}  // namespace game
