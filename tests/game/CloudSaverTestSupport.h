#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/services/SavedGames.h"
#include "game/persistence/CloudData.h"
#include "game/persistence/CloudSaver.h"
#include "support/TempDir.h"

// What the key store's tests share: a data folder, its log and its files.
namespace cloudtest {

namespace fs = std::filesystem;
using engine::Log;
using game::CloudSaver;

inline engine::RuntimeOptions OptionsFor(const fs::path& dataDir) {
    engine::RuntimeOptions options;
    options.dataDir = dataDir;
    options.logToStderr = false;
    return options;
}

inline std::size_t CountLines(engine::Runtime& rt, Log::Level level, std::string_view text) {
    std::size_t count = 0;
    for (const auto& entry : rt.Logger().Recent()) {
        if (entry.level == level && entry.text.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

inline std::string FileText(const fs::path& path) {
    return engine::ReadFile(path).value_or("<none>");
}

inline constexpr const char* kEmptyJson = R"({"CloudKeyValues":[]})";

// Running as root, permissions stop nothing; this path gives a real read error.
inline constexpr const char* kUnreadable = "/proc/self/mem";

// What an earlier run left in the folder's preferences, there before the next run starts.
inline void LeaveInPrefs(const fs::path& dataDir, std::string_view key, std::string_view text) {
    engine::Runtime earlier(OptionsFor(dataDir));
    earlier.Prefs().SetString(key, text);
    ASSERT_TRUE(earlier.Prefs().Save());
}

// One phone on a data folder of its own, with the board's side of sign-in.
struct Phone {
    explicit Phone(const fs::path& dataDir) : Phone(OptionsFor(dataDir)) {}
    explicit Phone(const engine::RuntimeOptions& options) : rt(options) {
        saver.SetPlatform(CloudSaver::Platform::Android);
        saver.SetNetworkReachable([this] { return reachable; });
        StartBoard();
    }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    engine::Runtime rt;
    engine::SavedGamesStandIn& cloud =
        rt.Services().Emplace<engine::SavedGamesStandIn>(rt, rt.Options().dataDir / "cloud");
    CloudSaver& saver = CloudSaver::Of(rt);
    bool reachable = true;
    bool boardInitialised = false;
    bool indicatorHidden = false;
    // What the board's post-sign-in set-up does to the store, e.g. starter units.
    std::function<void()> onAuthenticationInit;

    void StartBoard() {
        boardInitialised = false;
        indicatorHidden = false;
        saver.Initialize({[this] {
                              boardInitialised = true;
                              if (onAuthenticationInit) {
                                  onAuthenticationInit();
                              }
                          },
                          [this] { indicatorHidden = true; }});
    }
    void Settle() {
        ASSERT_TRUE(rt.RunUntil([this] { return !cloud.HasPendingAnswers(); }, 5.0));
    }
    void SignIn() {
        saver.Synchronize();
        Settle();
    }
    std::string CloudText() {
        const auto data = cloud.StoredData(CloudSaver::CloudDataKey);
        return data ? game::FromBytes(*data).value_or("<not utf-8>") : "<none>";
    }
    void PutInCloud(const std::string& json) {
        ASSERT_TRUE(cloud.Store(CloudSaver::CloudDataKey, game::ToBytes(json)));
    }
    std::string LocalCopy() { return rt.Prefs().GetString(CloudSaver::CloudDataKey, "<none>"); }
};

// A base class ahead of Phone, so that the folder exists before the phone starts.
struct DataFolder {
    testsupport::TempDir dir;
};

}  // namespace cloudtest
