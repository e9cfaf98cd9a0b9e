#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/math/Color.h"

namespace engine {
class Button;
class Image;
class InputField;
class SceneObject;
}  // namespace engine

namespace game {

// The private-match toggle of the main menu and its password field. The
// choice and the password are the device's (OnlineState) until the app quits.
class TogglePrivateMatch : public engine::Component {
  public:
    static constexpr int PasswordLimit = 17;
    static constexpr const char* Placeholder = "Enter Password...";

    // Editor data: the two looks, the two labels, the image and the field.
    engine::Color regularSprite = engine::Color::White();
    engine::Color pressedSprite = engine::Color::White();
    engine::SceneObject* publicText = nullptr;
    engine::SceneObject* privateText = nullptr;
    engine::Image* toggleImage = nullptr;
    engine::InputField* passwordField = nullptr;
    // Its release calls ButtonPressed(true).
    engine::Button* toggleButton = nullptr;

    // Wires the field and the button once the data is set; then refreshes.
    void Initialize();
    void ButtonPressed(bool toggle);
    void SetPassword(const std::string& password);

  protected:
    void OnDestroy() override;

  private:
    engine::EventToken endEdit_;
    engine::EventToken press_;
};

// Empties its field when it is selected, so the hint goes as typing starts.
class SelectInputField : public engine::Component {
  public:
    engine::InputField* inputTextField = nullptr;
    void Initialize();

  protected:
    void OnDestroy() override;

  private:
    engine::EventToken select_;
};

}  // namespace game
