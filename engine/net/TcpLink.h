#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/net/Link.h"

namespace engine::net {

// A TCP connection to a relay. Nothing runs on its own: every step (connect,
// read, write, time-out) happens inside Poll on the caller's thread, so bytes
// are seen at tick boundaries only.
class TcpLink final : public Link {
  public:
    struct Options {
        double connectTimeoutSeconds = 5.0;
        // Bytes waiting to be sent; more fails the link rather than growing.
        std::size_t maxQueuedBytes = std::size_t{1} << 20;
        // Received bytes not taken yet; reading pauses above this.
        std::size_t maxReceivedBytes = std::size_t{256} << 10;
    };

    TcpLink(std::string host, std::uint16_t port, Options options);
    TcpLink(std::string host, std::uint16_t port) : TcpLink(std::move(host), port, Options{}) {}
    ~TcpLink() override;
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    void Poll() override;
    bool Send(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> Receive() override;
    void Close() override;
    State GetState() const override;
    const std::string& Reason() const override;
    const std::string& Address() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine::net
