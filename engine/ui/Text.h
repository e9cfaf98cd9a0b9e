#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math/Color.h"
#include "engine/ui/Widget.h"

namespace engine {

// A label. The string keeps its rich-text tags as written; the renderer turns
// them into runs with ParseRichText.
class Text : public Widget {
  public:
    enum class Alignment { Left, Center, Right };

    explicit Text(std::string text = {}) : text_(std::move(text)) {}

    // Get-prefixed because a member cannot share the class's name.
    const std::string& GetText() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    int FontSize() const { return fontSize_; }
    // Below 1 throws std::invalid_argument naming "fontSize".
    void SetFontSize(int fontSize) {
        if (fontSize < 1) {
            throw std::invalid_argument("Text fontSize must be at least 1");
        }
        fontSize_ = fontSize;
    }

    Alignment GetAlignment() const { return alignment_; }
    void SetAlignment(Alignment alignment) { alignment_ = alignment; }
    bool Bold() const { return bold_; }
    void SetBold(bool bold) { bold_ = bold; }

    // A ring of outlineWidth canvas pixels around every glyph, in place of the
    // drop shadow; a width of 0 (the default) draws none. A negative or
    // non-finite width throws std::invalid_argument naming "outlineWidth".
    Color OutlineColor() const { return outlineColor_; }
    float OutlineWidth() const { return outlineWidth_; }
    void SetOutline(Color color, float outlineWidth) {
        if (!(outlineWidth >= 0.0f) || outlineWidth > kMaxOutlineWidth) {
            throw std::invalid_argument("Text outlineWidth must be from 0 to 8");
        }
        outlineColor_ = color;
        outlineWidth_ = outlineWidth;
    }
    // Wider rings no longer read as an outline and cost a pass each.
    static constexpr float kMaxOutlineWidth = 8.0f;  // matches the message above

