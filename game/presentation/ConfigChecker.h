#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

namespace engine {
struct WebResult;
}

namespace game {

// The version document: a JSON object whose string "currentVersion" names
// the latest release. nullopt with the reason in `error` for anything else.
std::optional<std::string> ReadCurrentVersion(std::string_view json, std::string& error);

// Compares two versions as decimal numbers ("1.3" is above "1.22", "1.2" is
// not): 1 when `a` is greater, -1 when smaller, 0 when equal, nullopt when
// either is not a plain decimal number (digits with at most one point).
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

// Asks once, when created, for the latest version and shows the update
// notice when it is newer than this build.
class ConfigChecker : public engine::Component {
  public:
    // This build's version; the online matchmaking uses it as its match name.
    static constexpr const char* CurrentVersionNumber = "1.22";
    // Longer than any version we would publish.
    static constexpr std::size_t kMaxVersionBytes = 32;

    // Set by the scene.
    engine::Ref<engine::SceneObject> updateNotification;

    // The answer has been applied (whatever it was).
    bool Checked() const { return checked_; }

  protected:
    void OnCreate() override;

  private:
    void Answered(const engine::WebResult& result);

    bool checked_ = false;
};

}  // namespace game
