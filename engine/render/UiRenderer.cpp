/*
 * Draws a scene's widgets through ImGui once a frame, then answers pointer, wheel and typing input
 * from what that frame drew. Render walks the object tree with Visit, which hands widgets to
 * DrawWidget; what gets drawn appends an entry to shown_, in paint order, with its window rect,
 * clip, owning control and scroll area. The input methods search shown_, so they act on the last
 * rendered frame, and they check a widget's alive token before calling it, since handlers may
 * destroy widgets. Entries refer to one another by index, which holds until the next Render clears
 * the list. ImGui work runs in a private context that has to be current for it.
 */
#include "engine/render/UiRenderer.h"

#include <GL/glcorearb.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <type_traits>
#include <typeinfo>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Icons.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiMotion.h"

namespace engine::render {

namespace {

// Fonts are rasterised once at this size and scaled per text.
constexpr float kFontPixels = 40.0f;
// Lines sit this far apart, in font sizes.
constexpr float kLineSpacing = 1.15f;
// The outline's copies of a glyph: the four diagonals. Each side of a stroke
// is reached by two of them, so the ring closes at half the cost of eight.
struct Step {
    float x;
    float y;
};
// Multiplied by the outline's rounded reach in DrawText: a reach of 2 puts the copies at (2, 2),
// (-2, 2), (2, -2) and (-2, -2). ImGui lays out the first entry, and the others are shifted copies
// of it.
constexpr std::array<Step, 4> kOutlineDirections{
    {{1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}}};

// Latin-1 plus the punctuation, arrows, minus sign and stars texts may carry.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2030, 0x203A, 0x2190,
                                    0x2199, 0x2212, 0x2212, 0x2605, 0x2606, 0};

// Ignores c.a: the caller multiplies that into alpha itself, together with the fade. An alpha of
// 0.5 packs to 128.
ImU32 Pack(Color c, float alpha) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(alpha, 0.0f, 1.0f)));
}

Color Times(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// A text just added to a draw list, as one block of vertices numbered from base.
struct Block {
    // The first four fields count elements from the start of the list's whole vertex and index
    // buffers.
    int vtx0 = 0;
    int vtxCount = 0;
    int idx0 = 0;
    int idxCount = 0;
    // Index value of the block's first vertex. It differs from vtx0 once the list has begun a new
    // vertex offset, because ImGui's indices count from that offset.
    unsigned int base = 0;
};

// Adds the block again, moved by d: the glyphs are laid out once for all the
// copies.
void CopyShifted(ImDrawList& list, const Block& block, ImVec2 d) {
    const int vtx0 = block.vtx0;
    const int idx0 = block.idx0;
    const int vtxCount = block.vtxCount;
    const int idxCount = block.idxCount;
    const unsigned int base = block.base;
    // Reserving may move the buffers and start a new vertex offset.
    list.PrimReserve(idxCount, vtxCount);
    // Read after the reserve, which may set it back to 0, and before the vertex loop, as
    // PrimWriteVtx advances it.
    const unsigned int first = list._VtxCurrentIdx;
    for (int v = 0; v < vtxCount; ++v) {
        // Found by offset from the buffer's present start: a pointer taken before the reserve
        // could dangle.
        const ImDrawVert from = list.VtxBuffer.Data[vtx0 + v];
        list.PrimWriteVtx(ImVec2(from.pos.x + d.x, from.pos.y + d.y), from.uv, from.col);
    }
    for (int i = 0; i < idxCount; ++i) {
        // Moves the index from the old block to the new one: 107 in a block with base 100 becomes
        // 407 when first is 400.
        list.PrimWriteIdx(static_cast<ImDrawIdx>(first + (list.IdxBuffer.Data[idx0 + i] - base)));
    }
}

// The far edges are left out, so a point on the border between two touching rects belongs to just
// one of them.
bool Inside(ImVec2 p, ImVec2 min, ImVec2 max) {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
}

// A clip holds its near corner in x and y and its far corner in z and w.
bool InsideClip(ImVec2 p, const ImVec4& clip) {
    return p.x >= clip.x && p.x < clip.z && p.y >= clip.y && p.y < clip.w;
}

// Where the knob travels: inset by its radius so it stays inside the rect.
void SliderTrack(ImVec2 min, ImVec2 max, float& x0, float& x1, float& radius) {
    // The width term leaves at least half the rect as travel. A 200 by 30 rect gives min(12.6, 50)
    // = 12.6; a 40 by 30 one gives min(12.6, 10) = 10 and a track 20 long.
    radius = std::min((max.y - min.y) * 0.42f, (max.x - min.x) * 0.25f);
    x0 = min.x + radius;
    x1 = max.x - radius;
}

ImFont* LoadFont(ImGuiIO& io, const std::filesystem::path& file) {
    // With the error_code overload a path that cannot be queried counts as absent instead of
    // throwing, and the caller gets null and picks a fallback.
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        return nullptr;
    }
    ImFontConfig config;
    // Two horizontal samples keep the atlas small; texts are scaled anyway.
    config.OversampleH = 2;
    return io.Fonts->AddFontFromFileTTF(file.string().c_str(), kFontPixels, &config, kGlyphRanges);
}

// Keeps folder and extension: "fonts/Sans.ttf" with "-Bold" gives "fonts/Sans-Bold.ttf".
std::filesystem::path Sibling(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path out = file;
    out.replace_filename(file.stem().string() + suffix + file.extension().string());
    return out;
}

}  // namespace

// What an object hands down the tree. It is copied at every step, so what one object changes
// reaches its own subtree and not its siblings.
struct UiRenderer::Context {
    float alpha = 1.0f;
    bool interactable = true;
    bool blocks = true;
    // UiMotions on this object and its ancestors; none means every rect is at rest.
    int motions = 0;
    // Window pixels the enclosing scroll areas move their content up.
    float scrollDy = 0.0f;
    // In window pixels, already cut down to the clips of the enclosing scroll areas.
    ImVec4 clip;
    // Set inside a scroll area. Without it no clip rect is pushed, since the root clip is the
    // window itself.
    bool clipped = false;
    // Index in shown_ of the control these widgets are part of, or -1. A press on a button's label
    // finds the button through it.
    int owner = -1;
    // Index in shown_ of the enclosing scroll area, or -1; Wheel looks it up.
    int scroll = -1;
    // The panels this object's widgets move with.
    CanvasMapping::Anchors anchors;
};

// Needs the GL context current, for the back end, the drawing object and the warm-up all use it. A
// caller's ImGui context is made current again at the end; if there was none, the new one stays
// current.
UiRenderer::UiRenderer(const std::string& fontFile) {
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from reading or writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    const std::filesystem::path file(fontFile);
    fonts_.regular = LoadFont(io, file);
    if (fonts_.regular == nullptr) {
        // Without the regular face ImGui's built-in font serves, and the styled siblings are not
        // looked for.
        ImFontConfig config;
        config.SizePixels = 13.0f;
        fonts_.regular = io.Fonts->AddFontDefault(&config);
    } else {
        fonts_.bold = LoadFont(io, Sibling(file, "-Bold"));
        fonts_.italic = LoadFont(io, Sibling(file, "-Oblique"));
        // Font families name their slanted face either way, so the second suffix is tried when the
        // first finds no file.
        if (fonts_.italic == nullptr) {
            fonts_.italic = LoadFont(io, Sibling(file, "-Italic"));
        }
    }
    // The back end makes the font texture; the frames go through drawing_.
    ImGui_ImplOpenGL3_Init("#version 330 core");
    drawing_ = std::make_unique<UiDrawing>();
    // Comes after the fonts and drawing_ are set, since it uses both, and while context_ is still
    // current.
    WarmUp();
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
}

