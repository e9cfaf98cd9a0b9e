/*
 * Parses plain http addresses and runs each accepted GET on a thread of its own. Get appends a
 * Request to queue_; its worker reports through a shared Job, and Deliver, run by the network
 * phase, takes requests from the front, so an unfinished one holds back those behind it. Refusals
 * pass through the same queue without a Job. A request past its deadline is answered as failed and
 * moved to stragglers_, where it still counts against the in-flight limit until its worker has
 * ended and been joined.
 */
#include "engine/platform/WebClient.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/platform/Json.h"

namespace engine {
namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::size_t kMaxUrlBytes = 2048;

bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool Fail(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
    return false;
}

std::string Described(std::string_view url) {
    return url.empty() ? std::string("<empty address>") : ShortText(url, 120);
}

std::string DescribeError(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
            return "could not connect";
        case httplib::Error::ConnectionTimeout:
            return "connection timed out";
        case httplib::Error::Read:
            return "no complete answer (timed out or cut off)";
        case httplib::Error::Write:
            return "the request could not be sent";
        case httplib::Error::Canceled:
            return "stopped";
        default:
            return httplib::to_string(error);
    }
}

}  // namespace

std::optional<WebAddress> ParseWebAddress(std::string_view url, std::string* error) {
    const auto refuse = [&](std::string why) -> std::optional<WebAddress> {
        Fail(error, "bad address " + Described(url) + ": " + why);
        return std::nullopt;
    };
    if (url.empty()) {
        return refuse("empty");
    }
    if (url.size() > kMaxUrlBytes) {
        return refuse("longer than " + std::to_string(kMaxUrlBytes) + " bytes");
    }
    if (url.substr(0, kScheme.size()) != kScheme) {
        return refuse("only http://host[:port]/path is supported");
    }
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) {
            return refuse("spaces, control and non-ASCII characters are not allowed");
        }
    }
    std::string_view rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // For host:8080/v?x=1 the authority is host:8080 and the path /v?x=1. Without a slash the
    // authority takes the whole rest, so host?x=1 is refused later for the '?' in its host name.
    const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
    if (path.find('#') != std::string_view::npos) {
        return refuse("fragments are not allowed");
    }
    if (authority.find('@') != std::string_view::npos) {
        return refuse("user names are not allowed");
    }
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty() || host.size() > 253) {
        return refuse("no host name");
    }
    for (char c : host) {
        if (!HostChar(c)) {
            return refuse("bad character in the host name");
        }
    }
    WebAddress address;
    address.host = std::string(host);
    address.path = std::string(path);
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        int value = 0;
        // from_chars stops at the first character that is no digit: 80x gives 80 but leaves `end`
        // short of the text's end, 99999999999 sets `ec`, and -1 parses but falls to the range
        // test.
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value < 1 ||
            value > 65535) {
            return refuse("the port must be a number from 1 to 65535");
        }
        address.port = value;
    }
    return address;
}

// One entry of queue_ or stragglers_. The worker must be joined before its Request is destroyed,
// because destroying a joinable std::thread ends the program.
struct WebClient::Request {
    // What the worker shares with the client. The worker only ever touches
    // this, never the client itself.
    struct Job {
        std::mutex mutex;
        bool finished = false;
        WebResult result;
        // The connection in use, so that stopping can cut it short.
        httplib::Client* connection = nullptr;
        std::atomic<bool> stop{false};
    };

    Callback done;
    std::shared_ptr<Job> job;  // null for a request refused at once
    WebResult refused;
    std::thread worker;
    std::string what;
    double wholeSeconds = 0.0;
    std::chrono::steady_clock::time_point deadline;

    // The flag for the worker's receiver, the socket for a read that waits.
    void Stop() {
        // The flag is set before the lock is taken, while the worker publishes its connection
        // before it reads the flag. So if Stop comes too early to find a connection, the worker
        // sees the flag and skips the GET. Calling stop() under the lock keeps the connection
        // alive meanwhile, as the worker needs the same lock to withdraw it. Needs a non-null job.
        job->stop = true;
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->connection) {
            job->connection->stop();
        }
    }
};

