/*
 * Encodes and decodes the basic values that messages are made of. The writer appends to a growing
 * byte buffer; the reader moves a cursor, at_, over bytes it does not own. Reads check the
 * remaining length through Need before touching the data, and the first failure sticks, so later
 * reads return nothing and a caller may test once at the end. Fixed-width integers are stored low
 * byte first, and strings are a 16-bit length followed by UTF-8 bytes.
 */
#include "engine/net/Wire.h"

namespace engine::net {

// Small values take fewer bytes: one up to 240, two up to 2287, three up to 67823, then four or
// five. The first byte tells the reader which form follows.
void NetworkWriter::WritePackedUInt32(std::uint32_t value) {
    if (value <= 240) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
    } else if (value <= 2287) {
        // Lead bytes 241 to 248 hold the upper part: 1000 - 240 = 760 = 2 * 256 + 248, written as
        // 243, 248.
        bytes_.push_back(static_cast<std::uint8_t>((value - 240) / 256 + 241));
        bytes_.push_back(static_cast<std::uint8_t>((value - 240) % 256));
    } else if (value <= 67823) {
        // The offset starts where the two-byte form ends, and the high byte goes first: 5000 -
        // 2288 = 2712 gives 249, 10, 152.
        bytes_.push_back(249);
        bytes_.push_back(static_cast<std::uint8_t>((value - 2288) / 256));
        bytes_.push_back(static_cast<std::uint8_t>((value - 2288) % 256));
    } else if (value <= 16777215) {
        // From here on there is no offset, and the low byte goes first: 100000 (0x0186A0) gives
        // 250, 0xA0, 0x86, 0x01.
        bytes_.push_back(250);
        for (int shift = 0; shift < 24; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    } else {
        bytes_.push_back(251);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
}

void NetworkWriter::WriteInt32(std::int32_t value) {
    // Shifting the unsigned bits gives two's complement on the wire: -2 is FE FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

void NetworkWriter::WriteUInt16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

bool NetworkWriter::WriteString(std::string_view text) {
    // Nothing is appended for an overlong text, but ok_ stays false, so the whole message is given
    // up even if the result here is ignored.
    if (text.size() >= kMaxStringBytes) {
        ok_ = false;
        return false;
    }
    WriteUInt16(static_cast<std::uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return true;
}

// Writes no length, so the reader has to know the count from elsewhere.
void NetworkWriter::WriteBytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void NetworkReader::Fail(std::string why) {
    // Later failures are usually consequences of the first, so only that one is recorded.
    if (!failed_) {
        failed_ = true;
        error_ = std::move(why);
    }
}

bool NetworkReader::Need(std::size_t count, const char* what) {
    if (failed_) {
        return false;
    }
    // Subtracting avoids the overflow that at_ + count could have. It cannot wrap, because at_
    // moves only over bytes already checked and so stays within the size.
    if (bytes_.size() - at_ < count) {
        Fail(std::string("truncated ") + what);
        return false;
    }
    return true;
}

std::optional<std::uint32_t> NetworkReader::ReadPackedUInt32() {
    if (!Need(1, "packed integer")) {
        return std::nullopt;
    }
    const std::uint8_t first = bytes_[at_];
    if (first <= 240) {
        ++at_;
        return first;
    }
    if (first <= 248) {
        if (!Need(2, "packed integer")) {
            return std::nullopt;
        }
        // Reverses the two-byte form: 243, 248 gives 240 + 256 * 2 + 248 = 1000.
        const std::uint32_t value = 240 + 256 * (first - 241u) + bytes_[at_ + 1];
        at_ += 2;
        return value;
    }
    if (first == 249) {
        if (!Need(3, "packed integer")) {
            return std::nullopt;
        }
        const std::uint32_t value = 2288 + 256u * bytes_[at_ + 1] + bytes_[at_ + 2];
        at_ += 3;
        return value;
    }
    // The writer produces no lead byte from 252 to 255, so those are an error, not a length.
    const std::size_t width = first == 250 ? 3 : first == 251 ? 4 : 0;
    if (width == 0) {
        Fail("packed integer with lead byte " + std::to_string(first));
        return std::nullopt;
    }
    // The lead byte is still unread, hence the extra one.
    if (!Need(1 + width, "packed integer")) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes_[at_ + 1 + i]) << (8 * i);
    }
    at_ += 1 + width;
    return value;
}

std::optional<std::int32_t> NetworkReader::ReadPackedInt32() {
    const auto bits = ReadPackedUInt32();
    if (!bits) {
        return std::nullopt;
    }
    // The bits are reinterpreted, not zigzag-decoded: -1 travels as 4294967295, so negative values
    // take the five-byte form.
    return static_cast<std::int32_t>(*bits);
}

std::optional<std::int32_t> NetworkReader::ReadInt32() {
    if (!Need(4, "int32")) {
        return std::nullopt;
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
    }
    at_ += 4;
    return static_cast<std::int32_t>(bits);
}

std::optional<std::uint16_t> NetworkReader::ReadUInt16() {
    if (!Need(2, "16-bit value")) {
        return std::nullopt;
    }
    const auto value = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return value;
}

std::optional<std::uint8_t> NetworkReader::ReadByte() {
    if (!Need(1, "byte")) {
        return std::nullopt;
    }
    return bytes_[at_++];
}

std::optional<bool> NetworkReader::ReadBool() {
    if (!Need(1, "bool")) {
        return std::nullopt;
    }
    const std::uint8_t byte = bytes_[at_];
    // Only 0 and 1 are accepted, so each bool has a single encoding.
    if (byte > 1) {
        Fail("bool byte " + std::to_string(byte));
        return std::nullopt;
    }
    ++at_;
    return byte == 1;
}

std::optional<std::string> NetworkReader::ReadString() {
    const auto count = ReadUInt16();
    if (!count) {
        return std::nullopt;
    }
    // Checked before Need, so an overlong length is reported as such even when the data is also
    // short. The limit itself is excluded, as in WriteString.
    if (*count >= kMaxStringBytes) {
        Fail("string of " + std::to_string(*count) + " bytes");
        return std::nullopt;
    }
    if (!Need(*count, "string")) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), *count);
    if (!IsValidUtf8(text)) {
        Fail("string that is not UTF-8");
        return std::nullopt;
    }
    at_ += *count;
    return text;
}

// Returns a view into the reader's input, not a copy, so it is valid only while that buffer lives.
std::optional<std::span<const std::uint8_t>> NetworkReader::ReadBytes(std::size_t count) {
    if (!Need(count, "bytes")) {
        return std::nullopt;
    }
    const auto bytes = bytes_.subspan(at_, count);
    at_ += count;
    return bytes;
}

// Walks the text one code point at a time. Empty text and embedded zero bytes are valid.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The lead byte and its extra bytes must all fit, which takes extra + 1 bytes from i.
        if (text.size() - i <= extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC builds 0x2, 0x82, then 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by the number of extra bytes: C0 80 decodes to 0, below the 0x80 a
        // two-byte form must reach, and is refused.
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace engine::net
