#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/Event.h"
#include "engine/math/Color.h"
#include "engine/ui/Widget.h"

namespace engine {

// A one-line text box. The renderer focuses it on a press and passes typed
// text, Backspace and Enter to Type, Backspace and Submit; tests call the same
// functions by path. Text is UTF-8 and the limit counts characters, not bytes.
// The widget's colour is the box; TextColor is the text's.
class InputField : public Widget {
  public:
    enum class ContentType {
        // Any printable character.
        Standard,
        // Digits, with one leading minus sign.
        IntegerNumber,
        // ASCII letters and digits.
        Alphanumeric,
    };

    explicit InputField(std::string_view text = {}) { SetTextWithoutNotify(text); }

    // Get-prefixed to match Text.
    const std::string& GetText() const { return text_; }
    // Keeps the characters the content type allows, up to the limit; raises
    // OnValueChanged when the stored text changes.
    void SetText(std::string_view text);
    void SetTextWithoutNotify(std::string_view text) { text_ = Filter(text); }
    // Characters in the text.
    std::size_t Length() const;

    // Shown while the text is empty.
    const std::string& Placeholder() const { return placeholder_; }
    void SetPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }

    // 0 means no limit. Negative throws std::invalid_argument naming
    // "characterLimit". A longer text is cut, with notification.
    int CharacterLimit() const { return characterLimit_; }
    void SetCharacterLimit(int characterLimit);

    ContentType GetContentType() const { return contentType_; }
    // Filters the current text again, with notification if that changes it.
    void SetContentType(ContentType contentType);

    int FontSize() const { return fontSize_; }
    // Below 1 throws std::invalid_argument naming "fontSize".
    void SetFontSize(int fontSize);
    Color TextColor() const { return textColor_; }
    void SetTextColor(Color color) { textColor_ = color; }

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    bool CanInteract() const {
        return IsActiveAndEnabled() && interactable_ && EffectivelyInteractable();
    }

    bool IsFocused() const { return focused_; }
    // Starts editing when CanInteract holds; answers whether it is focused.
    bool Focus();
    // Stops editing; raises OnEndEdit with the text when it was focused.
    void EndEdit();
    // Typed text: needs focus and CanInteract. Characters the content type
    // refuses are dropped and typing stops at the limit. Answers whether the
    // text changed (OnValueChanged is raised once for the whole string).
    bool Type(std::string_view utf8);
    // Removes the last character; needs focus and CanInteract.
    bool Backspace();
    // Enter ends the edit.
    void Submit() { EndEdit(); }

    Event<const std::string&>& OnValueChanged() { return onValueChanged_; }
    Event<const std::string&>& OnEndEdit() { return onEndEdit_; }
    // The field was selected: editing starts.
    Event<>& OnSelect() { return onSelect_; }

  private:
    // Appends what `utf8` adds to `out` under the content type and limit.
    void Append(std::string& out, std::string_view utf8) const;
    std::string Filter(std::string_view text) const {
        std::string out;
        Append(out, text);
        return out;
    }
    void Store(std::string next);

    Event<const std::string&> onValueChanged_;
    Event<const std::string&> onEndEdit_;
    Event<> onSelect_;
    std::string text_;
    std::string placeholder_;
    Color textColor_{0.08f, 0.08f, 0.1f};
    int characterLimit_ = 0;
    int fontSize_ = 24;
    ContentType contentType_ = ContentType::Standard;
    bool interactable_ = true;
    bool focused_ = false;
};

}  // namespace engine
