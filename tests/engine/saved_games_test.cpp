/*
 * Feeds damaged and unreadable save files to the saved-games service and checks its answers, what
 * it logs and what is left on disk. The fixture points a runtime and the service at a temporary
 * folder, and the tests write the save file directly, behind the service's back. Content that can
 * be read but not understood is moved to a side copy, while a file that cannot be read at all
 * stays where it is and makes each request fail.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/services/SavedGames.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::Log;
using engine::SavedGameMetadata;
using engine::SavedGamesStandIn;
using engine::SavedGameStatus;
using testsupport::TempDir;

engine::RuntimeOptions OptionsFor(const fs::path& dataDir) {
    engine::RuntimeOptions options;
    options.dataDir = dataDir;
    options.logToStderr = false;
    return options;
}

// Member order matters: the runtime takes its data folder from dir, and the service takes both, so
// dir is built first and destroyed last.
class SavedGamesFolder : public testing::Test {
  protected:
    TempDir dir;
    engine::Runtime rt{OptionsFor(dir.path())};
    SavedGamesStandIn cloud{rt, dir.path() / "cloud"};
    fs::path File() const { return dir.path() / "cloud" / "Save.savedgame"; }
};

TEST_F(SavedGamesFolder, WrongShapedFileIsKeptAsideWithTheReason) {
    struct Row {
        std::string text;
        const char* reason;
    };
    const Row rows[] = {
        {"[1]", "expected an object, got array"},
        {R"({"playedSeconds":0,"data":""})", "field version: missing"},
        {R"({"version":-1,"playedSeconds":0,"data":""})",
         "field version: expected unsigned integer, got integer"},
        {R"({"version":1,"playedSeconds":"long","data":""})",
         "field playedSeconds: expected number, got string"},
        {R"({"version":1,"playedSeconds":0})", "field data: missing"},
        {R"({"version":1,"playedSeconds":0,"data":"abc"})",
         "field data: expected pairs of lower-case hexadecimal digits"},
        {"not json", "parse error at line 1, column 2: syntax error"},
        {std::string(100000, '['), "nested deeper than 64 levels"},
    };
    // The bad files pile up across the rows. The first copy is Save.savedgame.bad, the second
    // Save.savedgame.bad.1 and so on, so a later failure must not overwrite an earlier copy.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.reason);
        ASSERT_TRUE(engine::WriteFileAtomic(File(), row.text));
        // Without this a message from an earlier row could satisfy the checks below.
        rt.Logger().ClearRecent();
        EXPECT_EQ(cloud.StoredData("Save"), std::nullopt);
        const std::string copy = File().string() + (i == 0 ? ".bad" : ".bad." + std::to_string(i));
        const std::string line =
            rt.Logger().Recent().empty() ? "" : rt.Logger().Recent().back().text;
        EXPECT_TRUE(rt.Logger().Contains(
            Log::Level::Error, std::string("is unreadable and was kept aside: ") + row.reason))
            << line;
        EXPECT_TRUE(rt.Logger().Contains(Log::Level::Error, "(now " + copy + ")")) << line;
        EXPECT_EQ(engine::ReadFile(copy), row.text);
        EXPECT_FALSE(fs::exists(File()));
    }
}

// Running as root, permissions stop nothing; this path gives a real read error.
TEST_F(SavedGamesFolder, UnreadableFileIsLeftInPlaceAndEveryAnswerFails) {
    // create_symlink does not make missing parent folders.
    fs::create_directories(File().parent_path());
    fs::create_symlink("/proc/self/mem", File());
    // Left empty until a callback runs, so a request that is never answered fails the comparison
    // too.
    std::optional<SavedGameStatus> opened;
    std::optional<SavedGameStatus> read;
    std::optional<SavedGameStatus> committed;
    cloud.OpenWithAutomaticConflictResolution(
        "Save", engine::SavedGameDataSource::CacheOrNetwork,
        engine::SavedGameConflictStrategy::LongestPlayedTime,
        [&](SavedGameStatus status, std::optional<SavedGameMetadata>) { opened = status; });
    SavedGameMetadata game;
    game.fileName = "Save";
    cloud.ReadBinaryData(game, [&](SavedGameStatus status,
                                   std::optional<std::vector<std::uint8_t>>) { read = status; });
    cloud.CommitUpdate(
        game, engine::SavedGameMetadataUpdate{}, {'x'},
        [&](SavedGameStatus status, std::optional<SavedGameMetadata>) { committed = status; });
    // Answers that are queued rather than given inside the call need this before they can be
    // checked.
    cloud.Pump();
    EXPECT_EQ(opened, SavedGameStatus::InternalError);
    EXPECT_EQ(read, SavedGameStatus::InternalError);
    EXPECT_EQ(committed, SavedGameStatus::InternalError);
    EXPECT_FALSE(cloud.Store("Save", {'y'}));
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Error, "cannot be read"));
    EXPECT_FALSE(rt.Logger().Contains(Log::Level::Error, "kept aside"));
    // Looks at the link itself, not its target, to show that neither the commit nor Store put a
    // new file in its place.
    EXPECT_EQ(fs::read_symlink(File()), "/proc/self/mem");
    EXPECT_FALSE(fs::exists(File().string() + ".bad"));
}

}  // namespace
