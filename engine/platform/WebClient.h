#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"

namespace engine {

class Runtime;

// The answer to one GET. `ok` only for a complete 2xx answer; otherwise
// `error` says what went wrong (naming the address), and `status` is the
// server's code when one arrived (0 when none did).
struct WebResult {
    bool ok = false;
    int status = 0;
    std::string body;
    std::string error;
};

// The parts of an address this client accepts: http://host[:port]/path.
struct WebAddress {
    std::string host;
    int port = 80;
    std::string path;  // "/" when the address has none
};
// nullopt with the reason in `error` for anything else: another scheme
// (https included), user names, fragments, spaces, a bad port, empty text.
std::optional<WebAddress> ParseWebAddress(std::string_view url, std::string* error = nullptr);

// Plain HTTP GETs for the game's small look-ups (world clock, version
// document). Each request runs on a worker thread of its own so the tick never
// waits for the network; its answer is handed over on the main thread in the
// Runtime's network phase, in the order the requests were made, and never
// inside Get. One per Runtime.
class WebClient {
  public:
    using Callback = std::function<void(const WebResult&)>;

    static constexpr double kDefaultTimeoutSeconds = 2.0;
    static constexpr double kMaxTimeoutSeconds = 60.0;
    // Answers are a few hundred bytes; anything this large is not one of ours.
    static constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 10;
    // Requests out at once; more are refused with an error result.
    static constexpr std::size_t kMaxInFlight = 4;
    // Connecting and reading each get one time-out.
    static constexpr double kWholeRequestTimeouts = 2.0;

    explicit WebClient(Runtime& runtime);
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;
    // Stops the requests still out and waits for their workers, which takes
    // at most about the time-out; their callbacks are dropped.
    ~WebClient();

    // The Runtime's client, created on first use.
    static WebClient& Of(Runtime& runtime);

    // Connection and read time-out of requests made from now on. A request
    // still out after kWholeRequestTimeouts of them (a server that drips its
    // answer) is stopped and answered as failed at once. A value that is not
    // a number of seconds in (0, kMaxTimeoutSeconds] is refused with a
    // warning and the old value kept; answers whether it was taken.
    bool SetTimeout(double seconds);
    double Timeout() const { return timeoutSeconds_; }

    // Starts a GET; `done` gets the result at a later tick boundary. A bad
    // address or a full queue of requests gets an error result the same way.
    void Get(std::string url, Callback done);

    // Requests whose callbacks have not run yet.
    std::size_t Pending() const { return queue_.size(); }

  private:
    struct Request;

    void Deliver();
    // Collects the workers of requests given up on that have ended since.
    void JoinFinishedStragglers();
    std::size_t WorkersRunning() const;

    Runtime& runtime_;
    double timeoutSeconds_ = kDefaultTimeoutSeconds;
    std::deque<std::unique_ptr<Request>> queue_;
    // Requests answered as failed while their worker was still winding down.
    std::vector<std::unique_ptr<Request>> stragglers_;
    ScopedSubscription networkPhase_;
};

}  // namespace engine
