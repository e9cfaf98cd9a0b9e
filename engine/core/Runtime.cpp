/*
 * Runs a tree of scene objects and their components through a fixed sequence of phases per tick.
 * Objects are owned by roots_ or by their parent, while components are also kept as raw pointers
 * in lists sorted by a rising serial, which gives callbacks their order. Creating, enabling and
 * sleeping move components in and out of those lists. Destruction and scene changes asked for
 * during a tick are queued and carried out at its end, so the phases do not free what they are
 * walking. Component callbacks run behind guards that log a std::exception and carry on.
 */
#include "engine/core/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/physics/Physics.h"
#include "engine/platform/DataDir.h"

namespace engine {

namespace {
// Keeps the tick flags right even when a callback throws out of a phase.
struct TickScope {
    bool& flag;
    RoutineScheduler& routines;
    TickScope(bool& f, RoutineScheduler& r) : flag(f), routines(r) {
        flag = true;
        routines.SetInTick(true);
    }
    ~TickScope() {
        flag = false;
        routines.SetInTick(false);
    }
};
}  // namespace

// The log comes first because the prefs store and the scheduler are handed a reference to it.
// Physics receives the whole Runtime, so it is built after the log, prefs and scheduler exist.
Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
    log_ = std::make_unique<Log>();
    log_->SetStderrEnabled(options_.logToStderr);
    log_->SetStderrLevel(options_.stderrLevel);
    if (!options_.dataDir.empty()) {
        std::string error;
        if (EnsureDirectory(options_.dataDir, &error)) {
            log_->OpenFile(options_.dataDir / options_.logFileName);
            prefs_ = std::make_unique<PrefsStore>(*log_, options_.dataDir / options_.prefsFileName,
                                                  options_.beforeFileReplace);
        } else {
            log_->Error("Data folder " + options_.dataDir.string() + " cannot be used (" + error +
                        "); nothing will be saved");
        }
    }
    // Reached both when no data folder was given and when the folder could not be used; the store
    // then gets no path.
    if (!prefs_) {
        prefs_ = std::make_unique<PrefsStore>(*log_);
    }
    routines_ = std::make_unique<RoutineScheduler>(clock_, *log_);
    physics_ = std::make_unique<PhysicsWorld>(*this);
    SetScreenSize(options_.screenWidth, options_.screenHeight);
}

// Roots go through the normal destroy path first, so OnDisable and OnDestroy still find the
// scheduler, log and services in place. Clearing services before the flush would take them away
// from those handlers.
Runtime::~Runtime() {
    for (auto& root : roots_) {
        RequestDestroy(*root);
    }
    FlushDestroyed();
    routines_->StopEverything();
    calls_.clear();
    services_.Clear();
}

// Both values are checked before either is stored, so a throw leaves the previous size intact.
void Runtime::SetScreenSize(int width, int height) {
    if (width < 1 || height < 1) {
        throw std::invalid_argument("screen width and height must be at least 1");
    }
    screenWidth_ = width;
    screenHeight_ = height;
}

// Walks the whole list on each call. Components marked for destruction are left out even though
// they stay in components_ until the next flush.
std::size_t Runtime::ComponentCount() const {
    return static_cast<std::size_t>(
        std::count_if(components_.begin(), components_.end(),
                      [](const Component* c) { return c != nullptr && !c->destroyRequested_; }));
}

// A null parent stands for the root level. The result is the owning list itself, so changes to it
// change the tree.
std::vector<std::unique_ptr<SceneObject>>* Runtime::SiblingsOf(SceneObject* parent) {
    return parent ? &parent->children_ : &roots_;
}

SceneObject& Runtime::CreateObject(std::string name, SceneObject* parent) {
    if (parent != nullptr && &parent->runtime_ != this) {
        throw std::invalid_argument("parent belongs to another runtime");
    }
    auto object = std::make_unique<SceneObject>(*this, std::move(name));
    // Taken before the move empties object. It stays valid afterwards because the list owns a heap
    // object whose address does not change when the list grows.
    SceneObject& ref = *object;
    // Objects and components draw from the same counter, starting at 1, so 0 can mean "before
    // everything" in updateCursor_.
    ref.serial_ = ++nextSerial_;
    ref.parent_ = parent;
    SiblingsOf(parent)->push_back(std::move(object));
    ++objectCount_;
    return ref;
}

