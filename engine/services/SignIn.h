#pragma once

#include <functional>

#include "engine/core/Runtime.h"

namespace engine {

// The phone platform's sign-in, which is not part of this program: a stand-in
// that answers like the service does, a moment after it is asked. A setting
// makes every attempt fail, so the offline paths can be played.
class SignInStandIn {
  public:
    // How long the service takes to answer, in real seconds of game time.
    static constexpr double kAnswerSeconds = 0.3;

    static SignInStandIn& Of(Runtime& runtime) {
        if (auto* service = runtime.Services().Find<SignInStandIn>()) {
            return *service;
        }
        return runtime.Services().Emplace<SignInStandIn>();
    }

    bool failOnDemand = false;

    bool SignedIn() const { return signedIn_; }
    // Answers through done at a later tick; the host's routines end with it.
    void Authenticate(Component& host, std::function<void(bool success)> done) {
        host.CallLater(kAnswerSeconds, [this, done = std::move(done)] {
            signedIn_ = !failOnDemand;
            if (done) {
                done(signedIn_);
            }
        });
    }

  private:
    bool signedIn_ = false;
};

}  // namespace engine
