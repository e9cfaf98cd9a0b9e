/*
 * Asks the configured service for the latest version and activates a notice object when that
 * version is the larger decimal number. OnCreate sends the request and Answered takes the reply,
 * using ReadCurrentVersion to get the version text out of the JSON body and CompareVersions to set
 * it against CurrentVersionNumber. A failed request, an unusable document or a version that is not
 * decimal is logged and leaves the notice as it was.
 */
#include "game/presentation/ConfigChecker.h"

#include <memory>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/platform/Json.h"
#include "engine/platform/WebClient.h"
#include "game/persistence/ServiceSettings.h"

namespace game {
namespace {

struct Decimal {
    std::string_view whole;     // leading zeros removed
    std::string_view fraction;  // trailing zeros removed
};

std::optional<Decimal> ParseDecimal(std::string_view text) {
    // Splits at the first point only. A second one stays in the fraction and fails the digit
    // check, so 1.2.3 gives nullopt.
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        for (char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    };
    // One side may be empty, so .5 and 5. pass, but not a lone point. This has to come before the
    // zeros are stripped, which can empty both sides of a valid 0.
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) {
        return std::nullopt;
    }
    while (!whole.empty() && whole.front() == '0') {
        whole.remove_prefix(1);
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.remove_suffix(1);
    }
    return Decimal{whole, fraction};
}

}  // namespace

std::optional<std::string> ReadCurrentVersion(std::string_view json, std::string& error) {
    std::string parseError;
    const auto document = engine::ParseJson(json, &parseError);
    if (!document) {
        error = "config document: unreadable JSON: " + parseError;
        return std::nullopt;
    }
    if (!document->is_object()) {
        error = "config document: expected a JSON object, got " + engine::JsonTypeName(*document);
        return std::nullopt;
    }
    std::string version;
    if (!engine::GetString(*document, "currentVersion", version, error)) {
        error = "config document: " + error;
        return std::nullopt;
    }
    // Checks only length and encoding. A word such as beta passes here and is turned down later by
    // CompareVersions.
    if (version.empty() || version.size() > ConfigChecker::kMaxVersionBytes ||
        !engine::IsValidUtf8(version)) {
        error = "config document: field currentVersion: " + engine::DescribeJson(version) +
                " is not a version (1 to " + std::to_string(ConfigChecker::kMaxVersionBytes) +
                " bytes of text)";
        return std::nullopt;
    }
    return version;
}

// 1.3 against 1.22 ties on the whole part, then the fraction 3 sorts above 22 and the result is 1.
// 10 against 9 is decided by length alone.
std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
    const auto left = ParseDecimal(a);
    const auto right = ParseDecimal(b);
    if (!left || !right) {
        return std::nullopt;
    }
    // Without leading zeros the longer whole part is the larger number.
    if (left->whole.size() != right->whole.size()) {
        return left->whole.size() > right->whole.size() ? 1 : -1;
    }
    if (const int c = left->whole.compare(right->whole); c != 0) {
        return c > 0 ? 1 : -1;
    }
    // Without trailing zeros the fractions compare as text.
    const int c = left->fraction.compare(right->fraction);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

void ConfigChecker::OnCreate() {
    engine::Runtime& runtime = GetRuntime();
    // The reply may come after this component is gone, so the callback tests the token before it
    // touches any member, IsDestroyed included.
    std::weak_ptr<void> alive = AliveToken();
    GetFromService(runtime, ServiceSettings::Of(runtime).configUrl,
                   [this, alive](const engine::WebResult& result) {
                       if (!alive.expired() && !IsDestroyed()) {
                           Answered(result);
                       }
                   });
}

void ConfigChecker::Answered(const engine::WebResult& result) {
    checked_ = true;
    engine::Log& log = GetRuntime().Logger();
    // Starts as the request's own error; ReadCurrentVersion replaces it when a body arrived but
    // cannot be used, so one log line serves both.
    std::string error = result.error;
    std::optional<std::string> version;
    if (result.ok) {
        version = ReadCurrentVersion(result.body, error);
    }
    if (!version) {
        log.Info(error + " : Couldn't access the Config...");
        return;
    }
    log.Info("Latest version: " + *version);
    const auto order = CompareVersions(*version, CurrentVersionNumber);
    if (!order) {
        log.Warning("Latest version " + engine::ShortText(*version) +
                    " is not a decimal number; no update notice.");
        return;
    }
    // For build 1.22, an answer of 1.22 or 1.2 changes nothing and 1.3 activates the notice.
    if (*order > 0) {
        if (engine::SceneObject* notice = updateNotification.Get()) {
            notice->SetActive(true);
        }
    }
}

}  // namespace game
