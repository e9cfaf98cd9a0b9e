#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "game/scene/Replay.h"

namespace game {

class OfflineMatch;
class StateManager;

// Where this device keeps its replays: `replays/` in the data folder unless
// set otherwise; no folder (an account kept in memory) writes none.
struct ReplaySettings {
    static constexpr std::size_t kKeep = 50;
    std::filesystem::path folder;
    bool folderSet = false;
    // 0 keeps every replay.
    std::size_t keep = kKeep;
    static ReplaySettings& Of(engine::Runtime& rt);
    std::filesystem::path Folder(const engine::Runtime& rt) const;
};

// Keeps the replay of the match it sits beside: the set-up when attached,
// each input as the match applies it, each settled turn's hash and dump, and
// the file, written whole, once the match has ended (or is left unfinished).
// The replay a file of the recorder's belongs to (its name without the
// extension), for a replay or one of its state dumps; none for any other name.
std::optional<std::string> RecorderReplayStem(const std::string& fileName);
// Drops the oldest of the recorder's replays in `folder`, and their dumps,
// until `keep` are left counting `keepPath`, which is never dropped.
void PruneReplays(const std::filesystem::path& folder, const std::filesystem::path& keepPath,
                  std::size_t keep);

class ReplayRecorder : public engine::Component {
  public:
    // Called by the match set-up once both armies stand.
    static ReplayRecorder& Attach(OfflineMatch& scene, const std::string& mode,
                                  engine::Random::State setupStream, bool startedInTick);

    const Replay& Current() const { return replay_; }
    // Where the file went; empty until written or when nothing is written.
    const std::filesystem::path& WrittenPath() const { return written_; }
    // The state dumps of turns that parted from the other peer's.
    const std::vector<std::filesystem::path>& DumpPaths() const { return dumps_; }
    // Raised as each turn settles, with the turn just recorded.
    engine::Event<const Replay::Turn&>& TurnRecorded() { return turnRecorded_; }
    bool StartedInTick() const { return startedInTick_; }
    // Writes the replay now, at most once per match.
    void Finish();

  protected:
    void Update() override;
    void OnDestroy() override;

  private:
    void Record(const AppliedInput& input);
    // Keeps the state dump of a turn that parted from the other peer's.
    void WriteDivergence(int turn, std::uint64_t mine, std::uint64_t theirs);
    void Settle();
    std::uint64_t Tick() const;
    // The replay's file in `folder`, chosen on first need and kept.
    std::filesystem::path ReplayPath(const std::filesystem::path& folder);

    // Seed and start frame as soon as the match has them, so a replay can be
    // written even when the match went first.
    void TakeStart();

    engine::Ref<OfflineMatch> scene_;
    engine::Ref<StateManager> match_;
    std::optional<std::int32_t> seed_;
    std::uint64_t startFrame_ = 0;
    Replay replay_;
    bool startedInTick_ = false;
    bool finished_ = false;
    std::filesystem::path written_;
    // The file's name without its extension, fixed when the match starts so
    // that dumps written during the match sit beside it.
    std::string stem_;
    std::filesystem::path path_;
    std::vector<std::filesystem::path> dumps_;
    engine::ScopedSubscription divergences_;
    engine::ScopedSubscription inputs_;
    engine::ScopedSubscription turns_;
    engine::Event<const Replay::Turn&> turnRecorded_;
};

}  // namespace game