std::vector<SceneObject*> Runtime::RootObjects() const {
    std::vector<SceneObject*> out;
    for (const auto& r : roots_) {
        if (!r->destroyRequested_) {
            out.push_back(r.get());
        }
    }
    return out;
}

// Each root is tested before its descendants, and a root's whole tree before the next root. A deep
// match under the first root therefore wins over a second root of that name.
SceneObject* Runtime::Find(std::string_view name) const {
    for (const auto& root : roots_) {
        if (root->destroyRequested_) {
            continue;
        }
        if (root->name_ == name) {
            return root.get();
        }
        if (auto* found = root->FindDescendant(name)) {
            return found;
        }
    }
    return nullptr;
}

// "A/B/C" looks for a root "A" and passes "B/C" to its FindChild. When several roots share the
// name, a root without the child does not end the search.
SceneObject* Runtime::FindPath(std::string_view path) const {
    const auto slash = path.find('/');
    // Without a slash the count is npos, and substr then yields the whole path as the root name.
    const std::string_view rootName = path.substr(0, slash);
    for (const auto& root : roots_) {
        if (!root->destroyRequested_ && root->name_ == rootName) {
            if (slash == std::string_view::npos) {
                return root.get();
            }
            if (auto* found = root->FindChild(path.substr(slash + 1))) {
                return found;
            }
        }
    }
    return nullptr;
}

// Expects a fully constructed component: callbacks_ must be set, and the dynamic_cast behind
// matches sees the derived type only once its constructor has begun. Update lists are not touched
// here; RefreshComponent fills them when the component goes live.
void Runtime::RegisterComponent(Component& component) {
    component.serial_ = ++nextSerial_;
    components_.push_back(&component);
    const std::uint8_t callbacks = component.callbacks_;
    if ((callbacks & Component::kBeforeRender) != 0) {
        beforeRenderers_.push_back(&component);
    }
    if ((callbacks & Component::kAfterRender) != 0) {
        afterRenderers_.push_back(&component);
    }
    // A typed list exists from the first look-up of its type and is not rebuilt later, so a
    // component missed here would stay invisible to look-ups by that type.
    for (TypedList& list : typed_) {
        if (list.matches(&component)) {
            list.items.push_back(&component);
        }
    }
}

void Runtime::CreateComponent(Component& component) {
    // Inside Build the call is put off, so that OnCreate can rely on the whole tree being there.
    if (constructionDepth_ > 0) {
        pendingCreates_.push_back(component.SelfRef());
        return;
    }
    // Set before the callback so a RefreshComponent reached from inside OnCreate already takes
    // effect. If OnCreate throws, the component still counts as created and later receives
    // OnDestroy.
    component.created_ = true;
    Guard(component, "OnCreate", &Component::OnCreate);
    RefreshComponent(component);
}

// Brings live_ in line with the enabled flag and the active state of the hierarchy. Callbacks fire
// only on a change, so calling it again with nothing changed does nothing.
void Runtime::RefreshComponent(Component& component) {
    if (!component.created_) {
        return;
    }
    const bool want = component.enabled_ && component.owner_->ActiveInHierarchy();
    if (want && !component.live_) {
        // Flipped before OnEnable runs, so a nested refresh sees the new state and does not enable
        // twice.
        component.live_ = true;
        // started_ is not reset on disabling, so OnStart runs once in a lifetime however often the
        // component is toggled.
        if (!component.started_) {
            Enlist(starters_, component);
        }
        if ((component.callbacks_ & Component::kUpdate) != 0) {
            Enlist(updaters_, component);
        }
        if ((component.callbacks_ & Component::kFixedUpdate) != 0) {
            Enlist(fixedUpdaters_, component);
        }
        Guard(component, "OnEnable", &Component::OnEnable);
    } else if (!want && component.live_) {
        // The lists keep the entry for now; the next walk skips it and then drops it. With live_
        // already false, the Wake below just clears the sleep flag and does not enlist.
        component.live_ = false;
        Guard(component, "OnDisable", &Component::OnDisable);
        // Enabled again, it starts out awake.
        Wake(component);
    }
}

// Sets a flag and leaves updaters_ alone, since this may be called from within the Update walk.
// The walk skips sleepers and removes them when it finishes.
void Runtime::Sleep(Component& component) {
    if (component.asleep_ || !component.live_ || component.destroyRequested_) {
        return;
    }
    component.asleep_ = true;
    // Waking does not unlist, so this flag keeps a component that sleeps, wakes and sleeps again
    // from appearing twice in sleepers_.
    if (!component.listedAsleep_) {
        component.listedAsleep_ = true;
        sleepers_.push_back(&component);
    }
}

