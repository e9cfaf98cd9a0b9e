#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::net {

// Strings of this many bytes or more are refused on both ends.
inline constexpr std::size_t kMaxStringBytes = 32768;

// Writes the match encodings: packed unsigned integers, int32, bool and
// length-prefixed UTF-8 strings. A refused write marks the writer failed, so a
// caller checks once after building a whole message.
class NetworkWriter {
  public:
    void WritePackedUInt32(std::uint32_t value);
    // The bit pattern of a signed value as a packed unsigned integer.
    void WritePackedInt32(std::int32_t value) {
        WritePackedUInt32(static_cast<std::uint32_t>(value));
    }
    void WriteInt32(std::int32_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteByte(std::uint8_t value) { bytes_.push_back(value); }
    void WriteBool(bool value) { bytes_.push_back(value ? 1 : 0); }
    // False (and the writer failed) for a string of kMaxStringBytes or more.
    bool WriteString(std::string_view text);
    void WriteBytes(std::span<const std::uint8_t> bytes);

    bool Ok() const { return ok_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
    bool ok_ = true;
};

// Reads what NetworkWriter writes. Every read checks the bytes left and the
// form of the value; the first bad read fails the reader and every later read
// answers nothing, so a caller may read a whole message and check once.
class NetworkReader {
  public:
    explicit NetworkReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> ReadPackedUInt32();
    std::optional<std::int32_t> ReadPackedInt32();
    std::optional<std::int32_t> ReadInt32();
    std::optional<std::uint16_t> ReadUInt16();
    std::optional<std::uint8_t> ReadByte();
    // Only the bytes 0 and 1 are booleans.
    std::optional<bool> ReadBool();
    // Refuses counts past the end, counts of kMaxStringBytes or more and
    // bytes that are not UTF-8.
    std::optional<std::string> ReadString();
    std::optional<std::span<const std::uint8_t>> ReadBytes(std::size_t count);

    std::size_t Remaining() const { return failed_ ? 0 : bytes_.size() - at_; }
    bool AtEnd() const { return Remaining() == 0; }
    bool Failed() const { return failed_; }
    // What the first failed read found wrong.
    const std::string& Error() const { return error_; }

  private:
    bool Need(std::size_t count, const char* what);
    void Fail(std::string why);

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
    std::string error_;
};

bool IsValidUtf8(std::string_view text);

}  // namespace engine::net
