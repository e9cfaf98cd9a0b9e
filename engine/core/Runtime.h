#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/Event.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Services.h"
#include "engine/platform/PrefsStore.h"
#include "engine/platform/Random.h"

namespace engine {

class PhysicsWorld;

struct RuntimeOptions {
    // Where the prefs store and the log live; empty keeps everything in memory.
    std::filesystem::path dataDir;
    std::string prefsFileName = "prefs.json";
    std::string logFileName = "tarnhollow.log";
    bool logToStderr = true;
    Log::Level stderrLevel = Log::Level::Info;
    int screenWidth = 1280;
    int screenHeight = 720;
    // Runs before each file of the data folder is replaced; tests stop a
    // write there to see what a crash at that moment leaves on disk.
    ReplaceHook beforeFileReplace;
    // Nothing draws this Runtime or looks at its screen between frames (a
    // batch of matches): work that only places things on screen is left to
    // the render hooks, which run before each drawn frame.
    bool headless = false;
};

// A background scene load: the scene is built once it is allowed to activate,
// at the end of the tick after the request at the earliest.
struct SceneLoadOperation {
    std::string sceneName;
    float progress = 0.0f;
    bool allowActivation = true;
    bool done = false;
    bool failed = false;
};

// One running copy of the game: its clock, scene, physics world, prefs store,
// log, random generator and services. Two Runtimes in one process share
// nothing, which is how tests put two devices side by side.
class Runtime {
  public:
    explicit Runtime(RuntimeOptions options = {});
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    const RuntimeOptions& Options() const { return options_; }
    bool Headless() const { return options_.headless; }
    Clock& Time() { return clock_; }
    const Clock& Time() const { return clock_; }
    Log& Logger() { return *log_; }
    PrefsStore& Prefs() { return *prefs_; }
    // What every writer of the data folder hands to WriteFileAtomic.
    const ReplaceHook& FileReplaceHook() const { return options_.beforeFileReplace; }
    PhysicsWorld& Physics() { return *physics_; }
    // The general generator; the match keeps its own saved state on top of it.
    Random& Rng() { return random_; }
    ServiceRegistry& Services() { return services_; }
    RoutineScheduler& Routines() { return *routines_; }

    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }
    // Throws std::invalid_argument for a size below 1.
    void SetScreenSize(int width, int height);

    // Raised at the start of each tick, network messages first, then input.
    Event<>& NetworkPhase() { return networkPhase_; }
    Event<>& InputPhase() { return inputPhase_; }

