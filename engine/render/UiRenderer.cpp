#include "engine/render/UiRenderer.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace engine::render {

namespace {

// Fonts are rasterised once at this size and scaled per text.
constexpr float kFontPixels = 32.0f;

ImU32 Pack(Color c, float alpha) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(alpha, 0.0f, 1.0f)));
}

void CollectWidgets(const SceneObject& object, std::vector<Widget*>& out) {
    if (object.IsDestroyed() || !object.ActiveSelf()) {
        return;
    }
    for (Widget* widget : object.GetComponents<Widget>()) {
        out.push_back(widget);
    }
    for (const SceneObject* child : object.Children()) {
        CollectWidgets(*child, out);
    }
}

// One line of runs, placed by the text's alignment inside [x0, x1].
void DrawLine(ImDrawList& list, ImFont& font, float size, const std::vector<TextRun>& runs,
              float x0, float x1, float y, Text::Alignment alignment, float alpha) {
    float width = 0.0f;
    for (const TextRun& run : runs) {
        width += font.CalcTextSizeA(size, 1e9f, 0.0f, run.text.c_str()).x;
    }
    float x = x0;
    if (alignment == Text::Alignment::Center) {
        x = (x0 + x1 - width) * 0.5f;
    } else if (alignment == Text::Alignment::Right) {
        x = x1 - width;
    }
    for (const TextRun& run : runs) {
        const ImU32 colour = Pack(run.color, run.color.a * alpha);
        list.AddText(&font, size, ImVec2(x, y), colour, run.text.c_str());
        if (run.bold) {
            // No bold face is loaded; a one-pixel double strike stands in.
            list.AddText(&font, size, ImVec2(x + 1.0f, y), colour, run.text.c_str());
        }
        x += font.CalcTextSizeA(size, 1e9f, 0.0f, run.text.c_str()).x;
    }
}

void DrawText(ImDrawList& list, ImFont& font, const Text& text, ImVec2 min, ImVec2 max, float scale,
              float alpha) {
    const float size = static_cast<float>(text.FontSize()) * scale;
    // Split runs into lines at '\n'.
    std::vector<std::vector<TextRun>> lines(1);
    for (const TextRun& run : ParseRichText(text.GetText(), text.GetColor(), text.Bold())) {
        std::string_view rest = run.text;
        while (true) {
            const std::size_t nl = rest.find('\n');
            TextRun piece = run;
            piece.text = std::string(rest.substr(0, nl));
            if (!piece.text.empty()) {
                lines.back().push_back(std::move(piece));
            }
            if (nl == std::string_view::npos) {
                break;
            }
            lines.emplace_back();
            rest.remove_prefix(nl + 1);
        }
    }
    const float lineHeight = size * 1.15f;
    float y = (min.y + max.y - lineHeight * static_cast<float>(lines.size())) * 0.5f;
    for (const auto& line : lines) {
        DrawLine(list, font, size, line, min.x, max.x, y, text.GetAlignment(), alpha);
        y += lineHeight;
    }
}

}  // namespace

UiRenderer::UiRenderer(const std::string& fontFile) {
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    std::error_code ec;
    if (!fontFile.empty() && std::filesystem::is_regular_file(fontFile, ec)) {
        font_ = io.Fonts->AddFontFromFileTTF(fontFile.c_str(), kFontPixels);
    }
    if (font_ == nullptr) {
        font_ = io.Fonts->AddFontDefault();
    }
    ImGui_ImplOpenGL3_Init("#version 330 core");
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
}

UiRenderer::~UiRenderer() {
    ImGui::SetCurrentContext(context_);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
}

void UiRenderer::ToCanvas(Vec3 screenPoint, float& x, float& y) const {
    x = screenPoint.x / static_cast<float>(width_) * kReferenceCanvasWidth;
    y = (static_cast<float>(height_) - screenPoint.y) / static_cast<float>(height_) *
        kReferenceCanvasHeight;
}

Button* UiRenderer::ButtonAt(Vec3 screenPoint) const {
    float x = 0.0f;
    float y = 0.0f;
    ToCanvas(screenPoint, x, y);
    // Last drawn is on top.
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
        const UiRect& r = it->widget->Rect();
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height &&
            it->widget->ReceivesPointer()) {
            if (it->button != nullptr) {
                return it->button;
            }
            // A widget over a button shields it unless it is the button's child.
        }
    }
    return nullptr;
}

