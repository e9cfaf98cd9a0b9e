/*
 * Runs one TCP connection as a chain of asio handlers that advance when Poll is called. The
 * constructor starts a timer and a lookup or connect; Connected then opens the link and starts
 * reading and writing. Send appends to a queue that StartWrite drains one buffer at a time, and
 * incoming bytes gather until Receive takes them. Every ending goes through End, which sets the
 * final state first, so handlers still pending see it and do nothing.
 */
#include "engine/net/TcpLink.h"

#include <array>
#include <chrono>
#include <cmath>
#include <deque>

#include <asio.hpp>

namespace engine::net {

using asio::ip::tcp;

// Handlers capture a plain this and share these members without locks, since they run inside Poll
// on the caller's thread.
struct TcpLink::Impl {
    // Declared first so that it goes last: pending handlers are dropped, not
    // run, when it is destroyed.
    asio::io_context io;
    tcp::socket socket{io};
    tcp::resolver resolver{io};
    asio::steady_timer connectTimer{io};

    std::string host;
    std::uint16_t port = 0;
    std::string address;
    Options options;
    State state = State::Connecting;
    std::string reason;

    // The front buffer must stay in place while a write is using it; push_back on a deque does not
    // move existing elements.
    std::deque<std::vector<std::uint8_t>> queue;
    // Total size of the buffers in queue, including the one being written, which counts in full
    // until its write completes.
    std::size_t queuedBytes = 0;
    // At most one write and one read are outstanding; overlapping writes could mix their bytes in
    // the stream.
    bool writing = false;
    bool reading = false;
    std::array<std::uint8_t, 16384> readBuffer{};
    std::vector<std::uint8_t> received;

    void Start() {
        // NaN, infinity, zero and negative values fall back to the default of 5 seconds; the first
        // two have no meaning as clock ticks.
        if (!std::isfinite(options.connectTimeoutSeconds) || options.connectTimeoutSeconds <= 0.0) {
            options.connectTimeoutSeconds = Options{}.connectTimeoutSeconds;
        }
        const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options.connectTimeoutSeconds));
        // One deadline covers both the name lookup and the connect.
        connectTimer.expires_after(timeout);
        connectTimer.async_wait([this](const asio::error_code& ec) {
            // Cancelling cannot recall a handler that is already queued with success, so the state
            // is checked as well.
            if (!ec && state == State::Connecting) {
                Fail("could not connect to " + address + " within " +
                     std::to_string(options.connectTimeoutSeconds) + " s");
            }
        });
        asio::error_code ec;
        // An error here only means that host is a name and not a numeric address, so it goes to
        // the resolver below.
        const asio::ip::address numeric = asio::ip::make_address(host, ec);
        if (!ec) {
            socket.async_connect(tcp::endpoint(numeric, port),
                                 [this](const asio::error_code& error) { Connected(error); });
            return;
        }
        resolver.async_resolve(
            host, std::to_string(port),
            [this](const asio::error_code& error, const tcp::resolver::results_type& results) {
                // The link may have timed out or been closed during the lookup; connecting now
                // would reopen the socket End closed.
                if (state != State::Connecting) {
                    return;
                }
                if (error) {
                    Fail("could not find " + host + ": " + error.message());
                    return;
                }
                // Tries the resolved endpoints in turn until one accepts.
                asio::async_connect(socket, results,
                                    [this](const asio::error_code& connectError,
                                           const tcp::endpoint&) { Connected(connectError); });
            });
    }

    void Connected(const asio::error_code& error) {
        if (state != State::Connecting) {
            return;
        }
        if (error) {
            Fail("could not connect to " + address + ": " + error.message());
            return;
        }
        connectTimer.cancel();
        asio::error_code ignored;
        // Sends small messages at once instead of holding them back to merge them. The link works
        // without it, so an error is ignored.
        socket.set_option(tcp::no_delay(true), ignored);
        // Must come before the two calls below, which do nothing unless the state is Open.
        state = State::Open;
        StartRead();
        StartWrite();
    }

    void StartRead() {
        // The limit is tested before a read, so one read can overshoot it: with the defaults,
        // 262143 bytes held plus 16384 gives 278527. While paused, TCP flow control slows the
        // sender.
        if (reading || state != State::Open || received.size() >= options.maxReceivedBytes) {
            return;
        }
        reading = true;
        socket.async_read_some(
            asio::buffer(readBuffer), [this](const asio::error_code& error, std::size_t count) {
                reading = false;
                if (state != State::Open) {
                    return;
                }
                // Stored before the error is looked at, so bytes that came with it are kept.
                received.insert(received.end(), readBuffer.begin(),
                                readBuffer.begin() + static_cast<std::ptrdiff_t>(count));
                if (error == asio::error::eof) {
                    End(State::Closed, "the relay closed the connection");
                    return;
                }
                if (error) {
                    Fail("connection to " + address + " lost: " + error.message());
                    return;
                }
                StartRead();
            });
    }

    void StartWrite() {
        if (writing || state != State::Open || queue.empty()) {
            return;
        }
        writing = true;
        asio::async_write(socket, asio::buffer(queue.front()),
                          [this](const asio::error_code& error, std::size_t) {
                              writing = false;
                              // End has emptied the queue in this case, so front() below must not
                              // be reached.
                              if (state != State::Open) {
                                  return;
                              }
                              if (error) {
                                  Fail("sending to " + address + " failed: " + error.message());
                                  return;
                              }
                              queuedBytes -= queue.front().size();
                              queue.pop_front();
                              StartWrite();
                          });
    }

    // Unsent data is dropped, but received is left alone, so Receive can still hand over what
    // arrived before the end. Errors are ignored because the socket may not be connected yet.
    void End(State end, std::string why) {
        state = end;
        reason = std::move(why);
        asio::error_code ignored;
        connectTimer.cancel();
        resolver.cancel();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        queue.clear();
        queuedBytes = 0;
    }
    void Fail(std::string why) { End(State::Failed, std::move(why)); }
};