void UiRenderer::WarmUp() {
    // The first frame would lay out the font atlas, compile the UI's shader
    // and have the driver build its machine code: 50 ms on the software
    // renderer with a cold shader cache, in the loading screen's first frame.
    // A shape and a text into a corner, cleared after, do it all here.
    ImGuiIO& io = ImGui::GetIO();
    // Size and time step have to be set before the frame starts: with no display area there would
    // be nothing to draw.
    io.DisplaySize = ImVec2(64.0f, 64.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->AddRectFilled(ImVec2(0.0f, 0.0f), ImVec2(32.0f, 32.0f), IM_COL32(255, 255, 255, 128),
                        4.0f);
    list->AddText(fonts_.regular, 20.0f, ImVec2(0.0f, 0.0f), IM_COL32_WHITE, "Ag");
    ImGui::Render();
    drawing_->Draw(*ImGui::GetDrawData(), io.Fonts->TexUvWhitePixel);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Waits until the driver has done the queued work, so that its cost falls here and not in the
    // next frame.
    glFinish();
}

// Needs the GL context still current. The drawing object goes first, then the back end, which
// shuts down whatever ImGui context is current, so context_ is selected before it; the context
// itself must outlast both.
UiRenderer::~UiRenderer() {
    drawing_.reset();
    ImGui::SetCurrentContext(context_);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
}

// Bold is tried first, so bold italic text comes out in the bold face; there is no combined one.
// If the bold face is absent it falls to the italic or regular face, and DrawText thickens it with
// a second strike.
ImFont* UiRenderer::FontFor(bool bold, bool italic) const {
    if (bold && fonts_.bold != nullptr) {
        return fonts_.bold;
    }
    if (italic && fonts_.italic != nullptr) {
        return fonts_.italic;
    }
    return fonts_.regular;
}

// Screen points have y growing upward, window points downward: at a height of 720 a screen y of
// 700 becomes 20. The height is the one given to the last Render.
ImVec2 UiRenderer::ToWindow(Vec3 screenPoint) const {
    return {screenPoint.x, static_cast<float>(height_) - screenPoint.y};
}

// Accepts -1, so a search result can be passed in unchecked. The answer holds until the next
// handler runs; after that it has to be asked again, as the handler may have destroyed the widget.
Widget* UiRenderer::Alive(int entry) const {
    if (entry < 0 || static_cast<std::size_t>(entry) >= shown_.size()) {
        return nullptr;
    }
    const Shown& shown = shown_[static_cast<std::size_t>(entry)];
    return shown.alive.expired() ? nullptr : shown.widget;
}

// A point has to lie in both the rect and the clip, so the part of a widget scrolled out of its
// area is not hit. Widgets that do not receive the pointer let it through to what lies beneath.
// The entry found may belong to a widget destroyed since the frame, so go through Alive before
// using it.
int UiRenderer::TopmostAt(ImVec2 point) const {
    // Last drawn is on top.
    for (std::size_t i = shown_.size(); i-- > 0;) {
        const Shown& shown = shown_[i];
        if (shown.receivesPointer && Inside(point, shown.min, shown.max) &&
            InsideClip(point, shown.clip)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int UiRenderer::TargetAt(ImVec2 point) const {
    // A widget over a control shields it unless it is part of that control.
    const int top = TopmostAt(point);
    // A control's entry owns itself and a label on it carries the same owner. A bare panel has
    // owner -1, so it covers the control below and yields no target.
    return top < 0 ? -1 : shown_[static_cast<std::size_t>(top)].owner;
}

bool UiRenderer::PointerOverUi(Vec3 screenPoint) const {
    if (TopmostAt(ToWindow(screenPoint)) >= 0) {
        return true;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    // Each ImGui context keeps its own flag, so context_ is selected for the read and the caller's
    // put back, even when that is null.
    const bool imguiWants = ImGui::GetIO().WantCaptureMouse;
    ImGui::SetCurrentContext(previous);
    return imguiWants;
}

// Gives the topmost widget itself, such as a label, and not the control that owns it.
const Widget* UiRenderer::WidgetUnder(Vec3 screenPoint) const {
    return Alive(TopmostAt(ToWindow(screenPoint)));
}

// First ends other edits, then acts on the control under the point. Buttons and toggles are just
// remembered here and act in PointerUp; a slider moves at once. The result says whether the point
// lies over UI, so a press on a bare panel gives true although nothing was triggered.
bool UiRenderer::PointerDown(Vec3 screenPoint) {
    pointer_ = screenPoint;
    pointerDown_ = true;
    // Drops what is left of an earlier press whose release did not arrive.
    pressed_ = {};
    dragging_ = {};
    const ImVec2 point = ToWindow(screenPoint);
    // Kept as an index rather than a pointer, so that Alive can check it again after the edits
    // below have ended.
    const int target = TargetAt(point);
    // A press anywhere but on the field being edited ends that edit.
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (shown_[i].kind != Kind::Input || static_cast<int>(i) == target) {
            continue;
        }
        if (auto* field = static_cast<InputField*>(Alive(static_cast<int>(i)));
            field != nullptr && field->IsFocused()) {
            field->EndEdit();
        }
    }
    // Handlers above may have destroyed the target.
    if (Widget* widget = Alive(target)) {
        const Shown& shown = shown_[static_cast<std::size_t>(target)];
        switch (shown.kind) {
            case Kind::Button:
            case Kind::Toggle:
                // The token goes with the pointer, so the release can tell whether the widget
                // still exists.
                pressed_ = {widget, shown.alive};
                break;
            case Kind::Slider:
                if (static_cast<Slider*>(widget)->CanInteract()) {
                    dragging_ = {widget, shown.alive};
                    // Puts the knob under the pointer on the press itself, without waiting for a
                    // move.
                    DragSlider(point);
                }
                break;
            case Kind::Input:
                static_cast<InputField*>(widget)->Focus();
                break;
            case Kind::Scroll:
            case Kind::Other:
                break;
        }
    }
    // Asked again after the handlers, but against the same list of drawn widgets as the press.
    return PointerOverUi(screenPoint);
}

// A click counts when the release lands on the same control as the press. Sliding off before
// letting go cancels it, while moving from the button's ground to its label does not, because
// owners are compared.
void UiRenderer::PointerUp(Vec3 screenPoint) {
    pointer_ = screenPoint;
    pointerDown_ = false;
    const ImVec2 point = ToWindow(screenPoint);
    if (dragging_.Get() != nullptr) {
        // Takes in the release point, which may differ from the last move.
        DragSlider(point);
    }
    dragging_ = {};
    // Copied out and cleared before any click handler runs, so a handler that calls back into this
    // class finds no press still held.
    const Held pressed = pressed_;
    pressed_ = {};
    Widget* widget = pressed.Get();
    const int target = TargetAt(point);
    if (widget == nullptr || target < 0 ||
        shown_[static_cast<std::size_t>(target)].widget != widget) {
        return;
    }
    // The held pair keeps no Kind, so the type is asked of the widget itself.
    if (auto* button = dynamic_cast<Button*>(widget)) {
        button->Click();
    } else if (auto* toggle = dynamic_cast<Toggle*>(widget); toggle && toggle->CanInteract()) {
        toggle->SetIsOn(!toggle->IsOn());
    }
}

void UiRenderer::PointerMove(Vec3 screenPoint) {
    pointer_ = screenPoint;
    // There is no hit test during a drag, so the knob goes on following a pointer that has left
    // the slider.
    if (dragging_.Get() != nullptr) {
        DragSlider(ToWindow(screenPoint));
    }
    RefreshHover();
}

// Hover goes to the topmost widget and not to its owner, so a label over a button is hovered in
// its own right. Nothing is called while the pointer stays on the same widget.
void UiRenderer::RefreshHover() {
    const int top = TopmostAt(ToWindow(pointer_));
    Widget* now = Alive(top);
    Widget* before = hover_.Get();
    if (now == before) {
        return;
    }
    // Stored before either handler is called, so a call made from inside one sees the new state.
    hover_ = now != nullptr ? Held{now, shown_[static_cast<std::size_t>(top)].alive} : Held{};
    // The exit first, so a handler that shares a display with the next
    // widget leaves it to the enter.
    if (before != nullptr) {
        before->SetHovered(false);
    }
    // The exit handler may have destroyed this widget or moved the hover on, so it is checked once
    // more before the enter.
    if (now != nullptr && hover_.Get() == now) {
        now->SetHovered(true);
    }
}

// The held pair has no rect, so the slider's is looked up among the drawn widgets; if it was not
// drawn, nothing changes. Using SliderTrack here as DrawSlider does keeps the knob under the
// pointer.
void UiRenderer::DragSlider(ImVec2 point) {
    auto* slider = static_cast<Slider*>(dragging_.Get());
    if (slider == nullptr || !slider->CanInteract()) {
        return;
    }
    for (const Shown& shown : shown_) {
        if (shown.widget != slider) {
            continue;
        }
        float x0 = 0.0f;
        float x1 = 0.0f;
        float radius = 0.0f;
        SliderTrack(shown.min, shown.max, x0, x1, radius);
        // On a track from 100 to 300 a pointer at 150 gives 0.25, which over values 0 to 10 sets
        // 2.5. Past the ends it clamps, and a track of no length gives 0.
        const float t = x1 > x0 ? std::clamp((point.x - x0) / (x1 - x0), 0.0f, 1.0f) : 0.0f;
        slider->SetValue(slider->MinValue() + (slider->MaxValue() - slider->MinValue()) * t);
        return;
    }
}

// Scrolls the area that holds the topmost widget under the point, so the wheel works over its
// contents too. False means that no usable area was there.
bool UiRenderer::Wheel(Vec3 screenPoint, float notches) {
    pointer_ = screenPoint;
    const int top = TopmostAt(ToWindow(screenPoint));
    if (top < 0) {
        return false;
    }
    const int entry = shown_[static_cast<std::size_t>(top)].scroll;
    // An entry of -1 comes back as null, so the check below also covers widgets outside any scroll
    // area.
    auto* area = static_cast<ScrollArea*>(Alive(entry));
    if (area == nullptr || !area->CanInteract()) {
        return false;
    }
    area->Scroll(notches);
    return true;
}

// Searches from the last drawn, so of several focused fields the upper one gets the text. A field
// left out of the last frame cannot be typed into.
InputField* UiRenderer::TypingTarget() const {
    for (std::size_t i = shown_.size(); i-- > 0;) {
        if (shown_[i].kind != Kind::Input) {
            continue;
        }
        auto* field = static_cast<InputField*>(Alive(static_cast<int>(i)));
        if (field != nullptr && field->IsFocused()) {
            return field;
        }
    }
    return nullptr;
}

bool UiRenderer::EditingText() const {
    return TypingTarget() != nullptr;
}

bool UiRenderer::TextInput(std::string_view utf8) {
    InputField* field = TypingTarget();
    if (field == nullptr) {
        return false;
    }
    field->Type(utf8);
    return true;
}

// Submitting may run handlers that destroy the field, so it is not touched after the switch.
bool UiRenderer::EditKeyPressed(EditKey key) {
    InputField* field = TypingTarget();
    if (field == nullptr) {
        return false;
    }
    switch (key) {
        case EditKey::Backspace:
            field->Backspace();
            break;
        case EditKey::Enter:
            field->Submit();
            break;
    }
    return true;
}

// Looks each field up anew, since ending one edit may destroy a field further on.
void UiRenderer::EndTextEdit() {
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (shown_[i].kind != Kind::Input) {
            continue;
        }
        if (auto* field = static_cast<InputField*>(Alive(static_cast<int>(i)))) {
            field->EndEdit();
        }
    }
}

// ------------------------------------------------------------------ drawing

void UiRenderer::Render(const Runtime& runtime, int width, int height, double deltaSeconds) {
    // At least one pixel, so a minimised window does not give the mapping a size of zero.
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    mapping_ = CanvasMapping(static_cast<float>(width_), static_cast<float>(height_), uiScale_);
    // Hover tints follow what the pointer was over in the frame before.
    const int hot = TargetAt(ToWindow(pointer_));
    // Has to be found before the list is cleared. DrawWidget compares this pointer by address and
    // does not follow it, so the widget may have died in the meantime.
    hovered_ = hot < 0 ? nullptr : shown_[static_cast<std::size_t>(hot)].widget;
    shown_.clear();
    // Layouts used during this walk are stamped with the new number; after the walk those with an
    // older stamp are dropped.
    ++frame_;

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    // ImGui needs a step above zero, so a paused frame counts as 1/60 second. The caret's blinking
    // runs on this time as well.
    io.DeltaTime = deltaSeconds > 0.0 ? static_cast<float>(deltaSeconds) : 1.0f / 60.0f;
    io.MousePos = ImVec2(pointer_.x, static_cast<float>(height_) - pointer_.y);
    io.MouseDown[0] = pointerDown_;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // The background list lies beneath any ImGui window of this context. The pointer is good for
    // this walk alone and is cleared after it.
    list_ = ImGui::GetBackgroundDrawList();

    Context root;
    // With the whole window as the outermost clip, widgets entirely off screen are dropped by the
    // same test as those scrolled out of view.
    root.clip = ImVec4(0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_));
    sorted_.clear();
    sortedContexts_.clear();
    for (const SceneObject* object : runtime.RootObjects()) {
        // The first pass draws in tree order and sets aside objects whose canvas has a positive
        // sorting order; the second draws those on top.
        Visit(*object, root);
    }
    // Has to be stable, so that canvases of equal order keep their tree order: 2, 1, 2 is drawn as
    // the 1, the first 2, then the second 2.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const Sorted& a, const Sorted& b) { return a.order < b.order; });
    // Keeps Visit from setting canvases aside again, which would grow sorted_ while it is being
    // walked. A canvas nested in a sorted one is therefore drawn in place, whatever its own order.
    drawingSorted_ = true;
    for (const Sorted& item : sorted_) {
        Visit(*item.object, sortedContexts_[item.context]);
    }
    drawingSorted_ = false;
    list_ = nullptr;

    // A press or drag stays only while its widget is still drawn.
    const auto listed = [this](const Held& held) {
        const Widget* widget = held.Get();
        return widget != nullptr && std::any_of(shown_.begin(), shown_.end(),
                                                [&](const Shown& s) { return s.widget == widget; });
    };
    if (!listed(pressed_)) {
        pressed_ = {};
    }
    if (!listed(dragging_)) {
        dragging_ = {};
    }
    // Layouts of texts no longer drawn are dropped.
    std::erase_if(layouts_, [this](const auto& entry) { return entry.second.seen != frame_; });
    std::erase_if(unwrappedLayouts_,
                  [this](const auto& entry) { return entry.second.seen != frame_; });

    ImGui::Render();
    drawing_->Draw(*ImGui::GetDrawData(), io.Fonts->TexUvWhitePixel);
    if (previous != nullptr && previous != context_) {
        ImGui::SetCurrentContext(previous);
    }
}

// Returns a set of role bits, so a Button carries both kWidget and kButton. The casts run once for
// a type and the result is remembered, including 0 for a component with no part in the UI; later
// calls just compare type_info addresses. If one type had two such objects it would get two
// entries with equal roles.
std::uint16_t UiRenderer::RoleOf(const Component& component) {
    const std::type_info& type = typeid(component);
    for (const auto& [known, role] : roles_) {
        if (known == &type) {
            return role;
        }
    }
    // The tag is a null pointer that carries a type and is not followed.
    const auto is = [&component](auto* tag, Role role) -> std::uint16_t {
        using T = std::remove_pointer_t<decltype(tag)>;
        return dynamic_cast<const T*>(&component) != nullptr ? role : 0;
    };
    const auto role = static_cast<std::uint16_t>(
        is(static_cast<Widget*>(nullptr), kWidget) | is(static_cast<Text*>(nullptr), kText) |
        is(static_cast<Image*>(nullptr), kImage) | is(static_cast<Button*>(nullptr), kButton) |
        is(static_cast<Slider*>(nullptr), kSlider) | is(static_cast<Toggle*>(nullptr), kToggle) |
        is(static_cast<InputField*>(nullptr), kInput) |
        is(static_cast<ScrollArea*>(nullptr), kScroll) |
        is(static_cast<CanvasGroup*>(nullptr), kGroup) |
        is(static_cast<UiMotion*>(nullptr), kMotion) | is(static_cast<Canvas*>(nullptr), kCanvas));
    roles_.emplace_back(&type, role);
    return role;
}

// Draws the object's own widgets, then its children over them, then the scroll bar. A destroyed or
// inactive object takes its whole subtree with it.
void UiRenderer::Visit(const SceneObject& object, const Context& parent) {
    if (object.IsDestroyed() || !object.ActiveSelf()) {
        return;
    }
    const std::size_t count = object.ComponentCount();
    if (!drawingSorted_) {
        // The first canvas on the object decides, as GetComponent would find it.
        for (std::size_t i = 0; i < count; ++i) {
            const Component& component = object.ComponentAt(i);
            if (component.IsDestroyed() || (RoleOf(component) & kCanvas) == 0) {
                continue;
            }
            const auto& canvas = static_cast<const Canvas&>(component);
            if (canvas.Enabled() && canvas.SortingOrder() > 0) {
                // The index is that of the context pushed on the next line, so the two pushes have
                // to stay paired and in this order. The saved context lets the later pass draw the
                // subtree with its ancestors' alpha, clip and scroll offset.
                sorted_.push_back({&object, canvas.SortingOrder(), sortedContexts_.size()});
                sortedContexts_.push_back(parent);
                return;
            }
            break;
        }
    }
    Context context = parent;
    context.anchors = CanvasMapping::Enter(parent.anchors, object);
    const Button* button = nullptr;
    const Image* image = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        Component& component = object.ComponentAt(i);
        if (component.IsDestroyed() || !component.Enabled()) {
            continue;
        }
        const std::uint16_t role = RoleOf(component);
        if ((role & kGroup) != 0) {
            const auto& group = static_cast<const CanvasGroup&>(component);
            // Nested groups multiply, so 0.5 inside 0.5 gives 0.25. The two flags below can be
            // switched off by a group but not back on by one further down.
            context.alpha *= group.Alpha();
            context.interactable = context.interactable && group.Interactable();
            context.blocks = context.blocks && group.BlocksRaycasts();
        } else if ((role & kMotion) != 0) {
            // Counted so that DrawWidget can skip working out a pose where nothing on the way down
            // moves.
            ++context.motions;
        } else if (button == nullptr && (role & kButton) != 0) {
            button = static_cast<const Button*>(&component);
        }
        if (image == nullptr && (role & kImage) != 0) {
            image = static_cast<const Image*>(&component);
        }
    }
    // An Image beside a Button is the button's face, drawn with it.
    const Image* face = button != nullptr ? image : nullptr;

    // Moves on as controls are drawn: later widgets on this object, its texts among them, and the
    // children belong to the last control before them.
    int owner = context.owner;
    int scrollEntry = -1;
    // Texts last, so a label on a button's own object lies on top of it.
    for (const bool texts : {false, true}) {
        for (std::size_t i = 0; i < count; ++i) {
            Component& component = object.ComponentAt(i);
            const std::uint16_t role = RoleOf(component);
            if ((role & kWidget) == 0) {
                continue;
            }
            auto* widget = static_cast<Widget*>(&component);
            if (widget->IsDestroyed() || !widget->Enabled() || ((role & kText) != 0) != texts ||
                (face != nullptr && widget == face)) {
                continue;
            }
            Context here = context;
            here.owner = owner;
            const int entry = DrawWidget(*widget, role, face, here);
            if (entry < 0) {
                continue;
            }
            // Looked up by index, as the list may have moved its storage when the entry was added.
            const Kind kind = shown_[static_cast<std::size_t>(entry)].kind;
            if (kind == Kind::Button || kind == Kind::Slider || kind == Kind::Toggle ||
                kind == Kind::Input) {
                owner = entry;
            } else if (kind == Kind::Scroll && scrollEntry < 0) {
                // If an object has several scroll areas, the first one drawn holds the children.
                scrollEntry = entry;
            }
        }
    }

    Context children = context;
    children.owner = owner;
    const ScrollArea* area = nullptr;
    if (scrollEntry >= 0) {
        const Shown& shown = shown_[static_cast<std::size_t>(scrollEntry)];
        area = static_cast<const ScrollArea*>(shown.widget);
        // Recovers the motion's vertical scale from the drawn rect: 200 units at 1.5 pixels a unit
        // rest at 300 pixels, so 330 drawn gives 1.1. DrawWidget has turned away empty rects, so
        // the height is above zero here.
        const float scale = (shown.max.y - shown.min.y) / (area->Rect().height * shown.unit);
        // Offsets of nested areas add up. An offset of 40 at unit 1.5 and scale 1.1 moves the
        // content 66 pixels.
        children.scrollDy += area->ScrollOffset() * shown.unit * scale;
        // Intersected with the clip from above, so a nested area can narrow the view but not widen
        // it.
        children.clip =
            ImVec4(std::max(context.clip.x, shown.min.x), std::max(context.clip.y, shown.min.y),
                   std::min(context.clip.z, shown.max.x), std::min(context.clip.w, shown.max.y));
        children.clipped = true;
        children.scroll = scrollEntry;
    }
    const std::size_t childCount = object.ChildCount();
    for (std::size_t i = 0; i < childCount; ++i) {
        Visit(object.Child(i), children);
    }
    if (area != nullptr) {
        // Fetched again because visiting the children may have grown the list and left the earlier
        // reference dangling.
        const Shown& shown = shown_[static_cast<std::size_t>(scrollEntry)];
        const float scale = (shown.max.y - shown.min.y) / (area->Rect().height * shown.unit);
        // The children left their own unit here, and DrawScrollBar sizes the bar with it.
        unit_ = shown.unit;
        // The bar is given the object's context and not the children's, so it neither scrolls nor
        // is clipped with the content.
        const float fade = context.alpha * (context.motions > 0 ? PoseWidget(*area).alpha : 1.0f);
        DrawScrollBar(*area, shown.min, shown.max, context, scale, fade);
    }
}

// A clear widget is not drawn, except a scroll area (it still clips and
// scrolls what it holds) and a clear button with a glyph on it.
bool UiRenderer::Shows(const Widget& widget, std::uint16_t role, const Image* face) {
    if (widget.GetColor().a > 0.0f || (role & kScroll) != 0) {
        return true;
    }
    const auto* button = (role & kButton) != 0 ? static_cast<const Button*>(&widget) : nullptr;
    // The button's own sprite is drawn in opaque white, so it need only exist; a face brings its
    // own colour, which must not be clear.
    return button != nullptr &&
           (HasIcon(button->Sprite()) ||
            (face != nullptr && HasIcon(face->Sprite()) && face->GetColor().a > 0.0f));
}

// Returns the index of the new entry in shown_, or -1 when nothing was drawn. A widget without an
// entry takes no pointer either, and a press or drag held on it ends with the frame.
int UiRenderer::DrawWidget(Widget& widget, std::uint16_t role, const Image* face,
                           const Context& context) {
    const UiRect& rect = widget.Rect();
    // A widget nobody laid out has an empty rect; drawn, it would pile up at
    // the canvas corner.
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f)) {
        // The tests are written negated so that a NaN size is turned away too.
        return -1;
    }
    const PosedWidget pose = context.motions > 0
                                 ? PoseWidget(widget)
                                 : PosedWidget{rect.x, rect.y, rect.width, rect.height, 1.0f, 1.0f};
    // Group and motion alpha; each part multiplies in its own colour's alpha.
    const float fade = context.alpha * pose.alpha;
    if (!(fade > 0.0f) || !(pose.scale > 0.0f) || !Shows(widget, role, face)) {
        return -1;
    }
    const CanvasMapping::Placed placed =
        mapping_.MapPosed(rect, {pose.x, pose.y, pose.width, pose.height}, context.anchors);
    // Window pixels for one canvas unit at this widget. The Draw methods below read it from the
    // member, so it has to be set before any of them runs.
    unit_ = placed.unit;
    // Window y grows downward, so subtracting moves the content up.
    const ImVec2 min(placed.x0, placed.y0 - context.scrollDy);
    const ImVec2 max(placed.x1, placed.y1 - context.scrollDy);
    const ImVec4& clip = context.clip;
    // A rect that merely touches the clip's edge has no visible pixel and counts as outside.
    if (max.x <= clip.x || max.y <= clip.y || min.x >= clip.z || min.y >= clip.w) {
        return -1;
    }

    Shown shown;
    shown.widget = &widget;
    shown.alive = widget.AliveToken();
    shown.min = min;
    shown.max = max;
    // The inked area starts as the whole rect; for texts it is replaced by what the glyphs cover.
    shown.inkMin = min;
    shown.inkMax = max;
    shown.clip = clip;
    shown.unit = placed.unit;
    shown.owner = context.owner;
    shown.scroll = context.scroll;
    // Interactability plays no part here: a locked control still takes the pointer, so a press
    // does not fall through to what is behind it.
    shown.receivesPointer = widget.RaycastTarget() && context.blocks;
    // The index this entry gets when it is pushed at the end; nothing in between may add to the
    // list.
    const int entry = static_cast<int>(shown_.size());

    if (context.clipped) {
        // False replaces the current clip instead of intersecting it, as this one is already cut
        // to the enclosing areas.
        list_->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), false);
    }
    // For the kinds drawn in the widget's colour throughout. Texts, buttons and inputs are given
    // fade instead, because their parts have alphas of their own.
    const float alpha = widget.GetColor().a * fade;
    const float scale = pose.scale;
    const bool hovered = hovered_ == &widget;
    if ((role & kText) != 0) {
        const ImVec4 ink =
            DrawText(static_cast<Text&>(widget), min, max, scale, fade, shown.glyphSize);
        shown.inkMin = ImVec2(ink.x, ink.y);
        shown.inkMax = ImVec2(ink.z, ink.w);
    } else if ((role & kImage) != 0) {
        DrawImage(static_cast<Image&>(widget), min, max, alpha);
    } else if ((role & kButton) != 0) {
        auto& button = static_cast<Button&>(widget);
        shown.kind = Kind::Button;
        DrawButton(button, face, min, max, fade, context.interactable && button.Interactable(),
                   hovered, scale);
    } else if ((role & kSlider) != 0) {
        auto& slider = static_cast<Slider&>(widget);
        shown.kind = Kind::Slider;
        DrawSlider(slider, min, max, alpha, context.interactable && slider.Interactable(), scale);
    } else if ((role & kToggle) != 0) {
        auto& toggle = static_cast<Toggle&>(widget);
        shown.kind = Kind::Toggle;
        DrawToggle(toggle, min, max, alpha, context.interactable && toggle.Interactable(), hovered,
                   scale);
    } else if ((role & kInput) != 0) {
        auto& field = static_cast<InputField&>(widget);
        shown.kind = Kind::Input;
        DrawInput(field, min, max, fade, context.interactable && field.Interactable(), scale);
    } else if ((role & kScroll) != 0) {
        shown.kind = Kind::Scroll;
        // An area is its own scroll target, so the wheel works over its bare ground as well as
        // over its contents.
        shown.scroll = entry;
        list_->AddRectFilled(min, max, Pack(widget.GetColor(), alpha),
                             std::min(6.0f * unit_ * scale, (max.y - min.y) * 0.1f));
    }
    if (context.clipped) {
        list_->PopClipRect();
    }
    if (shown.kind != Kind::Other && shown.kind != Kind::Scroll) {
        // A control replaces the inherited owner with itself, so a toggle placed on a button gets
        // its own presses. Texts, images and scroll areas keep the owner from above.
        shown.owner = entry;
    }
    shown_.push_back(std::move(shown));
    return entry;
}

