#pragma once

#include <functional>
#include <optional>
#include <string>

namespace engine {
class Runtime;
struct WebResult;
}  // namespace engine

namespace game {

// Where the outside services are and how long to wait for them. An empty
// address means there is no such service, which behaves exactly like one that
// cannot be reached. One per Runtime; the app fills it from its flags.
struct ServiceSettings {
    std::string worldClockUrl = "http://worldtimeapi.org/api/timezone/America/Los_Angeles";
    std::string worldClockBackupUrl = "http://worldclockapi.com/api/json/utc/now";
    // Our own server's default address.
    std::string configUrl = "http://127.0.0.1:47600/config.json";
    // The advert service's game ids, one per phone platform.
    std::string advertGameIdIos = "tarnhollow-ios";
    std::string advertGameIdAndroid = "tarnhollow-android";
    // Unset: ask the device.
    std::optional<bool> networkOverride;
    // Connection and read time-out of each look-up.
    double timeoutSeconds = 2.0;

    // The Runtime's settings, created with the defaults on first use.
    static ServiceSettings& Of(engine::Runtime& runtime);
};

// The override when set, otherwise what the device reports.
bool InternetReachable(engine::Runtime& runtime);

// A GET of one service's address through the Runtime's web client with the
// settings' time-out. An empty address or an unreachable network gets an
// error result saying so, at the next tick boundary like any other answer.
void GetFromService(engine::Runtime& runtime, const std::string& url,
                    std::function<void(const engine::WebResult&)> done);

}  // namespace game
