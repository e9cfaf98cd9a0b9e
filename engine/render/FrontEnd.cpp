#include "engine/render/FrontEnd.h"

#include <GL/glcorearb.h>

#include <exception>
#include <string_view>

#include "engine/core/Runtime.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/UiRenderer.h"

namespace engine::render {

namespace {
constexpr int kDefaultFrameRate = 60;
constexpr int kMinFrameRate = 10;
constexpr int kMaxFrameRate = 240;
}  // namespace

std::unique_ptr<FrontEnd> FrontEnd::Open(const FrontEndOptions& options, std::string* error) {
    std::unique_ptr<FrontEnd> front(new FrontEnd());
    front->window_ = Window::Open(options.window, error);
    if (!front->window_) {
        return nullptr;
    }
    try {
        front->scene_ = std::make_unique<SceneRenderer>();
        front->ui_ = std::make_unique<UiRenderer>(options.fontFile);
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
        return nullptr;
    }
    front->followSettings_ = options.followDisplaySettings;
    front->vsync_ = options.window.vsync;
    front->requestedVsync_ = options.window.vsync;
    FrontEnd* self = front.get();
    self->events_.pointerDown = [self](Vec3 p) {
        const Widget* under = self->ui_->WidgetUnder(p);
        if (!self->ui_->PointerDown(p) && self->onTap) {
            self->onTap(p);
        }
        if (self->onPointerDown) {
            self->onPointerDown(p, under);
        }
    };
    self->events_.pointerUp = [self](Vec3 p) {
        self->ui_->PointerUp(p);
        if (self->onPointerUp) {
            self->onPointerUp(p);
        }
    };
    self->events_.pointerMove = [self](Vec3 p) {
        self->ui_->PointerMove(p);
        self->scene_->SetPointer(p);
        if (self->onPointerMove) {
            self->onPointerMove(p, self->ui_->PointerOverUi(p));
        }
    };
    self->events_.pointerLeave = [self] {
        // Else the cell last under the pointer keeps its emphasis.
        self->scene_->SetPointer(std::nullopt);
        if (self->onPointerLeave) {
            self->onPointerLeave();
        }
    };
    self->events_.background = [self](bool background) {
        if (self->onBackground) {
            self->onBackground(background);
        }
    };
    self->events_.key = [self](HotKey key) {
        // While a text field is being edited keys are text: Escape ends the
        // edit and the shortcuts wait.
        if (self->ui_->EditingText()) {
            if (key == HotKey::Escape) {
                self->ui_->EndTextEdit();
            }
            return;
        }
        if (self->onKey) {
            self->onKey(key);
        }
    };
    self->events_.textInput = [self](std::string_view utf8) { self->ui_->TextInput(utf8); };
    self->events_.editKey = [self](EditKey key) { self->ui_->EditKeyPressed(key); };
    self->events_.wheel = [self](Vec3 p, float notches) { self->ui_->Wheel(p, notches); };
    return front;
}

FrontEnd::~FrontEnd() {
    // GL objects go before the context that owns them.
    ui_.reset();
    scene_.reset();
    window_.reset();
}

bool FrontEnd::PumpEvents(Runtime& runtime) {
    const bool open = window_->PumpEvents(events_);
    ui_->RefreshHover();
    if (window_->Width() != runtime.ScreenWidth() || window_->Height() != runtime.ScreenHeight()) {
        runtime.SetScreenSize(window_->Width(), window_->Height());
    }
    return open;
}

void FrontEnd::Render(Runtime& runtime, double deltaSeconds) {
    if (window_->Width() != runtime.ScreenWidth() || window_->Height() != runtime.ScreenHeight()) {
        runtime.SetScreenSize(window_->Width(), window_->Height());
    }
    if (followSettings_) {
        Apply(DisplaySettings::Of(runtime));
    }
    runtime.NotifyBeforeRender();
    scene_->Render(runtime, window_->Width(), window_->Height());
    // A software rasteriser starts on the scene only once it is flushed:
    // it can then draw the board while the UI is worked out.
    glFlush();
    ui_->Render(runtime, window_->Width(), window_->Height(), deltaSeconds);
    runtime.NotifyAfterRender();
}

void FrontEnd::Apply(const DisplaySettings& settings) {
    // The settings come from a stored preference: anything odd falls back
    // to the full rate and the full look.
    targetFrameRate_ =
        settings.targetFrameRate >= kMinFrameRate && settings.targetFrameRate <= kMaxFrameRate
            ? settings.targetFrameRate
            : kDefaultFrameRate;
    qualityLevel_ = settings.qualityLevel >= 1 ? 1 : 0;
    scene_->SetQualityLevel(qualityLevel_);
    // Clamped by the canvas mapping.
    ui_->SetUiScale(settings.uiScale);
    // A driver that refuses is asked again only when the setting changes.
    if (settings.vSync != requestedVsync_) {
        requestedVsync_ = settings.vSync;
        if (window_->SetVsync(settings.vSync)) {
            vsync_ = settings.vSync;
        }
    }
}

Pixels FrontEnd::Capture() const {
    return ReadFramebuffer(window_->Width(), window_->Height());
}

void FrontEnd::Finish() {
    glFinish();
}

void FrontEnd::Present() {
    window_->SwapBuffers();
}

bool FrontEnd::UiAt(Vec3 screenPoint) const {
    return ui_->PointerOverUi(screenPoint);
}

bool FrontEnd::PointerOverUi() const {
    return ui_->PointerOverUi();
}

}  // namespace engine::render