// Rejoining goes through Enlist, which ignores a component still listed because it slept and woke
// before the walk cleaned up.
void Runtime::Wake(Component& component) {
    if (!component.asleep_) {
        return;
    }
    component.asleep_ = false;
    if (component.live_ && !component.destroyRequested_ &&
        (component.callbacks_ & Component::kUpdate) != 0) {
        Enlist(updaters_, component);
    }
}

// Both bounds count whole ticks: fromTick itself is left out and toTick is included. An empty
// range or an empty step table returns time unchanged.
double Runtime::AddTickSteps(double time, std::uint64_t fromTick, std::uint64_t toTick,
                             double speed) const {
    if (fromTick >= toTick || stepRuns_.empty()) {
        return time;
    }
    // The run holding the first tick to add.
    auto run =
        std::upper_bound(stepRuns_.begin(), stepRuns_.end(), fromTick + 1,
                         [](std::uint64_t tick, const StepRun& r) { return tick < r.firstTick; });
    // upper_bound lands one past the run wanted. With runs starting at ticks 1 and 11 and fromTick
    // 8, tick 9 finds the run at 11 and steps back to the one at 1.
    if (run != stepRuns_.begin()) {
        --run;
    }
    for (std::uint64_t tick = fromTick + 1; tick <= toTick; ++run) {
        const auto next = std::next(run);
        // The newest run has no end yet and reaches to toTick. With runs {1, 0.02} and {11, 0.01},
        // going from 8 to 12 at speed 1 adds 0.02 for ticks 9 and 10, then 0.01 for 11 and 12,
        // 0.06 in all.
        const std::uint64_t last =
            next == stepRuns_.end() ? toTick : std::min(toTick, next->firstTick - 1);
        const double step = static_cast<double>(run->delta) * speed;
        // Added one at a time on purpose: a single multiplication would round differently from the
        // Updates this stands in for.
        for (; tick <= last; ++tick) {
            time += step;
        }
    }
    return time;
}

// Sleepers are told while stepRuns_ still holds the old steps, so they can catch up through
// AddTickSteps, and are then woken because the history they would need later is dropped.
void Runtime::ForgetTickSteps() {
    // Works on a copy because a callback may put a component to sleep, and Sleep can append to
    // sleepers_.
    const std::vector<Component*> sleepers = sleepers_;
    for (Component* c : sleepers) {
        if (c->asleep_) {
            Guard(*c, "OnForgettingTicks", &Component::OnForgettingTicks);
            Wake(*c);
        }
    }
    // Reset together with the list; a flag left set would keep the component out of sleepers_ the
    // next time it sleeps.
    for (Component* c : sleepers_) {
        c->listedAsleep_ = false;
    }
    sleepers_.clear();
    stepRuns_.clear();
}

bool Runtime::UpdatePassed(const Component& component) const {
    // The comparison is strict, so a component does not count as passed during its own Update.
    return !inTick_ || component.serial_ < updateCursor_;
}

// Builds may nest. Only the outermost one brings the depth back to 0 and releases the waiting
// OnCreate calls.
SceneObject& Runtime::Build(std::string name, SceneObject* parent,
                            const std::function<void(SceneObject&)>& builder) {
    ++constructionDepth_;
    // Stays null if CreateObject throws, which tells the handler below that there is no object to
    // destroy.
    SceneObject* object = nullptr;
    try {
        object = &CreateObject(std::move(name), parent);
        if (builder) {
            builder(*object);
        }
    } catch (...) {
        --constructionDepth_;
        if (object) {
            RequestDestroy(*object);
        }
        throw;
    }
    if (--constructionDepth_ == 0) {
        FinishConstruction();
    }
    return *object;
}

void Runtime::FinishConstruction() {
    // Taken out first because an OnCreate may call Build, which fills pendingCreates_ and finishes
    // its own batch before returning here.
    auto pending = std::move(pendingCreates_);
    pendingCreates_.clear();
    for (auto& ref : pending) {
        // Skips entries whose component can no longer be reached and those created in the
        // meantime, so OnCreate does not run twice.
        if (Component* c = ref.Get(); c && !c->created_) {
            c->created_ = true;
            Guard(*c, "OnCreate", &Component::OnCreate);
            RefreshComponent(*c);
        }
    }
}

