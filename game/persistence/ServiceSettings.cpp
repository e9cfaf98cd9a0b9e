/*
 * Sends a look-up through the Runtime's web client when there is an address and a reachable
 * network, and otherwise answers with an error of its own; the settings are read afresh through Of
 * on each call, so a change counts from the next look-up on.
 */
#include "game/persistence/ServiceSettings.h"

#include "engine/core/Runtime.h"
#include "engine/platform/Reachability.h"
#include "engine/platform/WebClient.h"

namespace game {

ServiceSettings& ServiceSettings::Of(engine::Runtime& runtime) {
    if (auto* settings = runtime.Services().Find<ServiceSettings>()) {
        return *settings;
    }
    return runtime.Services().Emplace<ServiceSettings>();
}

bool InternetReachable(engine::Runtime& runtime) {
    const ServiceSettings& settings = ServiceSettings::Of(runtime);
    if (settings.networkOverride) {
        return *settings.networkOverride;
    }
    return engine::NetworkReachable(runtime);
}

void GetFromService(engine::Runtime& runtime, const std::string& url,
                    std::function<void(const engine::WebResult&)> done) {
    engine::WebClient& web = engine::WebClient::Of(runtime);
    web.SetTimeout(ServiceSettings::Of(runtime).timeoutSeconds);
    std::string unavailable;
    // The address is tested first, so an empty one is reported as such even when the network is
    // down too.
    if (url.empty()) {
        unavailable = "no address is set";
    } else if (!InternetReachable(runtime)) {
        unavailable = "the network is unreachable";
    }
    if (unavailable.empty()) {
        web.Get(url, std::move(done));
        return;
    }
    // The client refuses an empty address too, and answers at the next tick
    // boundary like a real request; only the reason is ours.
    web.Get("", [done = std::move(done), unavailable](const engine::WebResult&) {
        engine::WebResult result;
        result.error = unavailable;
        // Calling an empty std::function would throw.
        if (done) {
            done(result);
        }
    });
}

}  // namespace game
