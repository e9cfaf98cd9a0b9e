#pragma once

#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/units/ContentTypes.h"
#include "game/units/ObjectPool.h"

namespace game {

// One floating number or word over a unit: damage, healing, status names,
// "Blocked!", experience. It sits on the root of the "Status Text" template,
// the holder that is placed on screen; the label is a child of it.
class StatusText : public engine::Component {
  public:
    // Sideways step between stacked texts of one burst, in world units.
    static constexpr float SpawnOffset = 0.75f;
    static constexpr engine::Color ExpTextColor{0.6363686f, 0.1769758f, 0.9150943f, 1.0f};
    static constexpr double kShowSeconds = 2.0;
    static constexpr std::string_view kPopState = "Pop";
    static constexpr std::string_view kLabelName = "Label";
    static constexpr int kTemplateFontSize = 40;
    static constexpr float kHolderWidth = 240.0f;
    static constexpr float kHolderHeight = 80.0f;
    // Fitting the holder to its text: average glyph width and line height as
    // parts of the font size, plus room for the outline and the pop's overshoot.
    static constexpr float kGlyphWidth = 0.6f;
    static constexpr float kLineHeight = 1.3f;
    static constexpr float kPadding = 12.0f;
    static constexpr float kPopSeconds = 0.3f;
    // Status words, "Blocked!" and experience, as parts of the template's size:
    // large enough to read over the board (22 px and more at 720 lines).
    static constexpr float kWordScale = 0.55f;
    static constexpr float kBlockedScale = 0.6f;
    static constexpr float kExperienceScale = 0.66f;
    // Outline widths in canvas pixels.
    static constexpr float kNumberOutline = 3.0f;
    static constexpr float kWordOutline = 2.0f;

    // A damage or healing amount gets its sign: "−3" for a blow (a minus
    // sign), "+2" for healing; 0 and words stay as they are.
    static std::string Signed(std::string statusText, StatusType sType, bool assist);

    // The holder's size for a text at a font size.
    static engine::UiRect FitRect(std::string_view text, int fontSize);

    // Colours, outlines and sizes the label by sType, signs amounts, fans
    // the burst out by spawns (centre, right, left, centre...), places the
    // holder over the world position (above the health bar when the text
    // belongs to a unit) and returns to tPool after kShowSeconds. A sType above None
    // throws std::invalid_argument naming "sType".
    void SetText(std::string statusText, engine::Vec3 worldPosition, bool assist, StatusType sType,
                 ObjectPool* tPool, int spawns, bool crit);
    // Clears the label and goes back to the pool, when one is known.
    void DeactiveText();

    engine::Text* Label() const { return text_; }
    // After the burst offset.
    engine::Vec3 LastWorldPosition() const { return lastWorldPosition_; }
    float DefaultFontSize() const { return defaultFontSize_; }

    // Holder widget, pop animator and this component on the root, the label
    // as its child.
    static void BuildTemplate(engine::SceneObject& root);

  protected:
    void OnCreate() override;

  private:
    void PlaceOnScreen(engine::Vec3 worldPosition);

    engine::Text* text_ = nullptr;
    engine::Animator* popAnimation_ = nullptr;
    engine::Widget* holder_ = nullptr;
    engine::Ref<ObjectPool> textPool_;
    float defaultFontSize_ = 0.0f;
    engine::Vec3 lastWorldPosition_{};
};

}  // namespace game
