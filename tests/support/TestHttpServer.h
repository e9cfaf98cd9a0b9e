#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/Runtime.h"

namespace testsupport {

// A real HTTP server on 127.0.0.1 at a free port, for the length of a test.
// Paths answer what Serve last set (404 otherwise); a path set to Hang keeps
// its caller waiting until the server goes away, and one set to Drip sends
// its answer a byte at a time.
class TestHttpServer {
  public:
    TestHttpServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Answer(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TestHttpServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return port_; }
    bool Running() const { return port_ > 0 && server_.is_running(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    void Serve(const std::string& path, int status, std::string body,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = Route{status, std::move(body), delay, false};
    }
    void Hang(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = Route{200, "", std::chrono::milliseconds(0), true};
    }
    // A 200 whose body comes one byte per `every`, each well inside any
    // read time-out, so only a limit on the whole request ends it early.
    void Drip(const std::string& path, std::string body, std::chrono::milliseconds every) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = Route{200, std::move(body), every, false, true};
    }
    int Hits(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }

  private:
    struct Route {
        int status = 404;
        std::string body;
        std::chrono::milliseconds delay{0};
        bool hang = false;
        bool drip = false;
    };

    void Answer(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++hits_[request.path];
        const auto it = routes_.find(request.path);
        const Route route = it == routes_.end() ? Route{} : it->second;
        if (route.drip) {
            response.status = route.status;
            response.set_chunked_content_provider(
                "application/json",
                [this, route, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                    std::unique_lock<std::mutex> wait(mutex_);
                    if (released_.wait_for(wait, route.delay, [this] { return closing_; })) {
                        return false;
                    }
                    wait.unlock();
                    if (sent == route.body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(&route.body[sent++], 1);
                });
            return;
        }
        if (route.hang) {
            released_.wait_for(lock, std::chrono::seconds(20), [this] { return closing_; });
            return;
        }
        if (route.delay.count() > 0) {
            released_.wait_for(lock, route.delay, [this] { return closing_; });
        }
        response.status = route.status;
        response.set_content(route.body, "application/json");
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool closing_ = false;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
};

// Ticks until the predicate holds, pausing a little between ticks so that
// wall-clock work (a request on the network) can finish; false when the wall
// time ran out first.
inline bool TickUntil(engine::Runtime& rt, const std::function<bool()>& predicate,
                      double wallSeconds = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(wallSeconds));
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        rt.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
