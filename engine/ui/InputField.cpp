/*
 * Filters UTF-8 input down to what the content type and character limit permit, and runs the focus
 * and editing steps of a one-line text box. New text is built in a separate string by Append,
 * either from nothing (Filter) or on top of the current text (Type). Store then swaps it in and
 * raises the change event only if it differs. Typing and Backspace work only between Focus and
 * EndEdit, while setters may change the text at any time.
 */
#include "engine/ui/InputField.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace engine {

namespace {

// Byte length of the UTF-8 sequence starting at text[i] and its code point;
// 0 for a malformed sequence, which callers skip a byte at a time.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The sequence length indexes the smallest value that needs that many bytes, so C0 80 (value
    // 0, below 0x80) is refused.
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    out = value;
    return length;
}

bool IsAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

bool IsAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Every byte but a continuation byte starts a character.
        count += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace

void InputField::Append(std::string& out, std::string_view utf8) const {
    // Characters already in out use up the limit, so typing into a full field adds nothing.
    std::size_t count = CountCharacters(out);
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (characterLimit_ > 0 && count >= static_cast<std::size_t>(characterLimit_)) {
            return;
        }
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(utf8, i, c);
        if (length == 0) {
            ++i;
            continue;
        }
        bool accepted = false;
        switch (contentType_) {
            case ContentType::Standard:
                // Control characters (newline, tab, delete) have no place in one line.
                accepted = c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
                break;
            case ContentType::IntegerNumber:
                // The minus test looks at what has been kept, not at the input position: "a-5"
                // becomes "-5", while "5-3" becomes "53".
                accepted = IsAsciiDigit(c) || (c == U'-' && out.empty());
                break;
            case ContentType::Alphanumeric:
                accepted = IsAsciiDigit(c) || IsAsciiLetter(c);
                break;
        }
        if (accepted) {
            out.append(utf8.substr(i, length));
            ++count;
        }
        i += length;
    }
}

void InputField::Store(std::string next) {
    if (next == text_) {
        return;
    }
    // The text is replaced before the event, so a handler calling GetText sees the new value.
    text_ = std::move(next);
    onValueChanged_.Raise(text_);
}

void InputField::SetText(std::string_view text) {
    Store(Filter(text));
}

std::size_t InputField::Length() const {
    return CountCharacters(text_);
}

void InputField::SetCharacterLimit(int characterLimit) {
    if (characterLimit < 0) {
        throw std::invalid_argument("InputField characterLimit must not be negative");
    }
    characterLimit_ = characterLimit;
    Store(Filter(text_));
}

void InputField::SetContentType(ContentType contentType) {
    // Set first because Filter reads it. Characters dropped here do not return when the type is
    // switched back.
    contentType_ = contentType;
    Store(Filter(text_));
}

void InputField::SetFontSize(int fontSize) {
    if (fontSize < 1) {
        throw std::invalid_argument("InputField fontSize must be at least 1");
    }
    fontSize_ = fontSize;
}

bool InputField::Focus() {
    if (!CanInteract()) {
        return false;
    }
    if (!focused_) {
        focused_ = true;
        onSelect_.Raise();
    }
    return true;
}

void InputField::EndEdit() {
    if (!focused_) {
        return;
    }
    // Cleared before the event, so a handler that calls EndEdit or Submit stops at the check above
    // instead of raising it again.
    focused_ = false;
    // A copy: a handler may set the text while it reads this.
    const std::string text = text_;
    onEndEdit_.Raise(text);
}

bool InputField::Type(std::string_view utf8) {
    if (!focused_ || !CanInteract()) {
        return false;
    }
    std::string next = text_;
    Append(next, utf8);
    // Append only adds at the end, so equality means every character was refused.
    if (next == text_) {
        return false;
    }
    Store(std::move(next));
    return true;
}

bool InputField::Backspace() {
    if (!focused_ || !CanInteract() || text_.empty()) {
        return false;
    }
    std::string next = text_;
    // Strips continuation bytes, then the lead byte below: for C3 A9, A9 goes here and C3 after
    // the loop. A combining accent is its own character and goes alone.
    while (!next.empty() && (static_cast<std::uint8_t>(next.back()) & 0xC0) == 0x80) {
        next.pop_back();
    }
    if (!next.empty()) {
        next.pop_back();
    }
    Store(std::move(next));
    return true;
}

}  // namespace engine