// Fills from the left: 0.25 of a 200 pixel rect shows the first 50. A sprite without an icon falls
// back to a plain rect.
void UiRenderer::DrawImage(const Image& image, ImVec2 min, ImVec2 max, float alpha) {
    const ImU32 colour = Pack(image.GetColor(), alpha);
    const float fill = image.FillAmount();
    const std::string& sprite = image.Sprite();
    if (sprite.empty() || !HasIcon(sprite)) {
        list_->AddRectFilled(min, ImVec2(min.x + (max.x - min.x) * fill, max.y), colour);
        return;
    }
    const bool crop = fill < 1.0f;
    if (crop) {
        // An icon is cropped and not squeezed, so its shape stays put as the fill changes. True
        // intersects with the current clip, without which the icon could show outside its scroll
        // area.
        list_->PushClipRect(min, ImVec2(min.x + (max.x - min.x) * fill, max.y), true);
    }
    DrawIcon(*list_, sprite, min, max, colour);
    if (crop) {
        list_->PopClipRect();
    }
}

// A face without an icon tints the button's ground; one with an icon leaves the ground alone and
// supplies the glyph.
void UiRenderer::DrawButton(const Button& button, const Image* face, ImVec2 min, ImVec2 max,
                            float fade, bool interactable, bool hovered, float scale) {
    Color colour = button.GetColor();
    const bool faceSprite = face != nullptr && HasIcon(face->Sprite());
    if (face != nullptr && !faceSprite) {
        colour = Times(colour, face->GetColor());
    }
    // Taken before the blends below, so they change the hue without bringing in the alpha of the
    // colour blended towards.
    float alpha = colour.a * fade;
    if (!interactable) {
        // Greyed and see-through, so a locked button reads as one at a glance.
        colour = Color::Lerp(colour, Color{0.32f, 0.32f, 0.34f}, 0.6f);
        alpha *= 0.65f;
    } else if (hovered && pressed_.Get() == &button) {
        // Shown while the pointer is on the held button; sliding off drops the dark look, just as
        // a release there would not click.
        colour = Color::Lerp(colour, Color::Black(), 0.25f);
    } else if (hovered) {
        colour = Color::Lerp(colour, Color::White(), 0.18f);
    }
    const float height = max.y - min.y;
    // A clear button skips its ground and rim and goes on to the glyph.
    if (alpha > 0.0f) {
        // Ten units, but at most a quarter of the height: a button 24 pixels high gets 6.
        const float rounding = std::min(height * 0.25f, 10.0f * unit_ * scale);
        list_->AddRectFilled(min, max, Pack(colour, alpha), rounding);
        // A lighter top edge and a darker rim give it a raised look.
        list_->AddRectFilled(min, ImVec2(max.x, min.y + height * 0.45f),
                             Pack(Color::White(), alpha * 0.1f), rounding,
                             ImDrawFlags_RoundCornersTop);
        list_->AddRect(min, max, Pack(Color::Lerp(colour, Color::Black(), 0.45f), alpha * 0.9f),
                       rounding, 0, std::max(1.0f, 1.5f * unit_ * scale));
    }

    // The button's own sprite wins over the face's icon.
    const std::string* sprite = &button.Sprite();
    Color tint = Color::White();
    if (sprite->empty() && faceSprite) {
        sprite = &face->Sprite();
        tint = face->GetColor();
    }
    if (sprite->empty()) {
        return;
    }
    // Fits the glyph to the shorter side: a 200 by 50 button gets one of 36 pixels.
    const float side = std::min(max.x - min.x, height) * 0.72f;
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // Built on fade and not on the ground's alpha, so the glyph stays visible on a clear button.
    const float iconAlpha = tint.a * fade * (interactable ? 1.0f : 0.55f);
    DrawIcon(*list_, *sprite, ImVec2(centre.x - side * 0.5f, centre.y - side * 0.5f),
             ImVec2(centre.x + side * 0.5f, centre.y + side * 0.5f), Pack(tint, iconAlpha));
}

