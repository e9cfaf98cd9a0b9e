#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/math/MathUtil.h"

namespace engine {

// Linear RGBA, nominally in [0, 1].
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}

    static constexpr Color White() { return {1.0f, 1.0f, 1.0f}; }
    static constexpr Color Black() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Color Clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr Color Red() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr Color Green() { return {0.0f, 1.0f, 0.0f}; }
    static constexpr Color Blue() { return {0.0f, 0.0f, 1.0f}; }
    static constexpr Color Yellow() { return {1.0f, 1.0f, 0.0f}; }
    static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f}; }

    // Exact comparison.
    friend constexpr bool operator==(const Color& x, const Color& y) = default;

    constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }

    // Per channel, alpha included; t clamped to [0, 1].
    static constexpr Color Lerp(Color from, Color to, float t) {
        t = Clamp01(t);
        return {LerpUnclamped(from.r, to.r, t), LerpUnclamped(from.g, to.g, t),
                LerpUnclamped(from.b, to.b, t), LerpUnclamped(from.a, to.a, t)};
    }

    // "#RRGGBB" (opaque) or "#RRGGBBAA", hex digits in either case. Anything
    // else, including a missing '#', signs or spaces, gives nullopt.
    static std::optional<Color> FromHex(std::string_view text) {
        if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
            return std::nullopt;
        }
        float channels[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
            const int hi = HexDigit(text[i * 2 + 1]);
            const int lo = HexDigit(text[i * 2 + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        return Color{channels[0], channels[1], channels[2], channels[3]};
    }

    // Always "#RRGGBBAA" in upper case; channels are clamped to [0, 1] (NaN reads
    // as 0) and rounded to the nearest byte, so FromHex(ToHex(c)) is exact for
    // byte colours.
    std::string ToHex() const {
        constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out = "#";
        for (float c : {r, g, b, a}) {
            // Written so NaN fails the first test and cannot index out of range.
            const float v = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
            const int byte = static_cast<int>(std::lround(v * 255.0f));
            out += kDigits[byte / 16];
            out += kDigits[byte % 16];
        }
        return out;
    }

  private:
    static constexpr int HexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Color& c) {
    return os << "RGBA(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ')';
}

}  // namespace engine
