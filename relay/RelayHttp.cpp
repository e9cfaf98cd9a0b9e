/*
 * Computes US Pacific and UTC date answers as JSON text, checks and builds version documents, and
 * serves all three over HTTP. Each clock request reads the system clock anew and passes it to a
 * pure function, so the answers depend only on that instant. The Pacific rules are worked out from
 * calendar arithmetic here, not from the system's time zone data. Start binds in the caller's
 * thread and then listens on a thread of its own; Stop ends and joins that thread.
 */
#include "relay/RelayHttp.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace relay {

namespace {

constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 24 * kHour;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day falls at the very end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so negative years are shifted by 399 to round down instead.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    // The day within the March-based year: March 1 gives 0 and January 1 gives (153 * 10 + 2) / 5
    // = 306. Adding -3 to an unsigned month wraps round to the right small number.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. For 2026-03-01: 5
    // * 146097 + 9496 - 719468 = 20513.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::tm Utc(std::time_t when) {
    std::tm out{};
    gmtime_r(&when, &out);
    return out;
}

// The n-th Sunday (1-based) of a month, as days since the epoch.
std::int64_t NthSunday(int year, unsigned month, int n) {
    const std::int64_t first = DaysFromCivil(year, month, 1);
    // 1970-01-01 was a Thursday: weekday 4 with Sunday as 0.
    const int weekday = static_cast<int>(((first % 7) + 11) % 7);
    // The outer remainder keeps a month that begins on a Sunday from skipping a week. March 2026
    // begins on day 20513, a Sunday, so its second Sunday is 20513 + 0 + 7 = 20520, March 8.
    return first + (7 - weekday) % 7 + 7 * (n - 1);
}

}  // namespace

int PacificOffsetHours(std::time_t now) {
    // The UTC year can run hours ahead of the Pacific one around New Year, but both sides of that
    // boundary are in standard time, so the result is the same.
    const int year = Utc(now).tm_year + 1900;
    // Summer time runs from 2:00 standard time on the second Sunday of March
    // to 2:00 summer time on the first Sunday of November.
    const std::time_t begins = NthSunday(year, 3, 2) * kDay + 2 * kHour + 8 * kHour;
    // Local 2:00 is still seven hours behind UTC here, so summer time ends at 9:00 UTC, while it
    // begins at 10:00 UTC.
    const std::time_t ends = NthSunday(year, 11, 1) * kDay + 2 * kHour + 7 * kHour;
    return now >= begins && now < ends ? -7 : -8;
}

std::string WorldClockAnswer(std::time_t now) {
    const int offset = PacificOffsetHours(now);
    // Shifting the instant and splitting it as UTC yields the local calendar fields. Only these
    // use the shifted value; unixtime below keeps the real instant.
    const std::tm local = Utc(now + offset * kHour);
    char datetime[96];
    std::snprintf(datetime, sizeof datetime, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:00",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  offset < 0 ? -offset : offset);
    nlohmann::json answer = {
        {"timezone", "America/Los_Angeles"},
        {"datetime", datetime},
        {"day_of_year", local.tm_yday + 1},
        {"day_of_week", local.tm_wday},
        {"unixtime", static_cast<std::int64_t>(now)},
        {"utc_offset", offset == -7 ? "-07:00" : "-08:00"},
        {"dst", offset == -7},
    };
    return answer.dump();
}

std::string WorldClockBackupAnswer(std::time_t now) {
    const std::tm utc = Utc(now);
    char ordinal[48];
    std::snprintf(ordinal, sizeof ordinal, "%04d-%03d", utc.tm_year + 1900, utc.tm_yday + 1);
    char current[96];
    std::snprintf(current, sizeof current, "%04d-%02d-%02dT%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min);
    nlohmann::json answer = {
        {"currentDateTime", current}, {"utcOffset", "00:00:00"}, {"dayOfTheWeek", utc.tm_wday},
        {"timeZoneName", "UTC"},      {"ordinalDate", ordinal},
    };
    return answer.dump();
}

std::optional<std::string> CheckVersionDocument(std::string_view text, std::string& error) {
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "not JSON";
        return std::nullopt;
    }
    if (!document.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    const auto found = document.find("currentVersion");
    // The order matters: the iterator may be read only if the field was found, and get_ref throws
    // on a value that is not a string.
    if (found == document.end() || !found->is_string() ||
        found->get_ref<const std::string&>().empty()) {
        error = "field currentVersion: expected a non-empty string";
        return std::nullopt;
    }
    // The text is returned as it came, so other fields and the formatting survive.
    return std::string(text);
}

std::string VersionDocumentFor(std::string_view version) {
    return nlohmann::json{{"currentVersion", version}}.dump();
}

// Defined here, like the destructor, because the header only declares httplib::Server and
// unique_ptr needs the full type to delete it.
RelayHttp::RelayHttp() = default;

RelayHttp::~RelayHttp() {
    Stop();
}

bool RelayHttp::Start(const std::string& bind, std::uint16_t port, std::string versionDocument,
                      std::string& error) {
    versionDocument_ = std::move(versionDocument);
    server_ = std::make_unique<httplib::Server>();
    // The answers are small and the clock is read per request: nothing here
    // is shared with the relay's own thread.
    auto clock = [](std::string (*answer)(std::time_t)) {
        // The handler outlives this call, so it captures the function pointer by value.
        return [answer](const httplib::Request&, httplib::Response& response) {
            const std::time_t now =
                std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
            response.set_content(answer(now), "application/json");
        };
    };
    server_->Get(kWorldClockPath, clock(&WorldClockAnswer));
    server_->Get(kWorldClockBackupPath, clock(&WorldClockBackupAnswer));
    server_->Get(kVersionPath, [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(versionDocument_, "application/json");
    });
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_payload_max_length(64 * 1024);
    // Binding is separate from listening so that a failure can still be returned to the caller;
    // listening blocks and needs the thread.
    if (!server_->bind_to_port(bind.c_str(), port)) {
        error = "cannot listen for http on " + bind + ":" + std::to_string(port);
        server_.reset();
        return false;
    }
    port_ = port;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Stopping a server that has not begun to listen would leave it listening.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RelayHttp::Stop() {
    if (server_) {
        server_->stop();
    }
    // The thread runs inside the server object, so it must have ended before the reset. A second
    // Stop, or one without Start, finds neither and does nothing.
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

}  // namespace relay