void UiRenderer::DrawSlider(const Slider& slider, ImVec2 min, ImVec2 max, float alpha,
                            bool interactable, float scale) {
    float x0 = 0.0f;
    float x1 = 0.0f;
    float radius = 0.0f;
    SliderTrack(min, max, x0, x1, radius);
    Color colour = slider.GetColor();
    if (!interactable) {
        colour = Color::Lerp(colour, Color{0.35f, 0.35f, 0.38f}, 0.6f);
        // Pack takes this alpha and not the blended colour's, so the dimming has to be applied
        // here.
        alpha *= 0.65f;
    }
    const float cy = (min.y + max.y) * 0.5f;
    const float half = std::max(2.0f * scale, (max.y - min.y) * 0.14f);
    const float knob = x0 + (x1 - x0) * slider.NormalizedValue();
    // Both ends reach out by the corner radius, which centres the round caps on the ends of the
    // knob's travel.
    list_->AddRectFilled(ImVec2(x0 - half, cy - half), ImVec2(x1 + half, cy + half),
                         Pack(Color::Lerp(colour, Color::Black(), 0.65f), alpha * 0.85f), half);
    list_->AddRectFilled(ImVec2(x0 - half, cy - half), ImVec2(knob + half, cy + half),
                         Pack(colour, alpha), half);
    // The dark disc is the full radius and the light one over it 85 percent, which leaves a rim
    // round the knob.
    list_->AddCircleFilled(ImVec2(knob, cy), radius, Pack(Color::Black(), alpha * 0.35f));
    list_->AddCircleFilled(ImVec2(knob, cy), radius * 0.85f,
                           Pack(Color::Lerp(colour, Color::White(), 0.75f), alpha));
}