bool UiRenderer::PointerOverUi(Vec3 screenPoint) const {
    float x = 0.0f;
    float y = 0.0f;
    ToCanvas(screenPoint, x, y);
    for (const Shown& shown : shown_) {
        const UiRect& r = shown.widget->Rect();
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height &&
            shown.widget->ReceivesPointer()) {
            return true;
        }
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    const bool imguiWants = ImGui::GetIO().WantCaptureMouse;
    ImGui::SetCurrentContext(previous);
    return imguiWants;
}

bool UiRenderer::PointerDown(Vec3 screenPoint) {
    pointer_ = screenPoint;
    pointerDown_ = true;
    pressed_ = ButtonAt(screenPoint);
    return PointerOverUi(screenPoint);
}

void UiRenderer::PointerUp(Vec3 screenPoint) {
    pointer_ = screenPoint;
    pointerDown_ = false;
    Button* pressed = pressed_;
    pressed_ = nullptr;
    if (pressed != nullptr && ButtonAt(screenPoint) == pressed) {
        pressed->Click();
    }
}

void UiRenderer::PointerMove(Vec3 screenPoint) {
    pointer_ = screenPoint;
}

void UiRenderer::Render(const Runtime& runtime, int width, int height, double deltaSeconds) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    std::vector<Widget*> widgets;
    for (const SceneObject* root : runtime.RootObjects()) {
        CollectWidgets(*root, widgets);
    }
    shown_.clear();
    // A press stays on its button only while that button is still listed.
    bool pressedListed = false;
    for (Widget* widget : widgets) {
        // A widget nobody laid out has an empty rect; drawn, it would pile up
        // at the canvas corner.
        if (!widget->Visible() || widget->Rect().width <= 0.0f || widget->Rect().height <= 0.0f) {
            continue;
        }
        auto* button = dynamic_cast<Button*>(widget);
        pressedListed = pressedListed || (button != nullptr && button == pressed_);
        shown_.push_back({widget, button});
    }
    if (!pressedListed) {
        pressed_ = nullptr;
    }

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    io.DeltaTime = deltaSeconds > 0.0 ? static_cast<float>(deltaSeconds) : 1.0f / 60.0f;
    io.MousePos = ImVec2(pointer_.x, static_cast<float>(height_) - pointer_.y);
    io.MouseDown[0] = pointerDown_;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();

    const float sx = static_cast<float>(width_) / kReferenceCanvasWidth;
    const float sy = static_cast<float>(height_) / kReferenceCanvasHeight;
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    for (const Shown& shown : shown_) {
        const Widget& w = *shown.widget;
        const UiRect& r = w.Rect();
        const ImVec2 min(r.x * sx, r.y * sy);
        const ImVec2 max((r.x + r.width) * sx, (r.y + r.height) * sy);
        const float alpha = w.EffectiveAlpha();
        if (const auto* text = dynamic_cast<const Text*>(&w)) {
            // Colour alpha is already in EffectiveAlpha; runs carry their own.
            const float groups = w.GetColor().a > 0.0f ? alpha / w.GetColor().a : 0.0f;
            DrawText(list, *font_, *text, min, max, sy, groups);
        } else if (const auto* image = dynamic_cast<const Image*>(&w)) {
            const ImVec2 filled(min.x + (max.x - min.x) * image->FillAmount(), max.y);
            list.AddRectFilled(min, filled, Pack(w.GetColor(), alpha));
        } else if (shown.button != nullptr) {
            const bool hot = shown.button == pressed_ ||
                             (ButtonAt(pointer_) == shown.button && shown.button->CanClick());
            const Color c = hot ? Color::Lerp(w.GetColor(), Color::White(), 0.2f) : w.GetColor();
            list.AddRectFilled(min, max, Pack(c, alpha), 6.0f * sy);
        }
    }

    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (previous != nullptr && previous != context_) {
        ImGui::SetCurrentContext(previous);
    }
}

}  // namespace engine::render