WebClient::WebClient(Runtime& runtime)
    : runtime_(runtime), networkPhase_(runtime.NetworkPhase().Subscribe([this] { Deliver(); })) {}

WebClient::~WebClient() {
    // Unsubscribing first keeps Deliver from running while the requests are torn down.
    networkPhase_.Reset();
    const auto each = [this](auto&& fn) {
        for (auto& request : queue_) {
            fn(*request);
        }
        for (auto& request : stragglers_) {
            fn(*request);
        }
    };
    // Stops all workers before joining any, so their waits overlap instead of adding up.
    each([](Request& request) {
        if (request.job) {
            request.Stop();
        }
    });
    each([](Request& request) {
        if (request.worker.joinable()) {
            request.worker.join();
        }
    });
}

WebClient& WebClient::Of(Runtime& runtime) {
    if (auto* client = runtime.Services().Find<WebClient>()) {
        return *client;
    }
    return runtime.Services().Emplace<WebClient>(runtime);
}

bool WebClient::SetTimeout(double seconds) {
    // isfinite is what catches NaN, since both comparisons are false for it.
    if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > kMaxTimeoutSeconds) {
        runtime_.Logger().Warning("Web time-out " + std::to_string(seconds) +
                                  " s refused: it must be above 0 and at most " +
                                  std::to_string(static_cast<int>(kMaxTimeoutSeconds)) +
                                  " seconds; keeping " + std::to_string(timeoutSeconds_) + " s.");
        return false;
    }
    timeoutSeconds_ = seconds;
    return true;
}

std::size_t WebClient::WorkersRunning() const {
    // A worker given up on still holds its thread until it ends.
    std::size_t count = stragglers_.size();
    // A finished answer not yet delivered counts too, because its thread is still unjoined; a
    // refused request has no job and takes no slot.
    for (const auto& request : queue_) {
        if (request->job) {
            ++count;
        }
    }
    return count;
}

// Refusals are queued like real requests, so `done` runs from Deliver for them too and they keep
// their place among the answers.
void WebClient::Get(std::string url, Callback done) {
    auto request = std::make_unique<Request>();
    request->done = std::move(done);
    std::string error;
    const std::optional<WebAddress> address = ParseWebAddress(url, &error);
    if (!address) {
        request->refused.error = error;
        queue_.push_back(std::move(request));
        return;
    }
    if (WorkersRunning() >= kMaxInFlight) {
        request->refused.error = "GET " + Described(url) + " refused: already " +
                                 std::to_string(kMaxInFlight) + " requests out";
        queue_.push_back(std::move(request));
        return;
    }

    auto job = std::make_shared<Request::Job>();
    request->job = job;
    const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::duration<double>(timeoutSeconds_));
    const std::string what = "GET " + Described(url);
    request->what = what;
    request->wholeSeconds = timeoutSeconds_ * kWholeRequestTimeouts;
    // Counted from here, not from the thread's start, on a clock that does not jump when the
    // system time changes. With the default time-out of 2 s the deadline lies 2 * 2 = 4 s ahead.
    request->deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(request->wholeSeconds));
    try {
        // Captures copies and a share of the job, so nothing in the worker refers to the client or
        // the Request, and a later SetTimeout does not reach it.
        request->worker = std::thread([job, where = *address, what, timeout] {
            WebResult result;
            std::string body;
            bool tooLarge = false;
            httplib::Result answer{nullptr, httplib::Error::Canceled};
            {
                httplib::Client connection(where.host, where.port);
                connection.set_connection_timeout(timeout);
                connection.set_read_timeout(timeout);
                connection.set_write_timeout(timeout);
                connection.set_keep_alive(false);
                // A redirect is not followed, so a 302 becomes an error result with status 302.
                connection.set_follow_location(false);
                {
                    std::lock_guard<std::mutex> lock(job->mutex);
                    job->connection = &connection;
                }
                if (!job->stop) {
                    answer = connection.Get(where.path, [&](const char* data, std::size_t length) {
                        if (job->stop) {
                            return false;
                        }
                        // Tested before appending, so `body` stays within 65536 bytes: 65000 held
                        // plus 1000 arriving is refused, exactly 65536 passes.
                        if (body.size() + length > kMaxBodyBytes) {
                            tooLarge = true;
                            return false;
                        }
                        body.append(data, length);
                        return true;
                    });
                }
                // The pointer is cleared under the lock before `connection` goes out of scope, so
                // Stop cannot call into a destroyed client.
                std::lock_guard<std::mutex> lock(job->mutex);
                job->connection = nullptr;
            }
            // Has to come before the test of `answer`: returning false from the receiver makes the
            // library report Canceled, which would read as "stopped".
            if (tooLarge) {
                result.error = what + ": the answer is larger than " +
                               std::to_string(kMaxBodyBytes) + " bytes";
            } else if (!answer) {
                result.error = what + ": " + DescribeError(answer.error());
            } else {
                result.status = answer->status;
                result.body = std::move(body);
                result.ok = result.status >= 200 && result.status < 300;
                if (!result.ok) {
                    result.error = what + ": the server answered " + std::to_string(result.status);
                }
            }
            // Result and flag change under one lock, so whoever sees `finished` also sees the
            // whole result.
            std::lock_guard<std::mutex> lock(job->mutex);
            job->result = std::move(result);
            job->finished = true;
        });
    } catch (const std::system_error& e) {
        // No thread to be had: a failed look-up, not a failed game.
        request->job.reset();
        // With the job gone, Deliver hands over `refused` and WorkersRunning does not count this
        // request.
        request->refused.error = what + ": no worker thread (" + e.what() + ")";
    }
    queue_.push_back(std::move(request));
}