void UiRenderer::DrawToggle(const Toggle& toggle, ImVec2 min, ImVec2 max, float alpha,
                            bool interactable, bool hovered, float scale) {
    Color colour = toggle.GetColor();
    if (!interactable) {
        colour = Color::Lerp(colour, Color{0.35f, 0.35f, 0.38f}, 0.6f);
        alpha *= 0.65f;
    } else if (hovered) {
        colour = Color::Lerp(colour, Color::White(), 0.18f);
    }
    // The box sits at the left; a label beside it is a child Text.
    const float side = std::min(max.x - min.x, max.y - min.y);
    // Centred vertically: in a rect 30 wide and 40 high the box is 30 across and starts 5 pixels
    // down.
    const ImVec2 boxMin(min.x, (min.y + max.y - side) * 0.5f);
    const ImVec2 boxMax(min.x + side, boxMin.y + side);
    const float rounding = side * 0.18f;
    const float rim = std::max(1.5f, side * 0.08f);
    list_->AddRectFilled(boxMin, boxMax,
                         Pack(toggle.IsOn() ? colour : Color::Lerp(colour, Color::Black(), 0.7f),
                              alpha * (toggle.IsOn() ? 1.0f : 0.8f)),
                         rounding);
    list_->AddRect(boxMin, boxMax, Pack(Color::Lerp(colour, Color::White(), 0.3f), alpha), rounding,
                   0, rim);
    if (toggle.IsOn()) {
        // Corners of the tick as fractions of the box side, so it scales with the box.
        const ImVec2 check[] = {{boxMin.x + side * 0.24f, boxMin.y + side * 0.52f},
                                {boxMin.x + side * 0.43f, boxMin.y + side * 0.72f},
                                {boxMin.x + side * 0.78f, boxMin.y + side * 0.3f}};
        list_->AddPolyline(check, 3, Pack(Color::White(), alpha), ImDrawFlags_None,
                           std::max(2.0f * scale, side * 0.13f));
    }
}