    // Objects. A new object is active, on layer 0, at the root unless a parent
    // is given.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    std::vector<SceneObject*> RootObjects() const;
    // Depth-first over the roots in creation order, inactive objects included,
    // objects already destroyed left out.
    SceneObject* Find(std::string_view name) const;
    // "Victory Screen/Continue/Reward": a root by name, then children by name.
    SceneObject* FindPath(std::string_view path) const;
    template <class T>
    T* FindComponent() const {
        for (Component* c : OfType<T>()) {
            if (!c->destroyRequested_) {
                return static_cast<T*>(c);
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindComponents() const {
        std::vector<T*> out;
        for (Component* c : OfType<T>()) {
            if (!c->destroyRequested_) {
                out.push_back(static_cast<T*>(c));
            }
        }
        return out;
    }
    // The first component of the type, in creation order, for which pred(T&)
    // holds; destroyed ones are left out and no list is built.
    template <class T, class Pred>
    T* FindComponentIf(Pred&& pred) const {
        for (Component* c : OfType<T>()) {
            if (!c->destroyRequested_ && pred(*static_cast<T*>(c))) {
                return static_cast<T*>(c);
            }
        }
        return nullptr;
    }
    // Enabled components whose class overrides Update, on active objects: the
    // ones a tick visits for it. One disabled or destroyed during this tick
    // still counts until the walk after it.
    std::size_t UpdateReceiverCount() const { return updaters_.items.size(); }
    // Ticks run so far; unlike the clock's frame count, never set back.
    std::uint64_t TickCount() const { return ticks_; }
    // Onto time, one by one as Updates would, the scaled time step of each
    // tick after fromTick up to toTick times speed. The steps of ticks a
    // sleeping component has not caught up on are kept.
    double AddTickSteps(double time, std::uint64_t fromTick, std::uint64_t toTick,
                        double speed) const;
    // Whether the Update walk of the tick under way has passed this
    // component's place (always, between ticks), so that its Update of this
    // tick would have run by now.
    bool UpdatePassed(const Component& component) const;
    std::size_t ObjectCount() const { return objectCount_; }
    // Grows whenever an object's layer changes, for lists kept by layer.
    std::uint64_t LayerChanges() const { return layerChanges_; }
    // Grows whenever a settled transform is moved (or its parent is), for
    // values kept from world positions.
    std::uint64_t TransformChanges() const { return transformChanges_; }
    std::size_t ComponentCount() const;

    // Runs builder on a fresh object; OnCreate and OnEnable of every component
    // added meanwhile wait until the whole tree is built.
    SceneObject& Build(std::string name, SceneObject* parent,
                       const std::function<void(SceneObject&)>& builder);

    // Templates are named builders; a copy of one is a fresh object tree.
    using TemplateBuilder = std::function<void(SceneObject& root)>;
    void RegisterTemplate(std::string name, TemplateBuilder builder);
    bool HasTemplate(std::string_view name) const;
    // Throws std::invalid_argument naming the template when it is unknown.
    SceneObject& Instantiate(std::string_view templateName, SceneObject* parent = nullptr);

    // Scenes. Loading destroys every object not kept across loads (with
    // OnDisable and OnDestroy) and runs the scene's builder. Inside a tick it
    // happens at the end of the tick; outside it happens at once.
    using SceneBuilder = std::function<void(Runtime&)>;
    void RegisterScene(std::string name, SceneBuilder builder);
    bool LoadScene(std::string_view name);
    std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name);
    const std::string& SceneName() const { return sceneName_; }
    std::uint64_t SceneLoadCount() const { return sceneLoads_; }
    Event<const std::string&>& SceneLoaded() { return sceneLoaded_; }

    // Time.
    void Tick();
    void RunTicks(std::uint64_t ticks);
    // Enough ticks to cover the given seconds of unscaled time.
    void RunFor(double seconds);
    // Ticks until the predicate holds, checked before every tick; false when
    // the limit (unscaled seconds) ran out first.
    bool RunUntil(const std::function<bool()>& predicate, double limitSeconds);
    bool InTick() const { return inTick_; }
    void SetTimeScale(float scale) { clock_.SetTimeScale(scale); }

    // Called by the renderer around each drawn frame.
    void NotifyBeforeRender();
    void NotifyAfterRender();

    // Destroys now whatever was destroyed outside a tick.
    void FlushDestroyed();

    // Delayed calls (see Component::CallLater).
    CallHandle ScheduleCall(const Component& host, std::string name, double seconds,
                            std::function<void()> fn);
    void CancelCall(CallHandle handle);
    void CancelCalls(const Component& host, std::string_view name);
    void CancelAllCalls(const Component& host);
    bool IsCallPending(const Component& host, std::string_view name) const;

  private:
    friend class SceneObject;
    friend class Component;
    friend class Transform;

    struct DelayedCall {
        std::uint64_t id;
        const Component* host;
        std::weak_ptr<void> hostAlive;
        std::string name;
        double due;
        std::int64_t afterFrame;
        std::function<void()> fn;
        bool cancelled = false;
    };

    void RegisterComponent(Component& component);
    void CreateComponent(Component& component);
    void RefreshComponent(Component& component);
    void Sleep(Component& component);
    void Wake(Component& component);
    void RequestDestroy(SceneObject& object);
    void RequestDestroy(Component& component);
    void DestroySubtree(SceneObject& object);
    void ReleaseObject(SceneObject& object);
    void RunUpdates();
    void RunFixedUpdates();
    void RunDelayedCalls();
    void DoLoadScene(const std::string& name);
    void FinishConstruction();
    void ProcessAsyncLoads();
    std::vector<std::unique_ptr<SceneObject>>* SiblingsOf(SceneObject* parent);
    void Guard(Component& component, const char* what, void (Component::*callback)());
    void Guard(const std::string& who, const char* what, const std::function<void()>& fn);

    // The components of one type (and its subclasses) in creation order, kept
    // up to date from the first look-up on: a look-up by type is then a walk
    // over a few entries instead of a cast of every component.
    struct TypedList {
        const void* key;
        bool (*matches)(Component*);
        std::vector<Component*> items;
    };
    template <class T>
    static constexpr char kTypeKey = 0;
    template <class T>
    const std::vector<Component*>& OfType() const {
        const void* key = &kTypeKey<T>;
        for (const TypedList& list : typed_) {
            if (list.key == key) {
                return list.items;
            }
        }
        TypedList list{key, [](Component* c) { return dynamic_cast<T*>(c) != nullptr; }, {}};
        for (Component* c : components_) {
            if (c != nullptr && list.matches(c)) {
                list.items.push_back(c);
            }
        }
        typed_.push_back(std::move(list));
        return typed_.back().items;
    }
    template <class Fn>
    void VisitGuarded(const std::vector<Component*>& list, std::size_t count, const char* what,
                      Fn&& visit);

    // Live components in creation (serial) order, for one callback. Entries
    // join when a component goes live and leave in the walk after it stops
    // being live, so a walk sees disabling at once and enabling at its place.
    struct LiveList {
        std::vector<Component*> items;
        std::size_t cursor = 0;  // the entry being visited, while walking
        bool walking = false;
    };
    void Enlist(LiveList& list, Component& component);
    template <class Visit, class Keep>
    void WalkLive(LiveList& list, const char* what, Visit&& visit, Keep&& keep);

    RuntimeOptions options_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<PrefsStore> prefs_;
    Clock clock_;
    Random random_;
    std::unique_ptr<RoutineScheduler> routines_;
    std::unique_ptr<PhysicsWorld> physics_;
    ServiceRegistry services_;
    Event<> networkPhase_;
    Event<> inputPhase_;
    Event<const std::string&> sceneLoaded_;

    std::vector<std::unique_ptr<SceneObject>> roots_;
    std::vector<Component*> components_;  // creation order
    // Subsets of components_ in the same order: live ones not started yet,
    // live ones whose class overrides Update or FixedUpdate, and all whose
    // class overrides a render hook.
    LiveList starters_;
    LiveList updaters_;
    LiveList fixedUpdaters_;
    // Components that have slept (those awake again stay listed), and the
    // scaled time step of every tick from the first of each run of equal ones.
    struct StepRun {
        std::uint64_t firstTick;
        float delta;
    };
    static constexpr std::size_t kKeptStepRuns = 4096;
    void ForgetTickSteps();
    std::vector<Component*> sleepers_;
    std::vector<StepRun> stepRuns_;
    std::uint64_t ticks_ = 0;
    // Serial of the component the Update walk is at; 0 before the walk of a
    // tick, the greatest value after it.
    std::uint64_t updateCursor_ = UINT64_MAX;
    std::vector<Component*> beforeRenderers_;
    std::vector<Component*> afterRenderers_;
    mutable std::vector<TypedList> typed_;
    CastCache casts_;
    std::vector<Ref<SceneObject>> pendingObjectDestroys_;
    std::vector<Ref<Component>> pendingComponentDestroys_;
    std::vector<Ref<Component>> pendingCreates_;
    int constructionDepth_ = 0;
    std::uint64_t nextSerial_ = 0;
    std::size_t objectCount_ = 0;
    std::uint64_t layerChanges_ = 0;
    std::uint64_t transformChanges_ = 0;
    bool componentsDirty_ = false;

    std::vector<DelayedCall> calls_;
    std::vector<std::pair<double, std::uint64_t>> dueCalls_;
    std::uint64_t nextCallId_ = 0;

    std::map<std::string, TemplateBuilder, std::less<>> templates_;
    std::map<std::string, SceneBuilder, std::less<>> scenes_;
    std::string sceneName_;
    std::uint64_t sceneLoads_ = 0;
    std::string pendingSceneLoad_;
    std::vector<std::shared_ptr<SceneLoadOperation>> asyncLoads_;

    int screenWidth_ = 1280;
    int screenHeight_ = 720;
    bool inTick_ = false;
};

}  // namespace engine
