#pragma once

#include <imgui.h>

#include <span>
#include <string_view>

namespace engine::render {

// Sprites are drawn, not loaded: each name the content and the match screens
// use has a vector glyph made of draw-list primitives, so the game needs no
// image files and every glyph stays sharp at any window size.
//
// Glyphs keep their own colours, multiplied by the tint (the widget's colour
// and alpha), and are fitted into the largest square centred in the rect.
// The interface pieces "panel", "frame" and "border" stretch to the whole rect
// instead and take the tint as their colour.
//
// Answers false and draws nothing for an empty or unknown name; the caller
// draws its plain rect then.
bool DrawIcon(ImDrawList& list, std::string_view sprite, ImVec2 min, ImVec2 max, ImU32 tint);

bool HasIcon(std::string_view sprite);
// Every name DrawIcon knows, in no particular order.
std::span<const std::string_view> IconNames();

}  // namespace engine::render