// Draws ground, rim, text and caret in that order. An empty field shows its placeholder, in the
// italic face if there is one and at half strength.
void UiRenderer::DrawInput(const InputField& field, ImVec2 min, ImVec2 max, float fade,
                           bool interactable, float scale) {
    Color colour = field.GetColor();
    // Read before the greying below, so a locked field keeps its own alpha.
    const float alpha = colour.a * fade;
    if (!interactable) {
        colour = Color::Lerp(colour, Color{0.5f, 0.5f, 0.52f}, 0.5f);
    }
    const float height = max.y - min.y;
    const float rounding = std::min(height * 0.2f, 8.0f * unit_ * scale);
    list_->AddRectFilled(min, max, Pack(colour, alpha), rounding);
    const Color rim =
        field.IsFocused() ? Color{0.3f, 0.62f, 1.0f} : Color::Lerp(colour, Color::Black(), 0.45f);
    list_->AddRect(min, max, Pack(rim, alpha), rounding, 0,
                   std::max(1.0f, (field.IsFocused() ? 2.5f : 1.5f) * unit_ * scale));

    const float k = unit_ * scale;
    const float size = static_cast<float>(field.FontSize()) * k;
    const float pad = std::max(4.0f, 8.0f * k);
    const ImVec2 innerMin(min.x + pad, min.y);
    const ImVec2 innerMax(max.x - pad, max.y);
    const bool empty = field.GetText().empty();
    const std::string& shownText = empty ? field.Placeholder() : field.GetText();
    ImFont* font = FontFor(false, empty);
    const Color textColour = field.TextColor();
    const float textAlpha = textColour.a * fade * (empty ? 0.5f : 1.0f);
    const float width =
        shownText.empty() ? 0.0f : font->CalcTextSizeA(size, FLT_MAX, 0.0f, shownText.c_str()).x;
    float x = innerMin.x;
    // While typing past the box, the end of the text stays in view.
    if (!empty && field.IsFocused() && width > innerMax.x - innerMin.x) {
        // With 100 pixels of room and a text of 130 the text starts 30 pixels left of the box's
        // inner edge, and the clip hides that part.
        x = innerMax.x - width;
    }
    // Rounded to a whole pixel, which keeps the glyphs from blurring.
    const float y = std::floor((min.y + max.y - size) * 0.5f + 0.5f);
    // Intersects, so the text stays inside the enclosing scroll area as well as the field.
    list_->PushClipRect(innerMin, innerMax, true);
    if (!shownText.empty()) {
        list_->AddText(font, size, ImVec2(std::floor(x + 0.5f), y), Pack(textColour, textAlpha),
                       shownText.c_str());
    }
    // On for the first 0.6 of every second of this ImGui context's time.
    if (field.IsFocused() && std::fmod(ImGui::GetTime(), 1.0) < 0.6) {
        // A placeholder is not content, so with an empty field the caret stands at the left edge.
        const float caret = empty ? innerMin.x : x + width + 1.0f;
        list_->AddRectFilled(ImVec2(caret, y), ImVec2(caret + std::max(1.0f, 2.0f * k), y + size),
                             Pack(textColour, textColour.a * fade));
    }
    list_->PopClipRect();
}

