/*
 * Builds wire bytes for relay tests and turns received frames back into typed messages. Tests use
 * the encoders for well-formed frames, write a header by hand where the claimed length must differ
 * from the body sent, and decode replies with a helper that reports a mismatch as a test failure.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/Protocol.h"

namespace relaytest {

using Bytes = std::vector<std::uint8_t>;
namespace net = engine::net;

// A frame with any kind and body, checked or not.
inline Bytes RawFrame(std::uint16_t kind, const Bytes& body) {
    return net::EncodeFrame(kind, body);
}

// A header that claims `length` body bytes, followed by `body`.
inline Bytes HeaderClaiming(std::uint16_t kind, std::size_t length, const Bytes& body = {}) {
    // Both header fields go low byte first: a length of 16385 (0x4001) becomes 01 40. Nothing ties
    // `length` to the size of `body`.
    Bytes bytes = {static_cast<std::uint8_t>(length & 0xFF),
                   static_cast<std::uint8_t>((length >> 8) & 0xFF),
                   static_cast<std::uint8_t>(kind & 0xFF), static_cast<std::uint8_t>(kind >> 8)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

inline Bytes CallFrame(std::uint16_t kind, std::uint32_t callId, std::uint32_t networkId,
                       Bytes payload = {}) {
    return net::EncodeFrame(kind, net::EncodeCallBody({callId, networkId, std::move(payload)}));
}

template <typename Message>
std::optional<Message> As(const net::Frame& frame) {
    // ADD_FAILURE does not stop the test, so callers still have to handle an empty result.
    if (frame.kind != static_cast<std::uint16_t>(Message::kKind)) {
        ADD_FAILURE() << "expected kind " << static_cast<int>(Message::kKind) << ", got "
                      << frame.kind;
        return std::nullopt;
    }
    std::string error;
    auto message = net::DecodeMessage<Message>(frame.body, &error);
    if (!message) {
        ADD_FAILURE() << "kind " << frame.kind << " does not decode: " << error;
    }
    return message;
}

}  // namespace relaytest