// Registering a name again replaces its builder; trees already built from the old one are
// unaffected.
void Runtime::RegisterTemplate(std::string name, TemplateBuilder builder) {
    templates_[std::move(name)] = std::move(builder);
}

bool Runtime::HasTemplate(std::string_view name) const {
    return templates_.find(name) != templates_.end();
}

SceneObject& Runtime::Instantiate(std::string_view templateName, SceneObject* parent) {
    auto it = templates_.find(templateName);
    if (it == templates_.end()) {
        throw std::invalid_argument("template '" + std::string(templateName) +
                                    "' is not registered");
    }
    // Copy the builder: it may register templates while it runs.
    TemplateBuilder builder = it->second;
    return Build(std::string(templateName), parent, builder);
}

// Marks the object at once but frees nothing: the memory stays until FlushDestroyed, so pointers
// held by the running phase remain usable. A repeated request is ignored.
void Runtime::RequestDestroy(SceneObject& object) {
    if (object.destroyRequested_) {
        return;
    }
    object.MarkDestroyed();
    pendingObjectDestroys_.push_back(object.SelfRef());
}

// Queues one component while its object lives on. FlushDestroyed removes it from the owner's list.
void Runtime::RequestDestroy(Component& component) {
    if (component.destroyRequested_) {
        return;
    }
    component.destroyRequested_ = true;
    pendingComponentDestroys_.push_back(component.SelfRef());
}

// Runs the farewell callbacks for a whole tree without freeing it; ReleaseObject does that later.
// The three passes matter: everything is disabled before anything receives OnDestroy.
void Runtime::DestroySubtree(SceneObject& object) {
    std::vector<SceneObject*> subtree{&object};
    // Indexed because the vector grows while it is read; parents come before their children.
    for (std::size_t i = 0; i < subtree.size(); ++i) {
        for (auto& child : subtree[i]->children_) {
            subtree.push_back(child.get());
        }
    }
    for (SceneObject* o : subtree) {
        for (auto& c : o->components_) {
            if (c->live_) {
                c->live_ = false;
                Guard(*c, "OnDisable", &Component::OnDisable);
            }
        }
    }
    // Follows the OnDisable pass so that routines and calls started from an OnDisable are stopped
    // too.
    for (SceneObject* o : subtree) {
        for (auto& c : o->components_) {
            routines_->StopAll(*c);
            CancelAllCalls(*c);
        }
    }
    for (SceneObject* o : subtree) {
        for (auto& c : o->components_) {
            // A component whose OnCreate never ran gets no OnDestroy, which keeps the two paired.
            if (c->created_) {
                Guard(*c, "OnDestroy", &Component::OnDestroy);
            }
        }
    }
}

void Runtime::ReleaseObject(SceneObject& object) {
    std::size_t count = 0;
    std::vector<SceneObject*> subtree{&object};
    for (std::size_t i = 0; i < subtree.size(); ++i) {
        ++count;
        for (auto& child : subtree[i]->children_) {
            subtree.push_back(child.get());
        }
    }
    auto* siblings = SiblingsOf(object.parent_);
    for (auto it = siblings->begin(); it != siblings->end(); ++it) {
        if (it->get() == &object) {
            // Ownership is moved to a local, so the destructors run on return, after the sibling
            // list and objectCount_ are already up to date.
            auto dying = std::move(*it);
            siblings->erase(it);
            objectCount_ -= count;
            return;
        }
    }
}