// Drawn over the children once their clips are popped, so it pushes the clip from above its own
// area again. With nothing to scroll there is no bar, which also keeps the division by range below
// from dividing by zero.
void UiRenderer::DrawScrollBar(const ScrollArea& area, ImVec2 min, ImVec2 max,
                               const Context& context, float scale, float fade) {
    const float range = area.MaxScrollOffset();
    if (!(range > 0.0f)) {
        return;
    }
    if (context.clipped) {
        list_->PushClipRect(ImVec2(context.clip.x, context.clip.y),
                            ImVec2(context.clip.z, context.clip.w), false);
    }
    const float barWidth = std::max(3.0f, 6.0f * unit_ * scale);
    const float viewport = max.y - min.y;
    // As long a part of the view as the view is of the content: 300 pixels showing 200 of 800
    // units gives 75. Two bar widths is the least, so that long content still leaves a visible
    // thumb.
    const float thumb = std::max(
        barWidth * 2.0f, viewport * area.Rect().height / std::max(area.ContentHeight(), 1.0f));
    // Offset 0 puts the thumb at the top and the full range puts its end at the bottom; halfway,
    // the 75 pixel thumb in 300 starts 112.5 down.
    const float top = min.y + (viewport - thumb) * (area.ScrollOffset() / range);
    const ImVec2 trackMin(max.x - barWidth - 2.0f, min.y + 2.0f);
    list_->AddRectFilled(trackMin, ImVec2(max.x - 2.0f, max.y - 2.0f),
                         Pack(Color::White(), 0.12f * fade), barWidth * 0.5f);
    // Held to the track, which is inset by two pixels at either end.
    list_->AddRectFilled(ImVec2(trackMin.x, std::max(top, min.y + 2.0f)),
                         ImVec2(max.x - 2.0f, std::min(top + thumb, max.y - 2.0f)),
                         Pack(Color::White(), 0.55f * fade), barWidth * 0.5f);
    if (context.clipped) {
        list_->PopClipRect();
    }
}

// --------------------------------------------------------------------- texts

const UiRenderer::TextLayout& UiRenderer::LayOut(const Text& text, float wrapWidth,
                                                 bool unwrapped) {
    // Two caches, so a wrapped and an unwrapped layout of one text do not overwrite each other.
    // The key is an address that a later Text may reuse; the comparison of contents below catches
    // that.
    TextLayout& layout = (unwrapped ? unwrappedLayouts_ : layouts_)[&text];
    if (unwrapped) {
        wrapWidth = FLT_MAX;
    }
    // Stamped on a hit too, or Render would drop the layout at the end of the frame.
    layout.seen = frame_;
    // Whatever shapes the pieces is compared, the base colour included, since runs carry it.
    // Alignment, outline and scale are applied in DrawText, so changing them does not cost a new
    // layout.
    if (layout.fontSize == text.FontSize() && layout.wrapWidth == wrapWidth &&
        layout.bold == text.Bold() && layout.base == text.GetColor() &&
        layout.source == text.GetText()) {
        return layout;
    }
    layout.source = text.GetText();
    layout.base = text.GetColor();
    layout.fontSize = text.FontSize();
    layout.wrapWidth = wrapWidth;
    layout.bold = text.Bold();
    layout.chars.clear();
    layout.pieces.clear();
    layout.lines.clear();

    // Laid out in the text's own units, with no window scale; DrawText multiplies the positions
    // and widths.
    const float size = static_cast<float>(layout.fontSize);
    const std::vector<TextRun> runs = ParseRichText(layout.source, layout.base, layout.bold);
    // Index in pieces of the first one on the line being built.
    std::uint32_t lineFirst = 0;
    float x = 0.0f;
    // Where the line's last word ends: trailing spaces do not count for alignment.
    float contentEnd = 0.0f;
    bool lineHasWord = false;
    // Tells a line begun by wrapping from one begun by a newline: spaces that lead the former are
    // dropped, those that lead the latter stay as an indent.
    bool afterWrap = false;
    const auto endLine = [&] {
        const auto pieces = static_cast<std::uint32_t>(layout.pieces.size());
        // A line with no pieces is stored as well, so blank lines take up their height.
        layout.lines.push_back({lineFirst, pieces - lineFirst, contentEnd});
        lineFirst = pieces;
        x = 0.0f;
        contentEnd = 0.0f;
        lineHasWord = false;
    };
    // Appends to the current line, extending its last piece when the style is the same so that
    // fewer pieces need drawing. Pieces hold offsets into chars and not pointers, because
    // appending may move the storage.
    const auto add = [&](const TextRun& run, std::string_view piece, float width) {
        const auto begin = static_cast<std::uint32_t>(layout.chars.size());
        layout.chars.append(piece);
        const auto end = static_cast<std::uint32_t>(layout.chars.size());
        // Pieces before lineFirst are on finished lines and must not be extended.
        if (layout.pieces.size() > lineFirst) {
            TextPiece& last = layout.pieces.back();
            if (last.end == begin && last.color == run.color && last.bold == run.bold &&
                last.italic == run.italic) {
                last.end = end;
                x += width;
                return;
            }
        }
        layout.pieces.push_back({begin, end, x, run.color, run.bold, run.italic});
        x += width;
    };

    for (const TextRun& run : runs) {
        ImFont* font = FontFor(run.bold, run.italic);
        const auto measure = [&](std::string_view s) {
            // The end is passed because a view into a run is not null-terminated.
            return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
        };
        const std::string_view all = run.text;
        std::size_t i = 0;
        while (i < all.size()) {
            const char c = all[i];
            if (c == '\n') {
                endLine();
                afterWrap = false;
                ++i;
                continue;
            }
            if (c == ' ' || c == '\t') {
                const std::size_t stop = all.find_first_not_of(" \t", i);
                const std::string_view spaces =
                    all.substr(i, stop == std::string_view::npos ? stop : stop - i);
                i += spaces.size();
                // A wrapped line starts at its first word.
                if (!(afterWrap && !lineHasWord)) {
                    add(run, spaces, measure(spaces));
                }
                continue;
            }
            const std::size_t stop = all.find_first_of(" \t\n", i);
            // Lines break between words only; a word wider than the rect overflows it.
            const std::string_view word =
                all.substr(i, stop == std::string_view::npos ? stop : stop - i);
            i += word.size();
            const float width = measure(word);
            // In a width of 100, with x at 70, a word of 40 would reach 110 and moves to the next
            // line. The first word of a line is placed even if it is too wide, so the loop cannot
            // go on making empty lines.
            if (lineHasWord && x + width > wrapWidth) {
                endLine();
                afterWrap = true;
            }
            add(run, word, width);
            // Set after words and not after spaces, so x may run past it.
            contentEnd = x;
            lineHasWord = true;
        }
    }
    // Closes the last line, so even an empty text has one line, of width 0.
    endLine();
    return layout;
}