  private:
    std::string text_;
    int fontSize_ = 24;
    Alignment alignment_ = Alignment::Left;
    bool bold_ = false;
    Color outlineColor_ = Color::Black();
    float outlineWidth_ = 0.0f;
};

// A stretch of text drawn in one style.
struct TextRun {
    std::string text;
    Color color;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const TextRun& run) {
    return os << '"' << run.text << "\" " << run.color.ToHex() << (run.bold ? " bold" : "")
              << (run.italic ? " italic" : "");
}

namespace richtext_detail {

struct NamedColor {
    std::string_view name;
    Color color;
};

constexpr Color Rgb(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f};
}

// The usual web values, so "green" matches what artists expect from a hex picker.
inline constexpr std::array<NamedColor, 12> kNamedColors{{
    {"red", Rgb(0xFF, 0x00, 0x00)},
    {"green", Rgb(0x00, 0x80, 0x00)},
    {"blue", Rgb(0x00, 0x00, 0xFF)},
    {"yellow", Rgb(0xFF, 0xFF, 0x00)},
    {"white", Rgb(0xFF, 0xFF, 0xFF)},
    {"black", Rgb(0x00, 0x00, 0x00)},
    {"orange", Rgb(0xFF, 0xA5, 0x00)},
    {"grey", Rgb(0x80, 0x80, 0x80)},
    {"gray", Rgb(0x80, 0x80, 0x80)},
    {"cyan", Rgb(0x00, 0xFF, 0xFF)},
    {"magenta", Rgb(0xFF, 0x00, 0xFF)},
    {"purple", Rgb(0x80, 0x00, 0x80)},
}};

constexpr char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

inline std::optional<Color> ColorValue(std::string_view v) {
    v = Unquote(v);
    if (!v.empty() && v.front() == '#') {
        return Color::FromHex(v);
    }
    for (const NamedColor& named : kNamedColors) {
        if (EqualsIgnoreCase(v, named.name)) {
            return named.color;
        }
    }
    return std::nullopt;
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "30", "+4", "-2", "1.5", "120%", "30px", "2em".
constexpr bool IsSizeValue(std::string_view v) {
    v = Unquote(v);
    for (std::string_view unit :
         {std::string_view("%"), std::string_view("px"), std::string_view("em")}) {
        if (v.size() > unit.size() && EqualsIgnoreCase(v.substr(v.size() - unit.size()), unit)) {
            v.remove_suffix(unit.size());
            break;
        }
    }
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        v.remove_prefix(1);
    }
    std::size_t digits = 0;
    bool dot = false;
    for (char c : v) {
        if (IsDigit(c)) {
            ++digits;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

}  // namespace richtext_detail

// Splits text into styled runs. Understood tags: <color=#RRGGBB>, <color=#RRGGBBAA>,
// <color=name> (closing restores the outer colour), <b>, <i>, <size=..> (dropped:
// size is the Text's business). Tag names and colour names ignore case. Anything
// that is not a well-formed tag, including a closing tag with nothing open, stays
// as literal text, so no character of the input is ever lost. Adjacent runs of the
// same style are merged; empty runs are left out.
inline std::vector<TextRun> ParseRichText(std::string_view text, Color base,
                                          bool baseBold = false) {
    using namespace richtext_detail;
    std::vector<TextRun> runs;
    std::vector<Color> colors{base};
    int boldDepth = 0;
    int italicDepth = 0;
    int sizeDepth = 0;
    std::string pending;

    const auto flush = [&] {
        if (pending.empty()) {
            return;
        }
        TextRun run{std::move(pending), colors.back(), baseBold || boldDepth > 0, italicDepth > 0};
        pending.clear();
        if (!runs.empty() && runs.back().color == run.color && runs.back().bold == run.bold &&
            runs.back().italic == run.italic) {
            runs.back().text += run.text;
        } else {
            runs.push_back(std::move(run));
        }
    };

    // Applies a tag's content (between the angle brackets); false when it is
    // not a tag, in which case nothing changed.
    const auto apply = [&](std::string_view tag) {
        const auto closes = [&](int& depth) {
            if (depth == 0) {
                return false;
            }
            flush();
            --depth;
            return true;
        };
        const auto opens = [&](int& depth) {
            flush();
            ++depth;
            return true;
        };
        if (EqualsIgnoreCase(tag, "b")) {
            return opens(boldDepth);
        }
        if (EqualsIgnoreCase(tag, "/b")) {
            return closes(boldDepth);
        }
        if (EqualsIgnoreCase(tag, "i")) {
            return opens(italicDepth);
        }
        if (EqualsIgnoreCase(tag, "/i")) {
            return closes(italicDepth);
        }
        if (EqualsIgnoreCase(tag, "/size")) {
            return closes(sizeDepth);
        }
        if (EqualsIgnoreCase(tag, "/color")) {
            if (colors.size() == 1) {
                return false;
            }
            flush();
            colors.pop_back();
            return true;
        }
        const std::size_t eq = tag.find('=');
        if (eq == std::string_view::npos) {
            return false;
        }
        const std::string_view name = tag.substr(0, eq);
        const std::string_view value = tag.substr(eq + 1);
        if (EqualsIgnoreCase(name, "color")) {
            const std::optional<Color> color = ColorValue(value);
            if (!color) {
                return false;
            }
            flush();
            colors.push_back(*color);
            return true;
        }
        if (EqualsIgnoreCase(name, "size") && IsSizeValue(value)) {
            return opens(sizeDepth);
        }
        return false;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            // Stopping at the next '<' as well keeps the scan linear on text
            // full of stray brackets; a tag never contains one.
            const std::size_t end = text.find_first_of("<>", i + 1);
            if (end != std::string_view::npos && text[end] == '>' &&
                apply(text.substr(i + 1, end - i - 1))) {
                i = end + 1;
                continue;
            }
        }
        pending += text[i];
        ++i;
    }
    flush();
    return runs;
}

// The text as shown on screen, tags removed; malformed tags stay, as in
// ParseRichText.
inline std::string StripRichText(std::string_view text) {
    std::string out;
    for (TextRun& run : ParseRichText(text, Color::White())) {
        out += run.text;
    }
    return out;
}

}  // namespace engine