void Runtime::FlushDestroyed() {
    // Runs again while OnDestroy handlers destroy further objects.
    for (int round = 0; round < 1000; ++round) {
        if (pendingObjectDestroys_.empty() && pendingComponentDestroys_.empty()) {
            return;
        }
        // The queues are emptied up front; requests made by the callbacks below collect for the
        // next round.
        auto objects = std::move(pendingObjectDestroys_);
        pendingObjectDestroys_.clear();
        auto components = std::move(pendingComponentDestroys_);
        pendingComponentDestroys_.clear();

        std::vector<SceneObject*> batch;
        for (auto& ref : objects) {
            SceneObject* o = ref.Get();
            if (o == nullptr) {
                continue;
            }
            // A subtree whose ancestor also goes is handled with the ancestor.
            bool covered = false;
            // If A and its child B are both queued, only A enters the batch. Handling B as well
            // would repeat its callbacks and release it twice.
            for (const SceneObject* p = o->parent_; p != nullptr; p = p->parent_) {
                if (p->destroyRequested_) {
                    covered = true;
                    break;
                }
            }
            if (!covered) {
                batch.push_back(o);
            }
        }
        for (SceneObject* o : batch) {
            DestroySubtree(*o);
        }
        std::vector<Component*> lone;
        for (auto& ref : components) {
            Component* c = ref.Get();
            // When the owner is going too, the component is left to the owner's own destruction.
            if (c == nullptr || c->owner_->destroyRequested_) {
                continue;
            }
            lone.push_back(c);
            if (c->live_) {
                c->live_ = false;
                Guard(*c, "OnDisable", &Component::OnDisable);
            }
            routines_->StopAll(*c);
            CancelAllCalls(*c);
            if (c->created_) {
                Guard(*c, "OnDestroy", &Component::OnDestroy);
            }
        }
        const auto gone = [](const Component* c) { return c->destroyRequested_; };
        // Raw pointers leave all lists before the owners below free the components. Components
        // marked during this round's callbacks are unlisted here as well, but stay in memory until
        // the next round.
        std::erase_if(components_, gone);
        for (auto* list : {&starters_.items, &updaters_.items, &fixedUpdaters_.items,
                           &beforeRenderers_, &afterRenderers_, &sleepers_}) {
            std::erase_if(*list, gone);
        }
        for (TypedList& list : typed_) {
            std::erase_if(list.items, gone);
        }
        // Must come before the batch is released, while the owners reached through owner_ are
        // still alive.
        for (Component* c : lone) {
            auto& list = c->owner_->components_;
            std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
        }
        for (SceneObject* o : batch) {
            ReleaseObject(*o);
        }
    }
    // Whatever is still queued stays there for the next call.
    log_->Error("Destroying objects did not settle after 1000 rounds");
}

// Catches what derives from std::exception; anything else passes through to the caller.
void Runtime::Guard(Component& component, const char* what, void (Component::*callback)()) {
    try {
        (component.*callback)();
    } catch (const std::exception& e) {
        log_->Error(std::string(what) + " of '" + component.Name() + "' failed: " + e.what());
    }
}

void Runtime::Guard(const std::string& who, const char* what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log_->Error(std::string(what) + " of '" + who + "' failed: " + e.what());
    }
}

// One exception guard around the whole walk: a throw is logged as the call
// of that component and the walk goes on with the next one. The list may grow
// while it is walked; only the first `count` entries are visited.
template <class Fn>
void Runtime::VisitGuarded(const std::vector<Component*>& list, std::size_t count, const char* what,
                           Fn&& visit) {
    std::size_t i = 0;
    // The bound is worked out anew each time because a callback can change the list's size. The
    // index lives outside the try block so the handler knows which component threw.
    while (i < std::min(count, list.size())) {
        try {
            for (; i < std::min(count, list.size()); ++i) {
                visit(*list[i]);
            }
        } catch (const std::exception& e) {
            log_->Error(std::string(what) + " of '" + list[i]->Name() + "' failed: " + e.what());
            ++i;
        }
    }
}

// Keeps the list sorted by serial, so a component enabled late returns to its place in creation
// order instead of the end.
void Runtime::Enlist(LiveList& list, Component& component) {
    auto& items = list.items;
    const auto at = std::lower_bound(
        items.begin(), items.end(), component.serial_,
        [](const Component* c, std::uint64_t serial) { return c->serial_ < serial; });
    if (at != items.end() && *at == &component) {
        return;
    }
    const auto index = static_cast<std::size_t>(at - items.begin());
    items.insert(at, &component);
    // One that joins before the entry being visited was passed already.
    if (list.walking && index <= list.cursor) {
        // With the cursor at 3 and an insert at 1, the entry being visited moves to 4. The cursor
        // follows it; otherwise that entry would be visited a second time.
        ++list.cursor;
    }
}

