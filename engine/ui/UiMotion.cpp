/*
 * Turns an animator's state name and time into a pose, and applies such poses to a widget's rect.
 * PoseAt computes one pose from the table that Set fills and keeps nothing between calls, so the
 * same state and time give the same pose. PoseWidget climbs from the widget to the root and folds
 * in the pose of each enabled UiMotion that has an Animator beside it.
 */
#include "engine/ui/UiMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Widget.h"

namespace engine {

namespace {

// Expects t within 0 to 1, which it maps onto 0 to 1: 0.25 gives about 0.16, 0.5 gives 0.5.
float Ease(float t) {
    // Smooth start and stop, like the game's other UI tweens.
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

void UiMotion::Set(std::string state, Motion motion) {
    // Replacing in place keeps names unique, so the first match in Find is the only one.
    for (auto& [name, existing] : motions_) {
        if (name == state) {
            existing = motion;
            return;
        }
    }
    motions_.emplace_back(std::move(state), motion);
}

const UiMotion::Motion* UiMotion::Find(std::string_view state) const {
    for (const auto& [name, motion] : motions_) {
        if (name == state) {
            // Points into the vector; a later Set that adds a state may move the entries and leave
            // it dangling.
            return &motion;
        }
    }
    return nullptr;
}

UiMotion::Pose UiMotion::PoseAt(std::string_view state, float time) const {
    const Motion* motion = Find(state);
    Pose pose;
    if (motion == nullptr) {
        return pose;
    }
    const float seconds = motion->seconds > 0.0f ? motion->seconds : 0.0f;
    // A length of zero or less jumps straight to the end pose, and a time past the end holds it.
    const float raw = seconds > 0.0f ? std::clamp(time / seconds, 0.0f, 1.0f) : 1.0f;
    const float t = Ease(raw);
    switch (motion->kind) {
        case Kind::Rest:
            break;
        case Kind::SlideIn:
            pose.dx = motion->offsetX * (1.0f - t);
            pose.dy = motion->offsetY * (1.0f - t);
            break;
        case Kind::SlideOut:
            pose.dx = motion->offsetX * t;
            pose.dy = motion->offsetY * t;
            break;
        case Kind::FadeIn:
            pose.alpha = t;
            break;
        case Kind::FadeOut:
            pose.alpha = 1.0f - t;
            break;
        case Kind::Pop: {
            // Up to 1.15 at two thirds of the way, then settle at 1.
            const float peak = 2.0f / 3.0f;
            // Both halves meet at 1.15. A third of the way in, the scale is 1.15 * Ease(0.5) =
            // 0.575.
            pose.scale = raw < peak ? 1.15f * Ease(raw / peak)
                                    : 1.15f - 0.15f * Ease((raw - peak) / (1.0f - peak));
            break;
        }
        case Kind::Shake: {
            const float decay = 1.0f - raw;
            // Three full swings, shrinking linearly to nothing; raw rather than eased time keeps
            // them evenly spaced.
            pose.dx = motion->offsetX * decay * std::sin(raw * 6.0f * std::numbers::pi_v<float>);
            break;
        }
        case Kind::Pulse: {
            // Wraps the time itself, since raw stops at 1. With 2 seconds, time 5 gives phase 0.5,
            // the widest point: scale 1 + offsetX, so offsetX is a fraction here, not pixels.
            const float phase = seconds > 0.0f ? std::fmod(time, seconds) / seconds : 0.0f;
            pose.scale = 1.0f + motion->offsetX * 0.5f *
                                    (1.0f - std::cos(phase * 2.0f * std::numbers::pi_v<float>));
            break;
        }
        case Kind::Hidden:
            pose.dx = motion->offsetX;
            pose.dy = motion->offsetY;
            pose.alpha = 0.0f;
            break;
    }
    return pose;
}

PosedWidget PoseWidget(const Widget& widget) {
    const UiRect& r = widget.Rect();
    PosedWidget out{r.x, r.y, r.width, r.height, 1.0f, 1.0f};
    // Innermost motion first, so an outer scale also scales inner offsets.
    for (const SceneObject* object = &widget.Object(); object != nullptr;
         object = object->Parent()) {
        const UiMotion* motion = object->GetComponent<UiMotion>();
        const Animator* animator = object->GetComponent<Animator>();
        if (motion == nullptr || animator == nullptr || !motion->Enabled()) {
            continue;
        }
        const UiMotion::Pose pose =
            motion->PoseAt(animator->CurrentStateName(), animator->CurrentStateTime());
        float px = motion->PivotX();
        float py = motion->PivotY();
        if (!motion->HasPivot()) {
            // Fallback for an object without a widget: the centre as posed so far, inner motions
            // included.
            px = out.x + out.width * 0.5f;
            py = out.y + out.height * 0.5f;
            if (const Widget* own = object->GetComponent<Widget>()) {
                px = own->Rect().x + own->Rect().width * 0.5f;
                py = own->Rect().y + own->Rect().height * 0.5f;
            }
        }
        // Scales about the pivot, then shifts: x 100, width 50, pivot 125 and scale 2 give x 75
        // and width 100, still centred on 125. This pose's own offset is not scaled by its own
        // scale.
        out.x = px + (out.x - px) * pose.scale + pose.dx;
        out.y = py + (out.y - py) * pose.scale + pose.dy;
        out.width *= pose.scale;
        out.height *= pose.scale;
        out.scale *= pose.scale;
        out.alpha *= pose.alpha;
    }
    return out;
}

}  // namespace engine
