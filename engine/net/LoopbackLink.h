#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/net/Link.h"

namespace engine::net {

// Two ends of an in-process pipe. Bytes sent on one end reach the other at its
// next poll after the send; closing one end shows at the other's next poll,
// after the bytes sent before it. Tests put a relay between two Runtimes this
// way without sockets.
class LoopbackLink final : public Link {
  public:
    static constexpr std::size_t kDefaultMaxQueuedBytes = std::size_t{1} << 20;

    static std::pair<std::unique_ptr<LoopbackLink>, std::unique_ptr<LoopbackLink>> Pair(
        std::string addressOfFirst = "loopback", std::string addressOfSecond = "loopback",
        std::size_t maxQueuedBytes = kDefaultMaxQueuedBytes);

    ~LoopbackLink() override;

    void Poll() override;
    bool Send(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> Receive() override;
    void Close() override;
    State GetState() const override { return state_; }
    const std::string& Reason() const override { return reason_; }
    const std::string& Address() const override { return address_; }

  private:
    struct Pipe;
    LoopbackLink(std::shared_ptr<Pipe> pipe, int side, std::string address);
    void Fail(std::string reason);

    std::shared_ptr<Pipe> pipe_;
    int side_;
    std::string address_;
    State state_ = State::Open;
    std::string reason_;
    std::vector<std::uint8_t> received_;
};

}  // namespace engine::net