// Visits, in creation order, the entries of components that existed when the
// walk began, under one exception guard: a throw is logged as that
// component's call and the walk goes on with the next. Afterwards only the
// entries `keep` accepts stay.
template <class Visit, class Keep>
void Runtime::WalkLive(LiveList& list, const char* what, Visit&& visit, Keep&& keep) {
    if (list.items.empty()) {
        return;
    }
    // Clears the walking flag on any way out, including an exception the handler below does not
    // catch. Left set, it would make Enlist shift a cursor nobody is using.
    struct Walking {
        LiveList& list;
        explicit Walking(LiveList& l) : list(l) {
            list.walking = true;
            list.cursor = 0;
        }
        ~Walking() { list.walking = false; }
    } walking(list);
    // Serials only rise and the list is sorted, so the first entry above this mark ends the walk.
    const std::uint64_t last = nextSerial_;
    auto& items = list.items;
    // A reference, not a copy, since Enlist may move the cursor during a visit.
    auto& i = list.cursor;
    while (i < items.size() && items[i]->serial_ <= last) {
        try {
            for (; i < items.size() && items[i]->serial_ <= last; ++i) {
                visit(*items[i]);
            }
        } catch (const std::exception& e) {
            log_->Error(std::string(what) + " of '" + items[i]->Name() + "' failed: " + e.what());
            // Steps past the entry that threw; without this the outer loop would call it again
            // endlessly.
            ++i;
        }
    }
    // Entries are removed after the walk so that none shift under the cursor.
    std::erase_if(items, [&keep](Component* c) { return !keep(*c); });
}

void Runtime::RunUpdates() {
    // Components added while this runs wait for the next tick, for OnStart as
    // for Update.
    const std::uint64_t last = nextSerial_;
    WalkLive(
        starters_, "OnStart",
        [](Component& c) {
            if (c.live_ && !c.started_ && !c.destroyRequested_) {
                // Set before the call, so an OnStart that throws is logged once and not tried
                // again each tick.
                c.started_ = true;
                c.OnStart();
            }
        },
        [](const Component& c) { return c.live_ && !c.started_ && !c.destroyRequested_; });
    WalkLive(
        updaters_, "Update",
        [this, last](Component& c) {
            // Recorded even for entries that are then skipped, because UpdatePassed compares
            // serials and can be asked about any component.
            updateCursor_ = c.serial_;
            // The check against last is needed because this walk takes its own, later mark, which
            // would let in components created by an OnStart just before.
            if (c.started_ && c.live_ && !c.destroyRequested_ && !c.asleep_ && c.serial_ <= last) {
                c.Update();
            }
        },
        [](const Component& c) { return c.live_ && !c.destroyRequested_ && !c.asleep_; });
    // Makes UpdatePassed true for all components during the rest of the tick.
    updateCursor_ = UINT64_MAX;
}

// Can run several times in a tick, or not at all. It comes before RunUpdates, so a new component
// gets no FixedUpdate until the tick after its OnStart.
void Runtime::RunFixedUpdates() {
    WalkLive(
        fixedUpdaters_, "FixedUpdate",
        [](Component& c) {
            if (c.started_ && c.live_ && !c.destroyRequested_) {
                c.FixedUpdate();
            }
        },
        [](const Component& c) { return c.live_ && !c.destroyRequested_; });
}

CallHandle Runtime::ScheduleCall(const Component& host, std::string name, double seconds,
                                 std::function<void()> fn) {
    // NaN fails every comparison and positive infinity is never reached, so such calls would sit
    // in the list without running. Negative delays are accepted and run on the next frame.
    if (!std::isfinite(seconds)) {
        throw std::invalid_argument("seconds must be finite");
    }
    DelayedCall call{++nextCallId_,
                     &host,
                     host.AliveToken(),
                     std::move(name),
                     clock_.FrameTime() + seconds,
                     static_cast<std::int64_t>(clock_.FrameCount()),
                     std::move(fn)};
    calls_.push_back(std::move(call));
    return CallHandle{nextCallId_};
}

// Only flags the call; RunDelayedCalls erases it. This also stops one already picked as due, since
// the flag is checked again just before running.
void Runtime::CancelCall(CallHandle handle) {
    for (auto& call : calls_) {
        if (call.id == handle.id) {
            call.cancelled = true;
        }
    }
}

void Runtime::CancelCalls(const Component& host, std::string_view name) {
    for (auto& call : calls_) {
        if (call.host == &host && call.name == name) {
            call.cancelled = true;
        }
    }
}

void Runtime::CancelAllCalls(const Component& host) {
    for (auto& call : calls_) {
        if (call.host == &host) {
            call.cancelled = true;
        }
    }
}

// The alive token is tested as well as the address, because a new component can be given the
// memory of a freed one.
bool Runtime::IsCallPending(const Component& host, std::string_view name) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const DelayedCall& call) {
        return !call.cancelled && call.host == &host && call.name == name &&
               !call.hostAlive.expired();
    });
}

