// Offline matches for fixed seeds, with the hash of the whole match state
// (health, cells, cooldowns, effects, clocks and the random stream) after each
// play-out, compared with the hashes recorded before the engine was made
// faster. A turn line only counts the living; this sees any difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/core/Runtime.h"
#include "game/economy/Collection.h"
#include "game/online/MatchMessages.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"

namespace {

namespace fs = std::filesystem;

// One match as the autoplay mode plays it: a fresh account in memory, the
// player's side tapped by the autoplayer, the other side by the CPU.
std::string PlayHashed(const fs::path& assets, int seed) {
    engine::RuntimeOptions options;
    engine::Runtime rt(options);
    rt.Rng().InitState(seed);
    if (game::Definitions::Load(rt, assets) == nullptr) {
        return "content failed to load\n";
    }
    auto& store = game::CloudSaver::Of(rt);
    auto& collection = game::Collection::Of(rt);
    store.Initialize({nullptr, nullptr});
    collection.Initialize();
    collection.SetMyCollection();
    game::OfflineMatch* scene = nullptr;
    rt.RegisterScene("Game Board", [&](engine::Runtime& r) {
        scene = &game::OfflineMatch::Start(r, seed);
        r.CreateObject("Autoplayer").AddComponent<game::Autoplayer>().Configure(*scene, seed);
    });
    rt.LoadScene("Game Board");
    if (scene == nullptr) {
        return "no match\n";
    }
    std::string out;
    int turn = 0;
    scene->Match().StartTurnEvent().Subscribe([&] {
        ++turn;
        out += "seed " + std::to_string(seed) + " turn " + std::to_string(turn) + " " +
               game::HashText(game::MatchStateHash(scene->Board(), scene->Match())) + "\n";
    });
    // Four game hours, as the autoplay mode allows.
    for (int tick = 0; tick < 4 * 3600 * 60 && !scene->Ended(); ++tick) {
        rt.Tick();
    }
    out += "seed " + std::to_string(seed) + " " + scene->Outcome() + " after " +
           std::to_string(rt.Time().UnscaledTime()) + " s\n";
    return out;
}

TEST(StateHashGolden, TwentySeedsPlayTheRecordedStatesTurnByTurn) {
    std::string error;
    const fs::path assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    const fs::path file = assets.parent_path() / "tests" / "game" / "golden" / "state-hashes.txt";
    std::ifstream in(file, std::ios::binary);
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string got;
    for (int seed = 1; seed <= 20; ++seed) {
        got += PlayHashed(assets, seed);
    }
    // Recording is a deliberate act: it replaces what every later run is held to.
    if (const char* record = std::getenv("TARNHOLLOW_RECORD_STATE_HASHES")) {
        std::ofstream(record, std::ios::binary) << got;
    }
    ASSERT_FALSE(want.empty()) << "no recorded hashes in " << file;
    std::istringstream a(want);
    std::istringstream b(got);
    std::string x;
    std::string y;
    for (int line = 1;; ++line) {
        x.clear();
        y.clear();
        const bool more = static_cast<bool>(std::getline(a, x));
        if (!static_cast<bool>(std::getline(b, y)) && !more) {
            break;
        }
        ASSERT_EQ(y, x) << "line " << line << " of " << file;
    }
    EXPECT_EQ(got, want);
}

}  // namespace
