#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine::net {

// One byte pipe to a relay. Nothing happens between polls: the owner polls at
// the network phase of each tick, so what arrives is seen at tick boundaries
// only and in the order it was sent.
class Link {
  public:
    enum class State { Connecting, Open, Closed, Failed };

    virtual ~Link() = default;

    // Moves bytes in both directions and advances connecting and closing.
    virtual void Poll() = 0;
    // Queues bytes for sending. False (and the link failed) when the queue is
    // full; false when the link is already closed or failed.
    virtual bool Send(std::span<const std::uint8_t> bytes) = 0;
    // The bytes received since the last call, in order.
    virtual std::vector<std::uint8_t> Receive() = 0;
    // Ends the link from this side; what was not sent yet is dropped.
    virtual void Close() = 0;

    virtual State GetState() const = 0;
    // Why the link is closed or failed.
    virtual const std::string& Reason() const = 0;
    // Where the link goes, for log lines.
    virtual const std::string& Address() const = 0;

    bool Usable() const { return GetState() == State::Connecting || GetState() == State::Open; }
};

}  // namespace engine::net
