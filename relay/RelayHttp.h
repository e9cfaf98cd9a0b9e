#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

// The relay's plain web answers: the two world clocks the daily rewards read
// and the version document the version check reads.
namespace relay {

inline constexpr const char* kWorldClockPath = "/api/timezone/America/Los_Angeles";
inline constexpr const char* kWorldClockBackupPath = "/api/json/utc/now";
inline constexpr const char* kVersionPath = "/config.json";

// Answers at `now` (seconds since the epoch): the day of the year on the US
// west coast, with its daylight saving rules, and the UTC date.
std::string WorldClockAnswer(std::time_t now);
std::string WorldClockBackupAnswer(std::time_t now);

// The UTC offset in hours of US Pacific time at `now`: -7 in summer time, else -8.
int PacificOffsetHours(std::time_t now);

// A version document's text, checked: a JSON object with a non-empty string
// "currentVersion". Nothing, and `error` says why, otherwise.
std::optional<std::string> CheckVersionDocument(std::string_view text, std::string& error);
// The document for a version: {"currentVersion": version}.
std::string VersionDocumentFor(std::string_view version);

class RelayHttp {
  public:
    RelayHttp();
    ~RelayHttp();
    RelayHttp(const RelayHttp&) = delete;
    RelayHttp& operator=(const RelayHttp&) = delete;

    // Binds and starts serving on a thread of its own; false, with `error`,
    // when the address cannot be bound.
    bool Start(const std::string& bind, std::uint16_t port, std::string versionDocument,
               std::string& error);
    void Stop();
    std::uint16_t Port() const { return port_; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string versionDocument_;
    std::uint16_t port_ = 0;
};

}  // namespace relay