void Runtime::RunDelayedCalls() {
    const double now = clock_.FrameTime();
    const auto frame = static_cast<std::int64_t>(clock_.FrameCount());
    // Kept between ticks; delayed calls run only here, never nested.
    auto& due = dueCalls_;
    due.clear();
    for (const auto& call : calls_) {
        // Requiring a later frame means a call with zero delay waits for the next one, so a call
        // that reschedules itself cannot loop within a tick. The epsilon absorbs rounding in the
        // summed times.
        if (!call.cancelled && frame > call.afterFrame && now + Clock::kEpsilon >= call.due) {
            due.emplace_back(call.due, call.id);
        }
    }
    // Pairs sort by time, then by id: {2.0, 5}, {1.5, 7}, {2.0, 3} run as 7, 3, 5, so calls due
    // together keep the order they were scheduled in.
    std::stable_sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        (void)when;
        std::function<void()> fn;
        const Component* host = nullptr;
        std::weak_ptr<void> hostAlive;
        // Looked up by id each time, as an earlier call may have cancelled this one or grown
        // calls_ and moved its entries.
        for (auto& call : calls_) {
            if (call.id == id && !call.cancelled) {
                // Spent before it runs, so IsCallPending is already false inside the call and it
                // can schedule itself again under the same name.
                call.cancelled = true;
                if (!call.hostAlive.expired() && !call.host->destroyRequested_) {
                    // Moved to a local because the running function may schedule more calls, and a
                    // reallocation of calls_ would move it while it executes.
                    fn = std::move(call.fn);
                    host = call.host;
                    hostAlive = call.hostAlive;
                }
                break;
            }
        }
        if (fn) {
            try {
                fn();
            } catch (const std::exception& e) {
                // The host's name is read only for the message: a destroyed
                // host stays in memory until the end of the tick.
                const std::string who = hostAlive.expired() ? std::string("?") : host->Name();
                log_->Error("Delayed call of '" + who + "' failed: " + e.what());
            }
        }
    }
    std::erase_if(calls_, [](const DelayedCall& call) { return call.cancelled; });
}

void Runtime::RegisterScene(std::string name, SceneBuilder builder) {
    scenes_[std::move(name)] = std::move(builder);
}

// True means the request was accepted, not that the scene was built: a builder that throws is only
// logged.
bool Runtime::LoadScene(std::string_view name) {
    if (scenes_.find(name) == scenes_.end()) {
        log_->Error("Scene '" + std::string(name) + "' is not registered");
        return false;
    }
    if (inTick_) {
        // Holds a single name, so the last request made in a tick wins.
        pendingSceneLoad_ = std::string(name);
    } else {
        DoLoadScene(std::string(name));
    }
    return true;
}

// An unknown name gives an operation that is already done and failed, so a caller waiting on done
// does not hang. The operation is shared, letting the caller change allowActivation while it
// waits.
std::shared_ptr<SceneLoadOperation> Runtime::LoadSceneAsync(std::string_view name) {
    auto op = std::make_shared<SceneLoadOperation>();
    op->sceneName = std::string(name);
    if (scenes_.find(name) == scenes_.end()) {
        log_->Error("Scene '" + op->sceneName + "' is not registered");
        op->failed = true;
        op->done = true;
        return op;
    }
    asyncLoads_.push_back(op);
    return op;
}

void Runtime::ProcessAsyncLoads() {
    // Moved out because a builder may request further loads, which join the new list and wait for
    // the next pass.
    auto loads = std::move(asyncLoads_);
    asyncLoads_.clear();
    for (auto& op : loads) {
        // The first pass only reports 0.9. A load requested during tick 5 reaches 0.9 at the end
        // of tick 5 and activates at the end of tick 6, or later while allowActivation is false.
        if (op->progress < 0.9f) {
            op->progress = 0.9f;
            asyncLoads_.push_back(op);
        } else if (!op->allowActivation) {
            asyncLoads_.push_back(op);
        } else {
            DoLoadScene(op->sceneName);
            op->progress = 1.0f;
            op->done = true;
        }
    }
}

