#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vec3.h"
#include "engine/render/UiDrawing.h"
#include "engine/render/Window.h"
#include "engine/ui/CanvasMapping.h"

namespace engine {
class Button;
class Component;
class Image;
class InputField;
class Runtime;
class SceneObject;
class ScrollArea;
class Slider;
class Text;
class Toggle;
class Widget;
}  // namespace engine

namespace engine::render {

// Draws the widget tree with Dear ImGui, scaled from the reference canvas to
// the window and posed by the UiMotions up each widget's chain, and turns
// input on what was drawn into widget calls: Button::Click, Slider::SetValue,
// Toggle::SetIsOn, InputField typing and ScrollArea scrolling. Drawing only
// reads the scene; widgets change only from the input calls. Owns its ImGui
// context; needs the GL context current for its whole life.
class UiRenderer {
  public:
    // fontFile may be empty or missing: ImGui's own font is used then. Bold
    // and oblique faces beside it ("<name>-Bold.ttf", "<name>-Oblique.ttf")
    // are used for bold and italic runs when present.
    explicit UiRenderer(const std::string& fontFile);
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;
    ~UiRenderer();

    // The player's UI scale (clamped to 0.75..1.5), from the next frame on.
    void SetUiScale(float scale) { uiScale_ = scale; }
    // How the last frame placed the canvas in the window.
    const CanvasMapping& Mapping() const { return mapping_; }

    // Draws over the current framebuffer in one walk of the tree. Also lists
    // what it drew for the input calls below, so these see the last frame.
    void Render(const Runtime& runtime, int width, int height, double deltaSeconds);

    // Pointer calls take engine screen points (origin bottom-left). Down
    // answers whether the UI took the press; a button clicks and a toggle
    // flips when the pointer goes up over the same widget it went down on; a
    // slider follows the pointer from down to up; a press on a text field
    // focuses it and a press anywhere else ends its edit.
    bool PointerDown(Vec3 screenPoint);
    void PointerUp(Vec3 screenPoint);
    void PointerMove(Vec3 screenPoint);
    // Whether a widget that receives the pointer was drawn under it, or ImGui
    // itself wants the mouse.
    bool PointerOverUi(Vec3 screenPoint) const;
    bool PointerOverUi() const { return PointerOverUi(pointer_); }
    // The topmost widget drawn at the point that receives the pointer, or
    // null; as the last frame drew it, scroll clipping included.
    const Widget* WidgetUnder(Vec3 screenPoint) const;
    // A wheel turn over a scroll area scrolls it; positive notches turn away
    // from the user. Answers whether a scroll area took it.
    bool Wheel(Vec3 screenPoint, float notches);
    // Marks the topmost widget under the pointer in the last frame drawn as
    // hovered and the one before as not. The pointer calls do it too; the
    // front end calls it once per batch of events, so a widget that shows up
    // under a resting pointer gets hovered as well. Input, not drawing:
    // Render never calls it.
    void RefreshHover();

    // Typed text and editing keys go to the focused text field that was last
    // drawn; each answers whether one took it.
    bool TextInput(std::string_view utf8);
    bool EditKeyPressed(EditKey key);
    // A focused text field is on screen: keys are text, not shortcuts.
    bool EditingText() const;
    // Ends the edit of every text field on screen (Escape).
    void EndTextEdit();

    // One widget as the last frame drew it, in window pixels (top-left
    // origin), in drawing order; for checks of what a player sees.
    struct DrawnWidget {
        const Widget* widget = nullptr;
        ImVec2 min;
        ImVec2 max;
        // Where a text's glyphs went (its lines may overflow its rect);
        // the rect itself for other widgets.
        ImVec2 inkMin;
        ImVec2 inkMax;
        bool receivesPointer = false;
        // A text's glyph height in window pixels, after any shrink to fit
        // its box; zero for other widgets.
        float glyphSize = 0.0f;
    };
    std::vector<DrawnWidget> Drawn() const;

  private:
    enum class Kind : std::uint8_t { Other, Button, Slider, Toggle, Input, Scroll };
    // One widget as drawn in the last frame, in window pixels (top-left origin).
    struct Shown {
        Widget* widget = nullptr;
        std::weak_ptr<void> alive;
        ImVec2 min;
        ImVec2 max;
        ImVec2 inkMin;
        ImVec2 inkMax;
        float glyphSize = 0.0f;
        // Scroll areas clip what they hold; hits outside this do not count.
        ImVec4 clip;
        // Window pixels per canvas pixel where it was drawn.
        float unit = 1.0f;
        // The entry of the button, slider, toggle or field this widget is part
        // of (itself, or one on an ancestor), or -1.
        int owner = -1;
        // The entry of the innermost scroll area holding it (or itself), or -1.
        int scroll = -1;
        Kind kind = Kind::Other;
        bool receivesPointer = false;
    };
    // A widget held across frames (pressed, dragged), safe once it is gone.
    struct Held {
        Widget* widget = nullptr;
        std::weak_ptr<void> alive;
        Widget* Get() const { return alive.expired() ? nullptr : widget; }
    };
    struct Context;
    // A text broken into lines once, kept while its string, style and width
    // stay the same. Units are canvas pixels at the text's own font size.
    struct TextPiece {
        std::uint32_t begin = 0;  // into TextLayout::chars
        std::uint32_t end = 0;
        float x = 0.0f;
        Color color;
        bool bold = false;
        bool italic = false;
    };
    struct TextLine {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        float width = 0.0f;
    };
    struct TextLayout {
        std::string source;
        // Laid out without a wrap width: one line per line break.
        bool unwrapped = false;
        Color base;
        int fontSize = 0;
        float wrapWidth = 0.0f;
        bool bold = false;
        std::string chars;
        std::vector<TextPiece> pieces;
        std::vector<TextLine> lines;
        std::uint64_t seen = 0;
    };
    struct Fonts {
        ImFont* regular = nullptr;
        ImFont* bold = nullptr;
        ImFont* italic = nullptr;
    };

