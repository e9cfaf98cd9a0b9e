#pragma once

namespace engine {

class Runtime;

// Placeholder until the colliders land.
class PhysicsWorld {
public:
    explicit PhysicsWorld(Runtime& runtime) : runtime_(runtime) {}
    Runtime& GetRuntime() const { return runtime_; }

private:
    Runtime& runtime_;
};

}  // namespace engine