void Runtime::DoLoadScene(const std::string& name) {
    // Any load starting here drops a deferred LoadScene request. This empties the member, so name
    // must not refer to pendingSceneLoad_.
    pendingSceneLoad_.clear();
    auto it = scenes_.find(name);
    if (it == scenes_.end()) {
        return;
    }
    // Copied because the builder may register its own scene name again while it runs.
    SceneBuilder builder = it->second;
    for (auto& root : roots_) {
        // Only the flag on roots is looked at; a flagged child goes with a root that is not kept.
        if (!root->keepAcrossLoads_) {
            RequestDestroy(*root);
        }
    }
    // Old objects are gone before the builder runs, so its look-ups cannot find them.
    FlushDestroyed();
    // Set ahead of the builder, which therefore sees its own scene's name and count.
    sceneName_ = name;
    ++sceneLoads_;
    // The builder runs like any other code: components it adds are created at
    // once, so it can use them while it builds the rest of the scene.
    try {
        builder(*this);
    } catch (const std::exception& e) {
        log_->Error("Scene '" + name + "' failed to build: " + e.what());
    }
    if (!inTick_) {
        FlushDestroyed();
    }
    // Raised even when the builder failed, with whatever it managed to build.
    sceneLoaded_.Raise(name);
}

void Runtime::Tick() {
    if (inTick_) {
        throw std::logic_error("Runtime::Tick called from inside a tick");
    }
    TickScope scope(inTick_, *routines_);
    clock_.BeginTick();
    ++ticks_;
    // No serial is below 0, so UpdatePassed answers false for all components until the Update walk
    // starts.
    updateCursor_ = 0;
    const float delta = clock_.DeltaTime();
    // A run is added only when the step changes: ten ticks of 0.02 followed by one of 0.01 give
    // {1, 0.02} and {11, 0.01}. Constant speed thus costs a single entry.
    if (stepRuns_.empty() || stepRuns_.back().delta != delta) {
        // At the limit the history is dropped before the new run is added, so the table never
        // exceeds kKeptStepRuns entries.
        if (stepRuns_.size() >= kKeptStepRuns) {
            ForgetTickSteps();
        }
        stepRuns_.push_back({ticks_, delta});
    }
    networkPhase_.Raise();
    inputPhase_.Raise();
    while (clock_.TakePhysicsStep()) {
        RunFixedUpdates();
        routines_->RunPhysicsPhase();
    }
    clock_.EndPhysicsSteps();
    RunUpdates();
    routines_->RunFramePhase();
    RunDelayedCalls();
    routines_->RunEndOfFramePhase();
    // Placed after the delayed calls and the routine phases, which may still touch objects
    // destroyed earlier in the tick.
    FlushDestroyed();
    // Comes before the deferred LoadScene, so an activation here discards a request made earlier
    // in the tick. A LoadScene made by the activated builder is carried out just below.
    ProcessAsyncLoads();
    if (!pendingSceneLoad_.empty()) {
        // A copy is needed because DoLoadScene clears the member before it uses the name.
        const std::string name = pendingSceneLoad_;
        DoLoadScene(name);
        FlushDestroyed();
    }
}

void Runtime::RunTicks(std::uint64_t ticks) {
    for (std::uint64_t i = 0; i < ticks; ++i) {
        Tick();
    }
}

void Runtime::RunFor(double seconds) {
    // Written as a negation so that NaN is turned away along with zero and negative times.
    if (!(seconds > 0.0)) {
        return;
    }
    // The small subtraction keeps rounding from costing an extra tick: a quotient of 3.0000001
    // gives 3 ticks, while 3.2 gives 4.
    const auto ticks = static_cast<std::uint64_t>(std::ceil(seconds / Clock::kTickSeconds - 1e-6));
    RunTicks(ticks);
}

// A predicate that already holds costs no tick. It is also tested once after the last tick
// allowed, before the limit is looked at.
bool Runtime::RunUntil(const std::function<bool()>& predicate, double limitSeconds) {
    const double end = clock_.UnscaledTime() + limitSeconds;
    while (!predicate()) {
        if (clock_.UnscaledTime() + Clock::kEpsilon >= end) {
            return false;
        }
        Tick();
    }
    return true;
}

// Components added by a render hook are visited in the same pass.
void Runtime::NotifyBeforeRender() {
    // SIZE_MAX leaves the current list size as the only bound, which is what lets newly added
    // components in.
    VisitGuarded(beforeRenderers_, SIZE_MAX, "OnBeforeRender", [](Component& c) {
        if (c.live_ && !c.destroyRequested_) {
            c.OnBeforeRender();
        }
    });
}

void Runtime::NotifyAfterRender() {
    VisitGuarded(afterRenderers_, SIZE_MAX, "OnAfterRender", [](Component& c) {
        // The render lists hold components whether or not they are live, so the state is checked
        // at each visit.
        if (c.live_ && !c.destroyRequested_) {
            c.OnAfterRender();
        }
    });
}

}  // namespace engine