// Draws the text and returns the box its lines cover, outline included and shadow not. glyphSize
// receives the final size in pixels, after any shrinking.
ImVec4 UiRenderer::DrawText(const Text& text, ImVec2 min, ImVec2 max, float scale, float fade,
                            float& glyphSize) {
    // Texts scale with their panel. One too wide for its box shrinks to fit:
    // in a box one line high it stays on one line, and in a taller box it
    // wraps and no word is wider than the box.
    float k = unit_ * scale;
    // Back in the text's own units, to compare with the layout's widths.
    const float boxWidth = (max.x - min.x) / k;
    // At font size 20 two lines need 46 units, so a box lower than that is treated as one line
    // high.
    const bool oneLineBox =
        (max.y - min.y) / k < static_cast<float>(text.FontSize()) * kLineSpacing * 2.0f;
    const TextLayout& layout =
        oneLineBox ? LayOut(text, 0.0f, true) : LayOut(text, std::max(boxWidth, 0.0f));
    float widest = 0.0f;
    for (const TextLine& line : layout.lines) {
        widest = std::max(widest, line.width);
    }
    if (widest > boxWidth && boxWidth > 0.0f) {
        // A widest line of 125 in a box of 100 scales by 0.8. The line breaks stay as laid out,
        // since everything shrinks together.
        k *= boxWidth / widest;
    }
    const float size = static_cast<float>(layout.fontSize) * k;
    glyphSize = size;
    const float lineHeight = size * kLineSpacing;
    // One pixel of shadow, two on large titles, keeps texts legible over the board.
    const float shadow = size >= 36.0f ? 2.0f : 1.0f;
    // An outline stays at least a pixel wide however small the window.
    const float outline =
        text.OutlineWidth() > 0.0f ? std::max(1.0f, text.OutlineWidth() * k) : 0.0f;
    // Centres the block of lines in the rect, then the glyphs in their line: size 20 in a line
    // height of 23 sits 1.5 lower.
    float y = (min.y + max.y - lineHeight * static_cast<float>(layout.lines.size())) * 0.5f +
              (lineHeight - size) * 0.5f;
    // Starts inside out, so the first line with a width sets all four sides; if none has, the test
    // at the end notices.
    ImVec4 ink(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const TextLine& line : layout.lines) {
        float x = min.x;
        if (text.GetAlignment() == Text::Alignment::Center) {
            x = (min.x + max.x - line.width * k) * 0.5f;
        } else if (text.GetAlignment() == Text::Alignment::Right) {
            x = max.x - line.width * k;
        }
        const float baseX = std::floor(x + 0.5f);
        const float baseY = std::floor(y + 0.5f);
        if (line.width > 0.0f) {
            ink = ImVec4(std::min(ink.x, baseX - outline), std::min(ink.y, baseY - outline),
                         std::max(ink.z, baseX + line.width * k + outline),
                         std::max(ink.w, baseY + size + outline));
        }
        for (std::uint32_t p = line.first; p < line.first + line.count; ++p) {
            const TextPiece& piece = layout.pieces[p];
            const char* begin = layout.chars.data() + piece.begin;
            const char* end = layout.chars.data() + piece.end;
            ImFont* font = FontFor(piece.bold, piece.italic);
            // Without a bold face a one-pixel double strike stands in.
            const bool strike = piece.bold && font != fonts_.bold;
            const float alpha = piece.color.a * fade;
            // The start of each piece is rounded to a whole pixel by itself, so rounding errors do
            // not add up along the line.
            const ImVec2 at(baseX + std::floor(piece.x * k + 0.5f), baseY);
            if (outline > 0.0f) {
                // Copies round the glyph make a ring that reads on any
                // ground; the outline's own alpha fades with the text.
                const ImU32 ring = Pack(text.OutlineColor(), text.OutlineColor().a * fade);
                // Whole pixels keep the copies on the pixel grid, where a shifted copy matches
                // what a fresh layout there would give. A width of 1.4 reaches 1 pixel.
                const float reach = std::round(outline);
                std::array<Step, kOutlineDirections.size()> steps{};
                for (std::size_t d = 0; d < steps.size(); ++d) {
                    steps[d] = {kOutlineDirections[d].x * reach, kOutlineDirections[d].y * reach};
                }
                Block block;
                // The three positions are noted before the text is added, and what it added is
                // measured from them afterwards.
                block.vtx0 = list_->VtxBuffer.Size;
                block.idx0 = list_->IdxBuffer.Size;
                block.base = list_->_VtxCurrentIdx;
                const int commands = list_->CmdBuffer.Size;
                list_->AddText(font, size, ImVec2(at.x + steps[0].x, at.y + steps[0].y), ring,
                               begin, end);
                // ImGui gives back the space it reserved and did not use, so the growth is what
                // was really written.
                block.vtxCount = list_->VtxBuffer.Size - block.vtx0;
                block.idxCount = list_->IdxBuffer.Size - block.idx0;
                // Copying needs the text as one block under one vertex offset.
                const bool oneBlock =
                    list_->CmdBuffer.Size == commands &&
                    list_->_VtxCurrentIdx - block.base == static_cast<unsigned int>(block.vtxCount);
                for (std::size_t d = 1; d < steps.size(); ++d) {
                    if (oneBlock) {
                        // The shift is from the first copy and not from the text's own place: with
                        // a reach of 2 the second copy lies (-4, 0) from the first.
                        CopyShifted(*list_, block,
                                    ImVec2(steps[d].x - steps[0].x, steps[d].y - steps[0].y));
                    } else {
                        list_->AddText(font, size, ImVec2(at.x + steps[d].x, at.y + steps[d].y),
                                       ring, begin, end);
                    }
                }
            } else {
                const ImU32 dark = Pack(Color::Black(), alpha * 0.7f);
                list_->AddText(font, size, ImVec2(at.x + shadow, at.y + shadow), dark, begin, end);
            }
            const ImU32 colour = Pack(piece.color, alpha);
            // Comes after the ring or shadow, so that it lies on top of it.
            list_->AddText(font, size, at, colour, begin, end);
            if (strike) {
                list_->AddText(font, size, ImVec2(at.x + 1.0f, at.y), colour, begin, end);
            }
        }
        y += lineHeight;
    }
    if (ink.x > ink.z) {
        // A text without a visible word reports an empty box at the rect's corner instead of the
        // inside-out one.
        return ImVec4(min.x, min.y, min.x, min.y);
    }
    return ink;
}

// Lists the last frame's widgets in paint order, leaving out those destroyed since. The pointers
// are good for as long as their widgets live, so do not keep them past the next handler.
std::vector<UiRenderer::DrawnWidget> UiRenderer::Drawn() const {
    std::vector<DrawnWidget> out;
    out.reserve(shown_.size());
    for (const Shown& shown : shown_) {
        if (shown.alive.expired()) {
            continue;
        }
        out.push_back({shown.widget, shown.min, shown.max, shown.inkMin, shown.inkMax,
                       shown.receivesPointer, shown.glyphSize});
    }
    return out;
}

}  // namespace engine::render
