/*
 * Joins two link ends through a shared pipe that has one queue and one closed flag for each side.
 * Send appends to the sender's queue, the other end's Poll moves those bytes into its received_,
 * and Receive hands them out. An end is open from the start, and once closed or failed it never
 * becomes usable again.
 */
#include "engine/net/LoopbackLink.h"

namespace engine::net {

// What each side has sent and the other has not polled yet.
struct LoopbackLink::Pipe {
    // Indexed by the sending side, so a side writes to [side_] and reads from [1 - side_].
    std::vector<std::uint8_t> inFlight[2];
    bool closed[2] = {false, false};
    std::size_t maxQueuedBytes = kDefaultMaxQueuedBytes;
};

std::pair<std::unique_ptr<LoopbackLink>, std::unique_ptr<LoopbackLink>> LoopbackLink::Pair(
    std::string addressOfFirst, std::string addressOfSecond, std::size_t maxQueuedBytes) {
    auto pipe = std::make_shared<Pipe>();
    pipe->maxQueuedBytes = maxQueuedBytes;
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<LoopbackLink> first(new LoopbackLink(pipe, 0, std::move(addressOfFirst)));
    std::unique_ptr<LoopbackLink> second(new LoopbackLink(pipe, 1, std::move(addressOfSecond)));
    return {std::move(first), std::move(second)};
}

LoopbackLink::LoopbackLink(std::shared_ptr<Pipe> pipe, int side, std::string address)
    : pipe_(std::move(pipe)), side_(side), address_(std::move(address)) {}

LoopbackLink::~LoopbackLink() {
    // The other end shares ownership of the pipe, so it can still read this flag after this end is
    // gone.
    pipe_->closed[side_] = true;
}

void LoopbackLink::Poll() {
    if (!Usable()) {
        return;
    }
    // Bytes sent by the other side before it closed still arrive.
    std::vector<std::uint8_t>& incoming = pipe_->inFlight[1 - side_];
    received_.insert(received_.end(), incoming.begin(), incoming.end());
    incoming.clear();
    if (pipe_->closed[1 - side_]) {
        // Set after the bytes were moved, so a last Receive still returns them.
        state_ = State::Closed;
        reason_ = "the other end closed the connection";
    }
}

bool LoopbackLink::Send(std::span<const std::uint8_t> bytes) {
    if (!Usable()) {
        return false;
    }
    std::vector<std::uint8_t>& outgoing = pipe_->inFlight[side_];
    // An exact fit passes: with a limit of 10 and 6 bytes queued, 4 more are taken and 5 fail the
    // link.
    if (outgoing.size() + bytes.size() > pipe_->maxQueuedBytes) {
        Fail("send queue full (" + std::to_string(pipe_->maxQueuedBytes) + " bytes)");
        return false;
    }
    outgoing.insert(outgoing.end(), bytes.begin(), bytes.end());
    return true;
}

std::vector<std::uint8_t> LoopbackLink::Receive() {
    return std::exchange(received_, {});
}

void LoopbackLink::Close() {
    if (!Usable()) {
        return;
    }
    pipe_->closed[side_] = true;
    state_ = State::Closed;
    reason_ = "closed here";
}

void LoopbackLink::Fail(std::string reason) {
    pipe_->closed[side_] = true;
    state_ = State::Failed;
    reason_ = std::move(reason);
}

}  // namespace engine::net