TcpLink::TcpLink(std::string host, std::uint16_t port, Options options)
    : impl_(std::make_unique<Impl>()) {
    impl_->host = std::move(host);
    impl_->port = port;
    // Built from the stored host, since the parameter has been moved from.
    impl_->address = impl_->host + ":" + std::to_string(port);
    impl_->options = options;
    impl_->Start();
}

TcpLink::~TcpLink() {
    Close();
}

void TcpLink::Poll() {
    // poll() stops the context when it runs out of work, and a stopped context runs nothing until
    // restarted.
    impl_->io.restart();
    impl_->io.poll();
    impl_->StartRead();
}

// True means queued, not delivered. The bytes are copied, so the caller may reuse its buffer.
bool TcpLink::Send(std::span<const std::uint8_t> bytes) {
    if (!Usable()) {
        return false;
    }
    // Filling the queue exactly is allowed: with 1048000 of 1048576 bytes queued, 576 more fit,
    // but 577 end the link.
    if (impl_->queuedBytes + bytes.size() > impl_->options.maxQueuedBytes) {
        impl_->Fail("send queue to " + impl_->address + " full (" +
                    std::to_string(impl_->options.maxQueuedBytes) + " bytes)");
        return false;
    }
    impl_->queue.emplace_back(bytes.begin(), bytes.end());
    impl_->queuedBytes += bytes.size();
    impl_->StartWrite();
    return true;
}

// Returns raw stream bytes, which may hold part of a frame or several. Emptying the store lets a
// paused read resume.
std::vector<std::uint8_t> TcpLink::Receive() {
    std::vector<std::uint8_t> out = std::exchange(impl_->received, {});
    impl_->StartRead();
    return out;
}

void TcpLink::Close() {
    // Keeps the first reason: closing after a failure does not replace it.
    if (Usable()) {
        impl_->End(State::Closed, "closed here");
    }
}

Link::State TcpLink::GetState() const {
    return impl_->state;
}
const std::string& TcpLink::Reason() const {
    return impl_->reason;
}
const std::string& TcpLink::Address() const {
    return impl_->address;
}

}  // namespace engine::net