    // What a component is to the walk, as bits; found once per type, since
    // the casts would otherwise run for every component of every frame.
    enum Role : std::uint16_t {
        kWidget = 1 << 0,
        kText = 1 << 1,
        kImage = 1 << 2,
        kButton = 1 << 3,
        kSlider = 1 << 4,
        kToggle = 1 << 5,
        kInput = 1 << 6,
        kScroll = 1 << 7,
        kGroup = 1 << 8,
        kMotion = 1 << 9,
        kCanvas = 1 << 10,
    };
    std::uint16_t RoleOf(const Component& component);

    void WarmUp();
    void Visit(const SceneObject& object, const Context& parent);
    // Draws one widget and lists it; answers its entry, or -1 when it is not
    // drawn (empty rect, invisible, or outside the clip).
    int DrawWidget(Widget& widget, std::uint16_t role, const Image* face, const Context& context);
    static bool Shows(const Widget& widget, std::uint16_t role, const Image* face);
    void DrawImage(const Image& image, ImVec2 min, ImVec2 max, float alpha);
    // Answers where the glyphs went.
    // The ink's bounds; glyphSize gets the height the glyphs were drawn at.
    ImVec4 DrawText(const Text& text, ImVec2 min, ImVec2 max, float scale, float fade,
                    float& glyphSize);
    void DrawButton(const Button& button, const Image* face, ImVec2 min, ImVec2 max, float fade,
                    bool interactable, bool hovered, float scale);
    void DrawSlider(const Slider& slider, ImVec2 min, ImVec2 max, float alpha, bool interactable,
                    float scale);
    void DrawToggle(const Toggle& toggle, ImVec2 min, ImVec2 max, float alpha, bool interactable,
                    bool hovered, float scale);
    void DrawInput(const InputField& field, ImVec2 min, ImVec2 max, float fade, bool interactable,
                   float scale);
    void DrawScrollBar(const ScrollArea& area, ImVec2 min, ImVec2 max, const Context& context,
                       float scale, float fade);
    // Unwrapped layouts are kept apart from wrapped ones, so a text that
    // asks for both each frame is laid out only when it changes.
    const TextLayout& LayOut(const Text& text, float wrapWidth, bool unwrapped = false);
    ImFont* FontFor(bool bold, bool italic) const;

    // The entry a press at the point goes to: the topmost widget drawn there
    // that receives the pointer, lifted to the control it is part of; -1 for
    // none or for a widget that shields what lies below.
    int TargetAt(ImVec2 point) const;
    int TopmostAt(ImVec2 point) const;
    ImVec2 ToWindow(Vec3 screenPoint) const;
    Widget* Alive(int entry) const;
    void DragSlider(ImVec2 point);
    InputField* TypingTarget() const;

    ImGuiContext* context_ = nullptr;
    std::unique_ptr<UiDrawing> drawing_;
    // The draw list of the frame being drawn; null outside Render.
    ImDrawList* list_ = nullptr;
    Fonts fonts_;
    std::vector<Shown> shown_;
    // Roles by dynamic type. A type seen under two type_info objects is
    // listed twice, which costs a cast and nothing else.
    std::vector<std::pair<const std::type_info*, std::uint16_t>> roles_;
    std::unordered_map<const Text*, TextLayout> layouts_;
    std::unordered_map<const Text*, TextLayout> unwrappedLayouts_;
    std::uint64_t frame_ = 0;
    Held pressed_;
    Held dragging_;
    Held hover_;
    // Subtrees under a sorting Canvas, drawn after the walk; pointers into
    // the scene, valid for the one Render that lists them.
    struct Sorted {
        const SceneObject* object;
        int order;
        std::size_t context;
    };
    std::vector<Sorted> sorted_;
    std::vector<Context> sortedContexts_;
    bool drawingSorted_ = false;
    // What the pointer was over when this frame began, for hover tints.
    const Widget* hovered_ = nullptr;
    Vec3 pointer_{-1.0f, -1.0f, 0.0f};
    bool pointerDown_ = false;
    int width_ = 1;
    int height_ = 1;
    float uiScale_ = 1.0f;
    CanvasMapping mapping_;
    // Window pixels per canvas pixel of the widget being drawn.
    float unit_ = 1.0f;
};

}  // namespace engine::render