void WebClient::JoinFinishedStragglers() {
    std::erase_if(stragglers_, [](std::unique_ptr<Request>& request) {
        {
            std::lock_guard<std::mutex> lock(request->job->mutex);
            if (!request->job->finished) {
                return false;
            }
        }
        if (request->worker.joinable()) {
            request->worker.join();
        }
        return true;
    });
}

void WebClient::Deliver() {
    JoinFinishedStragglers();
    // Requests made by a callback wait for the next tick.
    std::size_t due = queue_.size();
    while (due-- > 0 && !queue_.empty()) {
        Request& front = *queue_.front();
        WebResult result;
        bool givenUp = false;
        if (front.job) {
            std::lock_guard<std::mutex> lock(front.job->mutex);
            // Tested before the deadline, so an answer that came late but ahead of this tick is
            // still delivered.
            if (front.job->finished) {
                result = std::move(front.job->result);
            } else if (std::chrono::steady_clock::now() >= front.deadline) {
                // Only noted here: Stop locks the same mutex, which is not recursive, so it has to
                // wait until this block has released it.
                givenUp = true;
            } else {
                break;  // answers keep the order of their requests
            }
        } else {
            result = std::move(front.refused);
        }
        // Taken off the queue before the callback runs, so a handler may call Get or read Pending
        // without finding its own request there.
        std::unique_ptr<Request> request = std::move(queue_.front());
        queue_.pop_front();
        Callback done = std::move(request->done);
        if (givenUp) {
            // The worker may be stuck anywhere (a dripping answer, a name
            // look-up): the answer goes now, the thread is collected later.
            request->Stop();
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", request->wholeSeconds);
            result.error = request->what + ": no complete answer within " + seconds + " s";
            stragglers_.push_back(std::move(request));
        } else if (request->worker.joinable()) {
            request->worker.join();  // it has finished; this only collects it
        }
        if (!done) {
            continue;
        }
        // Caught per request, so a handler that throws a std::exception does not hold up the
        // answers behind it.
        try {
            done(result);
        } catch (const std::exception& e) {
            runtime_.Logger().Error(std::string("A web answer's handler failed: ") + e.what());
        }
    }
}

}  // namespace engine
