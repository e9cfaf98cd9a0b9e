/*
 * Exercises the engine's platform layer: atomic file writes and guarded reads, JSON parsing with
 * typed getters, the random generator, the preferences store and the choice of data folder. Test
 * files are written and inspected with plain iostream helpers and live under a TempDir, so a bug
 * in the engine's own reader or writer cannot hide itself. Table-driven tests loop over local Case
 * rows and label them with SCOPED_TRACE, so a failure names its row. The random tests replay draws
 * against a second generator written out here. The preferences tests share a fixture with a log
 * and a path, and typically save one store and open another on the same file to see what reached
 * the disk. Several cases need a Linux-like system with /proc, /dev/zero and named pipes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "support/TempDir.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/Files.h"
#include "engine/platform/Json.h"
#include "engine/platform/PrefsStore.h"
#include "engine/platform/Random.h"

namespace {

namespace fs = std::filesystem;
using engine::Log;
using engine::Random;
using nlohmann::ordered_json;

using testsupport::TempDir;

// Plain iostreams, so the checks do not lean on the code under test.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    // The stream creates no folders and a failed open is not reported here, so the parent folder
    // has to exist before the call.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file. Where that
// difference matters, a test has to check existence as well.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends to the last name without a separator, which operator/ would insert: "prefs.json" with
// ".bad" becomes "prefs.json.bad". The path is taken by value, so the caller's copy stays as it
// was.
fs::path WithSuffix(fs::path path, const char* suffix) {
    path += suffix;
    return path;
}

bool Mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------- Files

TEST(FilesWrite, CreatesFoldersAndRoundTripsBinaryBytes) {
    TempDir dir;
    // Neither "a" nor "a/b" exists yet, so the write has to create two levels of folders.
    const fs::path path = dir.path() / "a" / "b" / "save.bin";
    // The length is spelled out because the literal holds a NUL: built from the pointer alone, the
    // string would end after "head". The 13 bytes are 4 letters, 4 control or high bytes, a space
    // and 4 letters.
    const std::string bytes("head\0\xff\n\r tail", 13);
    std::string error;
    ASSERT_TRUE(engine::WriteFileAtomic(path, bytes, &error)) << error;
    EXPECT_EQ(ReadBytes(path), bytes);

    // The bytes on disk were already checked without the engine, so a mismatch here points at
    // ReadFile and not at the write.
    const std::optional<std::string> read = engine::ReadFile(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, bytes);
    EXPECT_FALSE(fs::exists(WithSuffix(path, ".tmp")));
}

TEST(FilesWrite, ReplacesTheOldFileAndLeavesNoTemp) {
    TempDir dir;
    const fs::path path = dir.path() / "prefs.json";
    // The old text is longer than the new one, so a write in place without truncation would leave
    // a visible tail.
    WriteBytes(path, "old contents that are longer than the new ones");
    ASSERT_TRUE(engine::WriteFileAtomic(path, "new"));
    EXPECT_EQ(ReadBytes(path), "new");
    // Empty contents are a valid write and must leave a zero-length file, not remove it.
    ASSERT_TRUE(engine::WriteFileAtomic(path, ""));
    EXPECT_EQ(ReadBytes(path), "");
    // One entry in the folder settles two things: the file still exists after the empty write,
    // which ReadBytes alone cannot show, and no temp file stayed beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FilesWrite, FailureKeepsTheOldFileAndRemovesTheTemp) {
    TempDir dir;
    const fs::path blocker = dir.path() / "plain-file";
    WriteBytes(blocker, "keep me");
    // A folder where the file should go: the temp is written, the rename fails.
    const fs::path folderInTheWay = dir.path() / "target";
    // The child makes the target a non-empty folder. Finding it again at the end shows that
    // nothing was cleared away to make room for the file.
    fs::create_directories(folderInTheWay / "inside");

    struct Case {
        const char* name;
        fs::path path;
    };
    const Case cases[] = {
        {"parent is a file", blocker / "child.json"},
        {"target is a folder", folderInTheWay},
        {"no file name", fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(engine::WriteFileAtomic(c.path, "data", &error));
        EXPECT_FALSE(error.empty());
        // For the empty path this looks for ".tmp" in the working directory. Below a plain file,
        // exists() answers false and does not throw, since "not a directory" counts as not found.
        EXPECT_FALSE(fs::exists(WithSuffix(c.path, ".tmp")));
    }
    EXPECT_EQ(ReadBytes(blocker), "keep me");
    EXPECT_TRUE(fs::is_directory(folderInTheWay / "inside"));
    // Also fine without somewhere to put the message.
    EXPECT_FALSE(engine::WriteFileAtomic(blocker / "child.json", "data"));
}

TEST(FilesRead, MissingOrFolderGivesAMessageNamingThePath) {
    TempDir dir;
    // The second path exists but is a folder. Both must fail with a message, not come back as
    // empty contents.
    for (const fs::path& path : {dir.path() / "missing.json", dir.path()}) {
        SCOPED_TRACE(path.string());
        std::string error;
        EXPECT_FALSE(engine::ReadFile(path, &error));
        EXPECT_TRUE(Mentions(error, path.string())) << error;
    }
}

TEST(FilesMoveAside, KeepsTheBytesAndNeverReplacesAnEarlierBadCopy) {
    TempDir dir;
    const fs::path path = dir.path() / "prefs.json";
    const fs::path bad = WithSuffix(path, ".bad");
    std::string error;

    // Three corruptions in a row leave three copies, the first one untouched.
    const char* versions[] = {"{first", "{second", "{third"};
    // The names in the order they are handed out: the plain suffix first, then numbers counting up
    // from 1.
    const fs::path expected[] = {bad, WithSuffix(path, ".bad.1"), WithSuffix(path, ".bad.2")};
    for (int i = 0; i < 3; ++i) {
        WriteBytes(path, versions[i]);
        const auto moved = engine::MoveAside(path, &error);
        ASSERT_TRUE(moved) << error;
        EXPECT_EQ(*moved, expected[i]);
        // The move leaves nothing at the original path, so the next round starts with a fresh
        // file.
        EXPECT_FALSE(fs::exists(path));
    }
    // Read back only after all three moves, so that a later move replacing an earlier copy would
    // be caught.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadBytes(expected[i]), versions[i]);
    }

    // A gap left by a removed copy is filled before going higher.
    fs::remove(expected[1]);
    WriteBytes(path, "{fourth");
    // A failed move returns an empty optional, which does not equal a path, so this checks success
    // and the chosen name at once.
    ASSERT_EQ(engine::MoveAside(path, &error), expected[1]);
    EXPECT_EQ(ReadBytes(expected[1]), "{fourth");

    // The previous move left nothing at the path, so this one must fail, name the path and leave
    // the existing copies alone.
    EXPECT_FALSE(engine::MoveAside(path, &error));
    EXPECT_TRUE(Mentions(error, path.string())) << error;
    EXPECT_EQ(ReadBytes(bad), "{first");
}

TEST(FilesRead, RefusesWhatIsNotARegularFileOfOurSize) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo.json";
    // No process has the write end open, and a plain blocking open for reading would wait for one,
    // hanging the whole test run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir.path() / "zero.json";
    // The device yields bytes without end, so a reader that loops until end of file would not
    // return.
    fs::create_symlink("/dev/zero", zero);
    const fs::path loop = dir.path() / "loop.json";
    // The link points at itself, so resolving it fails with a loop error although the name is
    // present in the folder.
    fs::create_symlink(loop, loop);
    const fs::path big = dir.path() / "big.json";
    // One byte past the 4096-byte cap passed to ReadFile below. The small file sits exactly on the
    // cap and must still be read, which pins the limit as inclusive.
    WriteBytes(big, std::string(4097, 'x'));
    const fs::path small = dir.path() / "small.json";
    WriteBytes(small, std::string(4096, 'x'));
    const fs::path ioError = dir.path() / "mem.json";
    // Reading a process's memory from address 0 fails with an I/O error, even as root.
    fs::create_symlink("/proc/self/mem", ioError);

    // The status tells apart a path with nothing there, something that is not an acceptable file,
    // and contents that could not be read. The says field is a fragment of the message, which must
    // also hold the path.
    struct Case {
        const char* name;
        fs::path path;
        engine::ReadStatus status;
        const char* says;
    };
    const Case cases[] = {
        {"a pipe never blocks", fifo, engine::ReadStatus::NotOurs, "is not a regular file"},
        {"a device never reads on", zero, engine::ReadStatus::NotOurs, "is not a regular file"},
        {"a folder", dir.path(), engine::ReadStatus::NotOurs, "is not a regular file"},
        {"a symlink loop", loop, engine::ReadStatus::NotOurs, "cannot open"},
        {"past the cap", big, engine::ReadStatus::NotOurs, "too large"},
        {"missing", dir.path() / "missing.json", engine::ReadStatus::NotFound, "cannot open"},
        {"under a file", small / "child.json", engine::ReadStatus::NotFound, "cannot open"},
        {"an I/O error", ioError, engine::ReadStatus::Unreadable, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Starts as Ok, so a failing read that forgot to set the status would show up in the
        // comparison.
        engine::ReadStatus status = engine::ReadStatus::Ok;
        EXPECT_FALSE(engine::ReadFile(c.path, &error, &status, 4096));
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(Mentions(error, c.path.string())) << error;
        EXPECT_TRUE(Mentions(error, c.says)) << error;
    }
    // Starts at a failure value for the opposite reason: a successful read has to set Ok itself.
    // The null error pointer shows that the message is optional.
    engine::ReadStatus status = engine::ReadStatus::NotFound;
    const auto read = engine::ReadFile(small, nullptr, &status, 4096);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 4096u);
    EXPECT_EQ(status, engine::ReadStatus::Ok);
}

TEST(FilesWrite, ALeftoverTempFileOrALinkInItsPlaceNeverLeadsTheWriteElsewhere) {
    TempDir dir;
    const fs::path path = dir.path() / "shot.png";
    const fs::path victim = dir.path() / "victim";
    WriteBytes(victim, "keep me");
    // The link occupies the temp file's name and points at another file. Opening it without care
    // would follow it and overwrite the victim.
    fs::create_symlink(victim, WithSuffix(path, ".tmp"));
    ASSERT_TRUE(engine::WriteFileAtomic(path, "new"));
    EXPECT_EQ(ReadBytes(victim), "keep me");
    // If the link itself had been renamed into place, the target would now be a symlink.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(ReadBytes(path), "new");

    // A temp file a crash left behind is simply replaced.
    WriteBytes(WithSuffix(path, ".tmp"), "half a write");
    ASSERT_TRUE(engine::WriteFileAtomic(path, "newer"));
    EXPECT_EQ(ReadBytes(path), "newer");
    EXPECT_FALSE(fs::exists(WithSuffix(path, ".tmp")));
}

TEST(FilesWrite, TheReplaceHookRunsWithTheNewFileWrittenAndTheOldOneInPlace) {
    TempDir dir;
    const fs::path path = dir.path() / "save.json";
    WriteBytes(path, "old");
    std::vector<std::string> seen;
    // The hook receives the target path and records what the target and its temp file hold at that
    // moment, as "path=old|new".
    const engine::ReplaceHook hook = [&](const fs::path& target) {
        seen.push_back(target.string() + "=" + ReadBytes(target) + "|" +
                       ReadBytes(WithSuffix(target, ".tmp")));
    };
    ASSERT_TRUE(engine::WriteFileAtomic(path, "new", nullptr, hook));
    // Comparing the whole vector also proves that the hook ran exactly once. Called too early it
    // would find the temp file missing or incomplete; called after the rename it would see "new"
    // as the target's contents.
    EXPECT_EQ(seen, std::vector<std::string>{path.string() + "=old|new"});
    EXPECT_EQ(ReadBytes(path), "new");
}

// ---------------------------------------------------------------- Json

TEST(JsonParse, GoodTextKeepsKeyOrder) {
    std::string error;
    const auto parsed = engine::ParseJson(R"({"zeta": 1, "alpha": [true, null]})", &error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_TRUE(parsed->is_object());
    // A container sorted by key would put "alpha" first, so this fails if the tree is not the
    // order-keeping kind.
    EXPECT_EQ(parsed->begin().key(), "zeta");
    EXPECT_EQ((*parsed)["alpha"][0], true);
}

// Our own tree builder must give exactly the library's tree: readers rely on
// its key order, its number kinds and, without the unique-key check, on the
// later of two equal keys winning in the first one's place.
TEST(JsonParse, BuildsTheSameTreeAsTheLibrary) {
    std::string deepest;
    // Each pass adds one level: "[]", then {"k":[],"k":{}}, then that inside an array, ending
    // exactly at kMaxJsonDepth. In the object passes the second "k" makes {} replace the nested
    // value just built, so the deep value must be parsed and then dropped.
    for (int i = 0; i < engine::kMaxJsonDepth; ++i) {
        deepest = i % 2 == 0 ? "[" + deepest + "]" : "{\"k\":" + deepest + ",\"k\":{}}";
    }
    const std::string cases[] = {
        R"({"b": 1, "a": 2, "b": 3})",
        R"({"a": {"x": 1}, "c": 0, "a": [2, {"a": 1, "a": null}], "d": {}})",
        R"([{"a": 1, "a": 2}, {"a": 3}, [], {}])",
        R"([0, -0, 1.0, -0.0, 1e2, 2E-3, 9223372036854775807, 9223372036854775808,
            -9223372036854775808, 18446744073709551616, 1e-400, 0.1, 4.9e-324])",
        R"({"\u00e9": "\ud83d\ude00", "\u0065": "\n\t\"\\\/", "e": "", "": true})",
        deepest,
        "  false ",
    };
    for (const std::string& text : cases) {
        // Cut to 80 characters so that the deeply nested case does not flood the failure output.
        SCOPED_TRACE(text.substr(0, 80));
        std::string error;
        const auto ours = engine::ParseJson(text, &error);
        ASSERT_TRUE(ours) << error;
        const ordered_json theirs = ordered_json::parse(text);
        // The text comparison catches a changed number kind: 1 and 1.0 print differently, although
        // the value comparison that follows treats them as equal.
        EXPECT_EQ(ours->dump(), theirs.dump());
        EXPECT_EQ(*ours, theirs);
    }
}

TEST(JsonParse, BadTextGivesThePositionWithoutThrowing) {
    struct Case {
        const char* text;
        const char* position;
    };
    // The fragments stop after "column ", so a row pins the line but leaves the exact column open.
    // The first row puts its error behind a newline to show that lines are counted.
    const Case cases[] = {
        {"{\"a\": 1,\n \"b\": }", "line 2, column "},
        {"", "line 1, column "},
        {"[1, 2] trailing", "line 1, column "},
        {"{\"a\": \"\xff\"}", "line 1, column "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(engine::ParseJson(c.text, &error));
        EXPECT_TRUE(Mentions(error, c.position)) << error;
        // The library starts its exception texts with this tag. It must not leak into messages
        // meant for people.
        EXPECT_FALSE(Mentions(error, "[json.exception")) << error;
    }
    // Callers that do not want the message may pass null, and failure is then reported by the
    // empty result alone.
    EXPECT_FALSE(engine::ParseJson("nope", nullptr));
}

TEST(JsonParse, RefusesNestingPastTheLimitBeforeBuildingATree) {
    // Gives depth opening marks, a single 1 and as many closing marks, so the nesting depth equals
    // the argument.
    const auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += open;
        }
        text += "1";
        for (int i = 0; i < depth; ++i) {
            text += close;
        }
        return text;
    };
    // At the limit: fine. One deeper, or a hostile hundred thousand: refused.
    std::string error;
    EXPECT_TRUE(engine::ParseJson(nested(engine::kMaxJsonDepth, "[", "]"), &error)) << error;
    // The last text never closes its brackets, yet it must be refused for its depth and not for
    // the missing ends. That shows the depth limit applies before the parser reaches the end of
    // the text.
    for (const std::string& text : {nested(engine::kMaxJsonDepth + 1, "[", "]"),
                                    nested(100000, "{\"a\":", "}"), std::string(100000, '[')}) {
        // Cleared so that a message left by the previous text cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(engine::ParseJson(text, &error));
        EXPECT_TRUE(Mentions(error, "nested deeper than 64 levels")) << error;
    }
    // Brackets inside strings, escaped quotes included, are not nesting.
    EXPECT_TRUE(engine::ParseJson("[\"" + std::string(200, '[') + "\\\"{\"]", &error)) << error;
    // The object is level 1, the outer array level 2, and both [1] and {} are level 3. Siblings do
    // not add up.
    EXPECT_EQ(engine::JsonNestingDepth("{\"a\":[[1],{}]}", 64), 3);
}

// The parser quotes the token it stopped in; from a hostile file that is megabytes.
TEST(JsonParse, ErrorsStayShortWhateverTheText) {
    // About a million digits: used once as a string that never closes and once as a number far
    // beyond the range of a double.
    const std::string huge(1 << 20, '1');
    const std::pair<std::string, const char*> cases[] = {
        {"[\"" + huge, "missing closing quote"},
        {"[" + huge + "]", "number overflow"},
    };
    for (const auto& [text, says] : cases) {
        SCOPED_TRACE(says);
        std::string error;
        EXPECT_FALSE(engine::ParseJson(text, &error));
        // Prints a limited piece of the message, as a failure here could mean that the message is
        // a megabyte long.
        EXPECT_TRUE(Mentions(error, says)) << error.substr(0, 200);
        EXPECT_LE(error.size(), 300u);
    }
    // A cut never splits a UTF-8 sequence; what is not text comes out as '?'.
    const std::pair<std::string, std::string> shortened[] = {
        {"a\xc3\xa9", "a..."},         // cut at 2 bytes
        {"\xc3\xa9z", "\xc3\xa9..."},  // a whole character fits
        {"\xff\xfe", "??"},            // not UTF-8
        {"\xc3(", "?("},               // a lead byte without its follower
        {"\x1b[31m", "?[..."},         // a terminal escape
    };
    for (const auto& [text, expected] : shortened) {
        SCOPED_TRACE(text);
        // The limit is 2 bytes of text, and the dots come on top of it. "a\xc3\xa9" has 3 bytes
        // and the cut would fall inside the second character, so it backs up to "a" and gives
        // "a...". Two-byte inputs such as "\xff\xfe" are not cut and so get no dots, but their
        // invalid bytes are still replaced.
        const std::string out = engine::ShortText(text, 2);
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(engine::IsValidUtf8(out));
    }
    // Exactly as long as the limit: nothing is cut and no dots are added.
    EXPECT_EQ(engine::ShortText("a\xc3\xa9", 3), "a\xc3\xa9");
}

TEST(JsonTypeName, NamesEachKind) {
    // The library keeps signed and unsigned integers as separate kinds, so -3 and 3u take
    // different routes to the same name. Values with a fraction are called "number", the word the
    // getters use in their messages.
    const std::pair<ordered_json, const char*> cases[] = {
        {nullptr, "null"},
        {true, "boolean"},
        {-3, "integer"},
        {3u, "integer"},
        {2.5, "number"},
        {"x", "string"},
        {ordered_json::array(), "array"},
        {ordered_json::object(), "object"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(engine::JsonTypeName(value), name) << value.dump();
    }
}

TEST(JsonGetInt, ChecksTypeAndInt32Range) {
    struct Case {
        const char* json;
        std::optional<int> value;  // nullopt: must fail
        const char* message;
    };
    // The rows sit on both ends of the 32-bit range and one step beyond. 18446744073709551615 is
    // the unsigned 64-bit maximum, which a careless cast to signed would turn into -1. A value
    // written as 3.0 is refused although it is whole, because its JSON kind is floating point.
    const Case cases[] = {
        {R"({"hp": 12})", 12, ""},
        {R"({"hp": -2147483648})", INT_MIN, ""},
        {R"({"hp": 2147483647})", INT_MAX, ""},
        {R"({"hp": 2147483648})", std::nullopt, "field hp: integer 2147483648 is out of range"},
        {R"({"hp": -2147483649})", std::nullopt, "field hp: integer -2147483649 is out of range"},
        {R"({"hp": 18446744073709551615})", std::nullopt, "out of range"},
        {R"({"hp": 3.0})", std::nullopt, "field hp: expected integer, got number"},
        {R"({"hp": "12"})", std::nullopt, "field hp: expected integer, got string"},
        {R"({"hp": true})", std::nullopt, "field hp: expected integer, got boolean"},
        {R"({"hp": null})", std::nullopt, "field hp: expected integer, got null"},
        {R"({"mp": 1})", std::nullopt, "field hp: missing"},
        {R"([1])", std::nullopt, "field hp: expected an object to hold it, got array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto obj = engine::ParseJson(c.json, nullptr);
        ASSERT_TRUE(obj);
        // A marker that no good row expects. A failed read must leave it in place, so callers can
        // preset a default.
        int out = 77;
        std::string error;
        const bool ok = engine::GetInt(*obj, "hp", out, error);
        // Fatal on mismatch, because the branch below reads the optional and may do so only when
        // the row has a value.
        ASSERT_EQ(ok, c.value.has_value()) << error;
        if (ok) {
            EXPECT_EQ(out, *c.value);
        } else {
            EXPECT_EQ(out, 77);
            EXPECT_TRUE(Mentions(error, c.message)) << error;
        }
    }
}

TEST(JsonGetFloat, AcceptsIntegersAndRejectsWhatAFloatCannotHold) {
    struct Case {
        ordered_json value;
        std::optional<float> expected;
        const char* message;
    };
    // 1e39 is an ordinary double but lies above the largest float, about 3.4e38, so narrowing it
    // has no float result to give. Infinity cannot be written in JSON text, but a tree built in
    // code can hold it.
    const Case cases[] = {
        {1.5, 1.5f, ""},
        {-4, -4.0f, ""},
        {static_cast<double>(std::numeric_limits<float>::max()), std::numeric_limits<float>::max(),
         ""},
        {1e39, std::nullopt, "field speed: number 1e+39 does not fit a float"},
        {std::numeric_limits<double>::infinity(), std::nullopt, "does not fit a float"},
        {"1.5", std::nullopt, "field speed: expected number, got string"},
        {false, std::nullopt, "field speed: expected number, got boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const ordered_json obj = {{"speed", c.value}};
        // None of the rows expects -1, so finding it after a failure shows that the output was not
        // touched.
        float out = -1.0f;
        std::string error;
        const bool ok = engine::GetFloat(obj, "speed", out, error);
        ASSERT_EQ(ok, c.expected.has_value()) << error;
        if (ok) {
            EXPECT_EQ(out, *c.expected);
        } else {
            EXPECT_EQ(out, -1.0f);
            EXPECT_TRUE(Mentions(error, c.message)) << error;
        }
    }
}

TEST(JsonGetBoolAndString, ReadOnlyTheirOwnType) {
    const ordered_json obj = {{"flag", true}, {"name", "Ash"}, {"zero", 0}};
    std::string error;
    bool flag = false;
    std::string name;
    EXPECT_TRUE(engine::GetBool(obj, "flag", flag, error));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(engine::GetString(obj, "name", name, error));
    EXPECT_EQ(name, "Ash");

    // An integer 0 is not accepted as false: the getters check the stored type and do not convert.
    EXPECT_FALSE(engine::GetBool(obj, "zero", flag, error));
    EXPECT_EQ(error, "field zero: expected boolean, got integer");
    EXPECT_FALSE(engine::GetString(obj, "flag", name, error));
    EXPECT_EQ(error, "field flag: expected string, got boolean");
    EXPECT_FALSE(engine::GetString(obj, "title", name, error));
    EXPECT_EQ(error, "field title: missing");
    // Two failed reads, one for a wrong type and one for a missing field, were given this same
    // variable and left the earlier value alone.
    EXPECT_EQ(name, "Ash");
}

TEST(JsonUtf8, AcceptsWellFormedAndRejectsMalformed) {
    // The malformed rows are ones a loose decoder would accept. "\xed\xa0\x80" decodes to 0xD800,
    // a surrogate, and "\xf4\x90\x80\x80" to 0x110000, one past the last code point. The overlong
    // forms decode to 0x2F, which has to be written as a single byte.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9", true},            // 2-byte
        {"\xe2\x82\xac", true},           // 3-byte
        {"\xf0\x9f\x97\xa1", true},       // 4-byte
        {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF, the last code point
        {"\x80", false},                  // stray continuation byte
        {"\xc3", false},                  // cut short
        {"\xe2\x82", false},              // cut short
        {"\xc0\xaf", false},              // overlong '/'
        {"\xe0\x80\xaf", false},          // overlong '/'
        {"\xed\xa0\x80", false},          // UTF-16 surrogate
        {"\xf4\x90\x80\x80", false},      // past U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},  // 5-byte form
        {"ok\xc3(", false},               // bad continuation
    };
    for (const auto& [text, valid] : cases) {
        // PrintToString escapes the raw bytes, so a failing row with malformed text stays
        // readable.
        EXPECT_EQ(engine::IsValidUtf8(text), valid) << testing::PrintToString(text);
    }
}

// ---------------------------------------------------------------- Random

// Marsaglia, "Xorshift RNGs" (2003), the xor128 listing, written out again
// here so the class is checked against the published step, not itself.
struct Xor128 {
    // The words run from the oldest, x, to the newest, w, which is also the last output. They line
    // up with s0 to s3 of Random::State.
    std::uint32_t x, y, z, w;
    std::uint32_t Next() {
        // Taken before x is overwritten. The arithmetic is on unsigned 32-bit values, so bits
        // shifted past the top are dropped, as the algorithm expects.
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        // Still reads the old w, already copied to z, so this line has to come after the shift of
        // the words and change w last.
        w = w ^ (w >> 19) ^ (t ^ (t >> 8));
        return w;
    }
};

// Fills the state from a seed by a linear recurrence modulo 2^32. Seed 0 gives 0, 1, 1812433254
// and so on. The result is never all zero, because a zero s0 makes s1 equal to 1.
Random::State SeedByHand(std::int32_t seed) {
    Random::State s{};
    // A negative seed wraps, so -1 becomes 0xFFFFFFFF.
    s.s0 = static_cast<std::uint32_t>(seed);
    // Worked out in 64 bits, where the full product fits, and then cut to the low 32 bits.
    s.s1 = static_cast<std::uint32_t>((std::uint64_t{s.s0} * 1812433253u + 1u) & 0xFFFFFFFFu);
    s.s2 = static_cast<std::uint32_t>((std::uint64_t{s.s1} * 1812433253u + 1u) & 0xFFFFFFFFu);
    s.s3 = static_cast<std::uint32_t>((std::uint64_t{s.s2} * 1812433253u + 1u) & 0xFFFFFFFFu);
    return s;
}

// A generator whose next NextUInt() is `output`: with s0 = 0 the step gives
// s3 ^ (s3 >> 19), and that is undone by the same xor once more.
Random WithNextOutput(std::uint32_t output) {
    Random random;
    // With s0 = 0 the mixed term is 0. For s3 = output ^ (output >> 19), shifting again by 19
    // leaves just output >> 19, since a total shift of 38 pushes out all 32 bits, so the xor
    // restores output. The two middle words are 1 because an output of 0 would otherwise give the
    // all-zero state, which SetState replaces.
    random.SetState({0, 1, 1, output ^ (output >> 19)});
    return random;
}

TEST(RandomXorshift, MatchesThePublishedAlgorithm) {
    Random random;
    random.SetState({123456789, 362436069, 521288629, 88675123});
    // The first output for the paper's seed, as given in published checks.
    EXPECT_EQ(random.NextUInt(), 3701687786u);

    // Zero, both signs and both ends of the range, to catch a seed that is widened or converted
    // with the wrong sign.
    for (const std::int32_t seed : {0, 1, -1, 0x5EED, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(seed);
        Random sut(seed);
        const Random::State start = SeedByHand(seed);
        EXPECT_EQ(sut.GetState(), start);
        Xor128 reference{start.s0, start.s1, start.s2, start.s3};
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(sut.NextUInt(), reference.Next()) << "draw " << i;
        }
        // Comparing the final words as well shows that the state is kept in the published order,
        // which matters once it is saved and restored.
        EXPECT_EQ(sut.GetState(),
                  (Random::State{reference.x, reference.y, reference.z, reference.w}));
    }
}

TEST(RandomSeed, SameSeedSameDrawsAndDefaultIsFixed) {
    Random a(42);
    Random b(42);
    Random other(43);
    std::vector<std::uint32_t> first;
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t value = a.NextUInt();
        first.push_back(value);
        EXPECT_EQ(value, b.NextUInt());
        // One differing draw is enough. After it is found the || stops evaluating, so the other
        // generator draws no further.
        differs = differs || value != other.NextUInt();
    }
    EXPECT_TRUE(differs);

    // Reseeding a generator that has already made 100 draws must bring it back to the very start
    // of the sequence.
    a.InitState(42);
    for (const std::uint32_t value : first) {
        EXPECT_EQ(a.NextUInt(), value);
    }
    EXPECT_EQ(Random().GetState(), SeedByHand(0x5EED));
}

TEST(RandomState, RestoringGivesTheSameContinuation) {
    Random random(7);
    for (int i = 0; i < 100; ++i) {
        random.NextUInt();
    }
    // Saved after 100 draws, so the state is well away from what a seed alone would give.
    const Random::State saved = random.GetState();
    std::vector<int> draws;
    for (int i = 0; i < 50; ++i) {
        draws.push_back(random.Range(-1000, 1000));
    }

    // Built from an unrelated seed, so only SetState can explain the matching draws.
    Random restored(999);
    restored.SetState(saved);
    for (const int value : draws) {
        EXPECT_EQ(restored.Range(-1000, 1000), value);
    }
    EXPECT_EQ(restored.GetState(), random.GetState());
}

TEST(RandomState, AllZeroStateIsReplacedByTheSeedZeroState) {
    Random random(5);
    random.SetState({0, 0, 0, 0});
    EXPECT_EQ(random.GetState(), SeedByHand(0));
    // Left as all zero it would return 0 for ever.
    bool nonZero = false;
    // After four draws the state consists of exactly those four outputs, and the step never turns
    // a non-zero state into an all-zero one. So at least one of the four must be non-zero.
    for (int i = 0; i < 4; ++i) {
        nonZero = nonZero || random.NextUInt() != 0;
    }
    EXPECT_TRUE(nonZero);
}

TEST(RandomRange, StaysInBoundsForEveryShapeOfRange) {
    struct Case {
        int min;
        int max;
        std::int64_t lowest;  // inclusive bounds of what may come out
        std::int64_t highest;
    };
    // The first argument can come out and the second cannot, whichever is larger: 0 and 10 give 0
    // to 9, while 10 and 0 give 1 to 10. The rows at the int limits have widths that overflow
    // 32-bit signed arithmetic.
    const Case cases[] = {
        {0, 10, 0, 9},
        {-5, 5, -5, 4},
        {-10, -3, -10, -4},
        {0, 1, 0, 0},
        {10, 0, 1, 10},  // max < min gives (max, min]
        {-3, -10, -9, -3},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX - 1},
        {INT_MAX, INT_MIN, std::int64_t{INT_MIN} + 1, INT_MAX},
        {INT_MIN, INT_MIN + 1, INT_MIN, INT_MIN},
        {INT_MAX - 1, INT_MAX, INT_MAX - 1, INT_MAX - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        Random random(1234);
        std::set<int> seen;
        for (int i = 0; i < 4000; ++i) {
            const int value = random.Range(c.min, c.max);
            ASSERT_GE(value, c.lowest);
            ASSERT_LE(value, c.highest);
            seen.insert(value);
        }
        // Needs 64 bits: for INT_MIN to INT_MAX the span is 4294967295, too large for an int.
        const std::int64_t span = c.highest - c.lowest + 1;
        if (span <= 20) {
            // The small spans hold at most 10 values, so 4000 draws from a fixed seed are plenty
            // to meet them all. The count then proves that no value is skipped.
            EXPECT_EQ(static_cast<std::int64_t>(seen.size()), span);
        } else {
            // Wide ranges must reach well into both halves, not wrap to one.
            const std::int64_t middle = c.lowest + span / 2;
            // The set is sorted, so its ends are the smallest and largest draws. For the full int
            // range middle is -1 and a quarter span is about 2^30, so the draws must pass roughly
            // that distance on both sides.
            EXPECT_LT(*seen.begin(), middle - span / 4);
            EXPECT_GT(*seen.rbegin(), middle + span / 4);
        }
    }
}

TEST(RandomRange, MapsEachDrawByModulo) {
    // Saved games replay by seed, so the mapping from draw to value is fixed.
    const std::pair<int, int> ranges[] = {{0, 6}, {-7, 13}, {INT_MIN, INT_MAX}, {20, -20}};
    for (const auto& [min, max] : ranges) {
        SCOPED_TRACE(testing::Message() << min << ".." << max);
        Random random(99);
        // A second generator with the same seed exposes the raw draws behind the values that Range
        // returns.
        Random twin(99);
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t draw = twin.NextUInt();
            // Widened to 64 bits before subtracting, since INT_MAX - INT_MIN does not fit an int.
            // For 20 and -20 the draw modulo 40 is taken away from 20, giving 20 down to -19.
            const std::int64_t expected =
                max > min ? std::int64_t{min} + draw % (std::int64_t{max} - min)
                          : std::int64_t{min} - draw % (std::int64_t{min} - max);
            ASSERT_EQ(random.Range(min, max), expected);
        }
    }
}

TEST(RandomRange, EqualBoundsReturnMinWithoutDrawing) {
    for (const int bound : {0, -17, INT_MIN, INT_MAX}) {
        Random random(3);
        const Random::State before = random.GetState();
        EXPECT_EQ(random.Range(bound, bound), bound);
        // Equal bounds have width zero, which a modulo cannot take, so this case is answered
        // without a draw. Using one up here would shift the later values of a replay.
        EXPECT_EQ(random.GetState(), before);
    }
}

TEST(RandomValue, CoversZeroToOneInclusive) {
    EXPECT_EQ(WithNextOutput(0).Value(), 0.0f);
    // 0x007FFFFF has all 23 low bits set, the largest value they can hold, and must map to exactly
    // 1. Code that uses Value as an index factor therefore has to allow for 1 itself.
    EXPECT_EQ(WithNextOutput(0x007FFFFFu).Value(), 1.0f);
    // Only the low 23 bits count.
    EXPECT_EQ(WithNextOutput(0xFF800000u).Value(), 0.0f);

    Random random(2024);
    for (int i = 0; i < 100000; ++i) {
        const float value = random.Value();
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
}

TEST(RandomFloatRange, StaysWithinBothEnds) {
    const float big = std::numeric_limits<float>::max();
    // The pairs with the largest float have a width of twice that value, which overflows to
    // infinity if b - a is computed in float. The reversed and equal pairs check that the
    // arguments need no particular order.
    const std::pair<float, float> cases[] = {
        {0.0f, 1.0f}, {-2.5f, 7.25f}, {5.0f, 1.0f}, {-3.0f, -1e-7f}, {1e-30f, 1e30f},
        {-big, big},  {big, -big},    {0.1f, 0.3f}, {2.0f, 2.0f},
    };
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(testing::Message() << a << ".." << b);
        const float lo = std::min(a, b);
        const float hi = std::max(a, b);
        // A draw of 0 has to give the first argument exactly, even when it is the larger one.
        EXPECT_EQ(WithNextOutput(0).Range(a, b), a);
        // The top draw is held to the bounds and not to equality with b, as rounding may land it
        // slightly inside.
        const float top = WithNextOutput(0x007FFFFFu).Range(a, b);
        EXPECT_GE(top, lo);
        EXPECT_LE(top, hi);
        Random random(77);
        for (int i = 0; i < 2000; ++i) {
            const float value = random.Range(a, b);
            ASSERT_TRUE(std::isfinite(value));
            ASSERT_GE(value, lo);
            ASSERT_LE(value, hi);
        }
    }
}

// Pearson's chi-square against a flat distribution.
template <std::size_t N>
double ChiSquare(const std::array<int, N>& counts, int total) {
    // The counts must add up to total for the result to mean anything. For counts of 6 and 4 with
    // a total of 10, 5 are expected in each bin and the sum is 1/5 + 1/5 = 0.4.
    const double expected = static_cast<double>(total) / N;
    double sum = 0.0;
    for (const int count : counts) {
        sum += (count - expected) * (count - expected) / expected;
    }
    return sum;
}

TEST(RandomDistribution, IntsAndValuesAreRoughlyUniform) {
    constexpr int kDraws = 160000;
    Random random(31337);
    std::array<int, 16> ints{};
    std::array<int, 10> values{};
    for (int i = 0; i < kDraws; ++i) {
        // Range and Value take turns on one generator, so either one sees every second draw.
        ++ints[static_cast<std::size_t>(random.Range(0, 16))];
        const float v = random.Value();
        // Value can return exactly 1, which would give index 10, one past the end, so the result
        // is held to the last bin.
        ++values[std::min<std::size_t>(static_cast<std::size_t>(v * 10.0f), 9)];
    }
    // 15 and 9 degrees of freedom: the 0.1% tails start near 37.7 and 27.9,
    // so these bounds only catch a real bias.
    EXPECT_LT(ChiSquare(ints, kDraws), 60.0);
    EXPECT_LT(ChiSquare(values, kDraws), 45.0);
}

// ---------------------------------------------------------------- Prefs

class PrefsTest : public testing::Test {
  protected:
    // These tests provoke warnings and errors on purpose. Only the printing is turned off:
    // messages can still be found through Recent() and Contains().
    PrefsTest() { log.SetStderrEnabled(false); }
    // The "prefs" folder does not exist at the start. Tests that place a file by hand create it
    // first, while the others leave that to Save.
    fs::path File() const { return dir.path() / "prefs" / "prefs.json"; }
    // The folder and the log belong to the fixture, so they outlive the stores made inside the
    // test bodies.
    TempDir dir;
    Log log;
};

// Compares the bytes because == treats -0.0f and 0.0f as equal, and a lost sign would go
// unnoticed.
bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(PrefsTest, ValuesRoundTripThroughTheFile) {
    // These values break when too few digits are written or when a subnormal is flushed to zero.
    // 16777217 is 2^24 + 1, which a float cannot hold, so the constant itself is already rounded
    // to 16777216.
    const float floats[] = {0.1f,
                            -0.0f,
                            1.0f / 3.0f,
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            16777217.0f,
                            123456.789f};
    const std::string strings[] = {"", "plain", "quote \" back\\slash\nnewline\ttab",
                                   "caf\xc3\xa9 \xf0\x9f\x97\xa1"};
    {
        // The first store lives in its own block, so it is gone before the second one reads the
        // file.
        engine::PrefsStore prefs(log, File());
        EXPECT_FALSE(prefs.Dirty());
        prefs.SetInt("min", INT_MIN);
        prefs.SetInt("max", INT_MAX);
        prefs.SetInt("zero", 0);
        for (std::size_t i = 0; i < std::size(floats); ++i) {
            prefs.SetFloat("f" + std::to_string(i), floats[i]);
        }
        for (std::size_t i = 0; i < std::size(strings); ++i) {
            prefs.SetString("s" + std::to_string(i), strings[i]);
        }
        prefs.SetString("", "empty key");
        EXPECT_TRUE(prefs.Dirty());
        ASSERT_TRUE(prefs.Save());
        EXPECT_FALSE(prefs.Dirty());
    }

    engine::PrefsStore loaded(log, File());
    EXPECT_FALSE(loaded.Dirty());
    EXPECT_EQ(loaded.GetInt("min"), INT_MIN);
    EXPECT_EQ(loaded.GetInt("max"), INT_MAX);
    // GetInt answers 0 for a missing key too, so only HasKey can show that a stored zero survived.
    EXPECT_TRUE(loaded.HasKey("zero"));
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        // The fallback is none of the stored values, so a key that went missing cannot pass. The
        // string loop needs this most, because one of its stored strings is empty.
        const float value = loaded.GetFloat("f" + std::to_string(i), 42.0f);
        EXPECT_TRUE(SameBits(value, floats[i])) << floats[i] << " came back as " << value;
    }
    for (std::size_t i = 0; i < std::size(strings); ++i) {
        EXPECT_EQ(loaded.GetString("s" + std::to_string(i), "missing"), strings[i]);
    }
    EXPECT_EQ(loaded.GetString(""), "empty key");
    EXPECT_TRUE(log.Recent().empty());
}

TEST_F(PrefsTest, FileKeepsFirstWriteOrderPerType) {
    engine::PrefsStore prefs(log, File());
    prefs.SetInt("zeta", 1);
    prefs.SetFloat("volume", 0.5f);
    prefs.SetInt("alpha", 2);
    prefs.SetInt("mid", 3);
    prefs.SetInt("zeta", 4);  // rewriting keeps its place
    // Writing the key with another type takes it out of the ints group, which is why the expected
    // file lists just zeta and mid there.
    prefs.SetString("alpha", "now a string");
    ASSERT_TRUE(prefs.Save());

    const auto root = engine::ParseJson(ReadBytes(File()), nullptr);
    ASSERT_TRUE(root);
    const ordered_json expected = ordered_json::parse(
        R"({"ints":{"zeta":4,"mid":3},"floats":{"volume":0.5},"strings":{"alpha":"now a string"}})");
    EXPECT_EQ(root->dump(), expected.dump());
}

TEST_F(PrefsTest, AKeyHoldsOneTypeAndGettersDoNotConvert) {
    engine::PrefsStore prefs(log, File());
    prefs.SetInt("k", 3);
    // The stored integer 3 does not come back as 3.0: a getter of another type treats the key as
    // absent and returns the fallback.
    EXPECT_EQ(prefs.GetFloat("k", 7.5f), 7.5f);
    EXPECT_EQ(prefs.GetString("k", "d"), "d");

    prefs.SetFloat("k", 2.5f);
    EXPECT_EQ(prefs.GetInt("k", 9), 9);
    EXPECT_EQ(prefs.GetFloat("k"), 2.5f);

    prefs.SetString("k", "3");
    EXPECT_EQ(prefs.GetInt("k", -1), -1);
    EXPECT_EQ(prefs.GetFloat("k", -1.0f), -1.0f);
    EXPECT_EQ(prefs.GetString("k"), "3");
    ASSERT_TRUE(prefs.Save());

    engine::PrefsStore loaded(log, File());
    EXPECT_EQ(loaded.GetString("k"), "3");
    EXPECT_EQ(loaded.GetInt("k", -1), -1);
    EXPECT_EQ(loaded.GetInt("absent"), 0);
    EXPECT_EQ(loaded.GetString("absent"), "");
}

TEST_F(PrefsTest, DeleteKeyDeleteAllAndDirty) {
    engine::PrefsStore prefs(log, File());
    prefs.SetInt("a", 1);
    prefs.SetString("b", "x");
    ASSERT_TRUE(prefs.Save());

    prefs.SetInt("a", 1);  // same value: nothing to save
    EXPECT_FALSE(prefs.Dirty());
    // Removing a key that is not there changes nothing, so it must not cause a save either.
    prefs.DeleteKey("missing");
    EXPECT_FALSE(prefs.Dirty());

    prefs.DeleteKey("a");
    EXPECT_TRUE(prefs.Dirty());
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_EQ(prefs.GetInt("a", 5), 5);
    EXPECT_TRUE(prefs.HasKey("b"));
    ASSERT_TRUE(prefs.Save());
    // A temporary store reads the file anew, so this checks what was saved and not what the first
    // store remembers.
    EXPECT_FALSE(engine::PrefsStore(log, File()).HasKey("a"));

    prefs.DeleteAll();
    EXPECT_FALSE(prefs.HasKey("b"));
    ASSERT_TRUE(prefs.Save());
    EXPECT_FALSE(engine::PrefsStore(log, File()).HasKey("b"));
}

TEST_F(PrefsTest, RejectedValuesAreLoggedAndIgnored) {
    engine::PrefsStore prefs(log, File());
    prefs.SetFloat("gamma", 1.25f);
    // JSON has no way to write NaN or infinity, so they are turned away when set, before they can
    // spoil a later save. An existing key keeps its old value and a new key is not created.
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        prefs.SetFloat("gamma", bad);
        prefs.SetFloat("fresh", bad);
    }
    EXPECT_EQ(prefs.GetFloat("gamma"), 1.25f);
    EXPECT_FALSE(prefs.HasKey("fresh"));
    EXPECT_TRUE(log.Contains(Log::Level::Warning, "Preference gamma: ignoring non-finite float"));

    prefs.SetString("name", "bad \xff byte");
    prefs.SetInt("bad key \xc0", 1);
    EXPECT_FALSE(prefs.HasKey("name"));
    EXPECT_TRUE(log.Contains(Log::Level::Warning, "Preference name: string is not valid UTF-8"));
    EXPECT_TRUE(log.Contains(Log::Level::Warning, "key is not valid UTF-8"));

    // Nothing unwritable got in, so saving still works.
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(engine::PrefsStore(log, File()).GetFloat("gamma"), 1.25f);
}

TEST_F(PrefsTest, SaveReplacesTheOldFileAtomically) {
    fs::create_directories(File().parent_path());
    WriteBytes(File(), R"({"ints":{"old":1}})");
    engine::PrefsStore prefs(log, File());
    EXPECT_EQ(prefs.GetInt("old"), 1);
    prefs.DeleteKey("old");
    prefs.SetInt("new", 2);
    ASSERT_TRUE(prefs.Save());

    EXPECT_FALSE(fs::exists(WithSuffix(File(), ".tmp")));
    // One entry means that the new file took the old one's place, with neither a temp file nor a
    // backup left over.
    EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()),
              1);
    engine::PrefsStore loaded(log, File());
    EXPECT_FALSE(loaded.HasKey("old"));
    EXPECT_EQ(loaded.GetInt("new"), 2);
}

TEST_F(PrefsTest, MissingFileStartsEmptyWithoutComplaint) {
    engine::PrefsStore prefs(log, File());
    EXPECT_FALSE(prefs.HasKey("anything"));
    EXPECT_TRUE(log.Recent().empty());
    // Opening a store does not create its file.
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(PrefsTest, CorruptFileIsKeptAsBadAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Several rows hold one good entry next to the fault, to show that a file is refused as a
    // whole. ParseJson by itself lets the later of two equal keys win, but the store must reject
    // duplicates. 4294967296 is 2^32, which would become 0 if cut to 32 bits.
    const Case cases[] = {
        {"not json", R"({"ints": {"a": 1)", "parse error"},
        {"empty file", "", "parse error"},
        {"array at the top", "[1, 2, 3]", "expected an object, got array"},
        {"ints holding a string", R"({"ints":{"a":"5"}})",
         "ints: key a: expected integer, got string"},
        {"int out of range", R"({"ints":{"a":4294967296}})", "ints: key a: integer"},
        {"NaN written as a string", R"({"floats":{"a":"NaN"}})",
         "floats: key a: expected number, got string"},
        {"float too big", R"({"floats":{"a":1e39}})", "floats: key a: number"},
        {"strings holding a number", R"({"strings":{"a":1}})", "strings: key a: expected string"},
        {"type group not an object", R"({"ints":[1]})", "ints: expected an object, got array"},
        {"unknown type group", R"({"bools":{"a":true}})", "unexpected member bools"},
        {"key under two types", R"({"ints":{"a":1},"strings":{"a":"x"}})",
         "key a appears more than once"},
        {"key twice in one group", R"({"ints":{"a":1,"a":2}})", "key a appears more than once"},
        {"group twice", R"({"ints":{"a":1},"ints":{"b":2}})", "member ints appears more than once"},
        {"a huge bad token", "{\"ints\":{\"a\":1" + std::string(100000, '1') + "}}",
         "number overflow"},
        {"value nested in a group", R"({"ints":{"a":{"b":1}}})",
         "ints: key a: expected integer, got object"},
        {"nested past any file of ours", std::string(100000, '[') + std::string(100000, ']'),
         "expected an object, got array"},
        {"invalid UTF-8", "{\"strings\":{\"a\":\"\xff\"}}", "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder also removes the previous row's bad copy. Otherwise this row's copy
        // would be named ".bad.1" and the checks below would look at stale bytes.
        fs::remove_all(File().parent_path());
        fs::create_directories(File().parent_path());
        WriteBytes(File(), c.bytes);
        // The log is shared by all rows and has to be emptied before the store is built, as
        // loading is what writes the message.
        log.ClearRecent();

        engine::PrefsStore prefs(log, File());
        // Some rows contain a valid "a" ahead of the faulty part. It must not be loaded, since the
        // store takes the whole file or nothing.
        EXPECT_FALSE(prefs.HasKey("a"));
        EXPECT_FALSE(prefs.Dirty());
        const std::string path = File().string();
        EXPECT_TRUE(log.Contains(Log::Level::Error, "Preferences file " + path + " is corrupt ("));
        EXPECT_TRUE(log.Contains(Log::Level::Error, c.reason)) << log.Recent().back().text;
        // One short line, whatever the file holds.
        EXPECT_LT(log.Recent().back().text.size(), 600u);
        EXPECT_TRUE(log.Contains(Log::Level::Error, "; kept as " + path + ".bad, starting empty"));
        EXPECT_FALSE(fs::exists(File()));
        EXPECT_EQ(ReadBytes(WithSuffix(File(), ".bad")), c.bytes);

        // The store is usable and a save does not touch the kept copy.
        prefs.SetInt("a", 1);
        ASSERT_TRUE(prefs.Save());
        EXPECT_EQ(engine::PrefsStore(log, File()).GetInt("a"), 1);
        EXPECT_EQ(ReadBytes(WithSuffix(File(), ".bad")), c.bytes);
    }
}

TEST_F(PrefsTest, AHostileFileGivesAShortErrorLine) {
    fs::create_directories(File().parent_path());
    // A string of a million characters that is never closed, so the parser stops with a huge token
    // in hand.
    WriteBytes(File(), "{\"strings\":{\"a\":\"" + std::string(1 << 20, 'x'));
    engine::PrefsStore prefs(log, File());
    // Fatal when the log is empty, because back() on the next line needs an entry.
    ASSERT_FALSE(log.Recent().empty());
    const Log::Entry& line = log.Recent().back();
    EXPECT_EQ(line.level, Log::Level::Error);
    EXPECT_TRUE(Mentions(line.text, "is corrupt (parse error at line 1"))
        << line.text.substr(0, 200);
    // The line names the file twice, once as the corrupt file and once as the kept copy, so the
    // allowance grows with the length of the temporary path.
    EXPECT_LE(line.text.size(), 300 + 2 * File().string().size());
    EXPECT_TRUE(fs::exists(WithSuffix(File(), ".bad")));
}

TEST_F(PrefsTest, CorruptFileThatCannotBeMovedAsideIsNeverOverwritten) {
    // Every name the bad copy could take is already held by an earlier one.
    fs::create_directories(File().parent_path());
    WriteBytes(WithSuffix(File(), ".bad"), "earlier");
    // Together with the plain suffix this takes 1000 names, ".bad" and ".bad.1" up to ".bad.999".
    for (int n = 1; n < 1000; ++n) {
        WriteBytes(WithSuffix(File(), (".bad." + std::to_string(n)).c_str()), "earlier");
    }
    WriteBytes(File(), "{oops");

    engine::PrefsStore prefs(log, File());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "could not keep it aside"));
    prefs.SetInt("a", 1);
    // The corrupt file is still in place and is the sole copy of its contents, so saving is
    // refused while the new value stays usable in memory.
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Cannot save preferences to " + File().string()));
    EXPECT_EQ(ReadBytes(File()), "{oops");
    EXPECT_EQ(prefs.GetInt("a"), 1);
}

TEST_F(PrefsTest, AFileThatCannotBeReadIsLeftAloneAndNeverWrittenOver) {
    // An I/O error says nothing about the contents: the file stays where it
    // is, the game runs on defaults in memory, and no save replaces it.
    fs::create_directories(File().parent_path());
    fs::create_symlink("/proc/self/mem", File());
    engine::PrefsStore prefs(log, File());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "cannot be read ("));
    EXPECT_TRUE(log.Contains(Log::Level::Error, "running with defaults in memory"));
    EXPECT_TRUE(prefs.Protected());
    prefs.SetInt("a", 1);
    EXPECT_FALSE(prefs.Save());
    EXPECT_EQ(prefs.GetInt("a"), 1);
    // is_symlink looks at the link and not at its target. A save that went ahead would have
    // renamed a regular file over it.
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_FALSE(fs::exists(WithSuffix(File(), ".bad")));
}

TEST_F(PrefsTest, ManyKeysRoundTripInOrderAndTheKeyCountIsCapped) {
    {
        engine::PrefsStore prefs(log, File());
        for (std::size_t i = 0; i < engine::PrefsStore::kMaxKeys; ++i) {
            // The numbers count down as i goes up: the first key carries the highest number with
            // value 0, and the last is "k1" with value kMaxKeys - 1. This order differs from a
            // sorted one, so the order check below means something.
            prefs.SetInt("k" + std::to_string(engine::PrefsStore::kMaxKeys - i),
                         static_cast<int>(i));
        }
        prefs.SetInt("one too many", 1);
        EXPECT_FALSE(prefs.HasKey("one too many"));
        EXPECT_TRUE(log.Contains(Log::Level::Warning, "keys; ignored"));
        ASSERT_TRUE(prefs.Save());
    }
    engine::PrefsStore again(log, File());
    EXPECT_EQ(again.GetInt("k1"), static_cast<int>(engine::PrefsStore::kMaxKeys) - 1);
    // First-write order survives: the first key written comes first in the file.
    const std::string text = ReadBytes(File());
    // The closing quote is part of the search, since a bare k1 would also match the beginning of
    // k10 and k10000.
    EXPECT_LT(text.find("\"k" + std::to_string(engine::PrefsStore::kMaxKeys) + "\""),
              text.find("\"k1\""));

    // A file with more keys than that is not ours: kept aside whole.
    std::string huge = "{\"ints\":{";
    // The <= is deliberate: it writes one key more than the limit allows.
    for (std::size_t i = 0; i <= engine::PrefsStore::kMaxKeys; ++i) {
        huge += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    }
    huge += "}}";
    WriteBytes(File(), huge);
    engine::PrefsStore refused(log, File());
    EXPECT_FALSE(refused.HasKey("k0"));
    EXPECT_TRUE(log.Contains(Log::Level::Error, "more than 10000 keys"));
    EXPECT_EQ(ReadBytes(WithSuffix(File(), ".bad")), huge);
}

TEST_F(PrefsTest, KeepAsideNeverReplacesAnEarlierCopy) {
    engine::PrefsStore prefs(log);
    // The answer is the key under which the text was stored, which need not be the one asked for.
    // This store has no file, so the copies live in memory as ordinary string preferences.
    EXPECT_EQ(prefs.KeepAside("Saved.bad", "first"), "Saved.bad");
    EXPECT_EQ(prefs.KeepAside("Saved.bad", "second"), "Saved.bad.1");
    EXPECT_EQ(prefs.GetString("Saved.bad"), "first");
    EXPECT_EQ(prefs.GetString("Saved.bad.1"), "second");
    // Text the file could not hold is not kept, and says so by the empty answer.
    EXPECT_EQ(prefs.KeepAside("Saved.bad", "\xff"), "");
}

TEST_F(PrefsTest, SaveIntoAnUnwritablePlaceFailsLoudlyAndKeepsValues) {
    WriteBytes(dir.path() / "plain-file", "x");
    // The would-be parent is a plain file, so the folder can neither exist nor be created.
    const fs::path path = dir.path() / "plain-file" / "prefs.json";
    engine::PrefsStore prefs(log, path);
    prefs.SetInt("volume", 8);
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Cannot save preferences to " + path.string()));
    // A failed save must leave the store dirty, otherwise a later attempt would believe there was
    // nothing left to write.
    EXPECT_TRUE(prefs.Dirty());
    EXPECT_EQ(prefs.GetInt("volume"), 8);
    EXPECT_EQ(ReadBytes(dir.path() / "plain-file"), "x");
}

TEST_F(PrefsTest, InMemoryStoreSavesNowhere) {
    engine::PrefsStore prefs(log);
    prefs.SetString("name", "Ash");
    // Without a path a save counts as done: it reports success and clears the dirty flag, so
    // callers need no special case for such a store.
    EXPECT_TRUE(prefs.Save());
    EXPECT_FALSE(prefs.Dirty());
    EXPECT_EQ(prefs.GetString("name"), "Ash");
    EXPECT_TRUE(prefs.File().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

// ---------------------------------------------------------------- DataDir

TEST(DataDirResolve, PicksTheFirstUsableSource) {
    // The xdg and home fields are plain pointers because null stands for a variable that is not
    // set, which differs from one that is set but empty. An absent cli likewise means that no flag
    // was given.
    struct Case {
        const char* name;
        std::optional<std::string> cli;
        const char* xdg;
        const char* home;
        fs::path expected;  // empty: must fail
        const char* message;
    };
    // The flag comes first and is used exactly as given, even when relative. The other two sources
    // get subfolders appended. An unusable xdg value is passed over in favour of home, but an
    // unusable home is an error, as nothing is left to try after it.
    const Case cases[] = {
        {"flag wins", "/srv/th", "/xdg", "/home/u", "/srv/th", ""},
        {"relative flag kept as given", "saves", "/xdg", "/home/u", "saves", ""},
        {"empty flag is an error", "", "/xdg", "/home/u", {}, "--data-dir"},
        {"xdg", std::nullopt, "/xdg/data", "/home/u", "/xdg/data/tarnhollow", ""},
        {"xdg trailing slash", std::nullopt, "/xdg/data/", nullptr, "/xdg/data/tarnhollow", ""},
        {"relative xdg ignored", std::nullopt, "xdg/data", "/home/u",
         "/home/u/.local/share/tarnhollow", ""},
        {"empty xdg ignored", std::nullopt, "", "/home/u", "/home/u/.local/share/tarnhollow", ""},
        {"no xdg", std::nullopt, nullptr, "/home/u", "/home/u/.local/share/tarnhollow", ""},
        {"nothing set", std::nullopt, nullptr, nullptr, {}, "HOME is not set"},
        {"empty home", std::nullopt, "", "", {}, "HOME is empty"},
        {"relative home", std::nullopt, "rel", "home/u", {}, "HOME (home/u) is not an absolute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const fs::path got = engine::ResolveDataDir(c.cli, c.xdg, c.home, &error);
        EXPECT_EQ(got, c.expected);
        if (c.expected.empty()) {
            EXPECT_TRUE(Mentions(error, c.message)) << error;
        } else {
            // Passing over a relative or empty xdg value is not a failure, so no message may be
            // left behind.
            EXPECT_TRUE(error.empty()) << error;
        }
    }
    EXPECT_TRUE(engine::ResolveDataDir(std::nullopt, nullptr, nullptr, nullptr).empty());
}

TEST(DataDirEnsure, CreatesNestedFoldersAndRejectsFiles) {
    TempDir dir;
    std::string error;
    const fs::path nested = dir.path() / "a" / "b" / "tarnhollow";
    ASSERT_TRUE(engine::EnsureDirectory(nested, &error)) << error;
    EXPECT_TRUE(fs::is_directory(nested));
    // Asking again for a folder that already exists must succeed, so callers can do it at every
    // start.
    EXPECT_TRUE(engine::EnsureDirectory(nested, &error)) << error;

    const fs::path file = dir.path() / "file";
    WriteBytes(file, "x");
    for (const fs::path& bad : {file, file / "below", fs::path()}) {
        SCOPED_TRACE(bad.string());
        // Emptied for each path, so a message from the previous one cannot make this check pass.
        error.clear();
        EXPECT_FALSE(engine::EnsureDirectory(bad, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(ReadBytes(file), "x");
}

TEST(DataDirCheck, RefusesEveryFolderThatCannotTakeAFile) {
    TempDir dir;
    const fs::path file = dir.path() / "file";
    WriteBytes(file, "x");
    const fs::path loop = dir.path() / "loop";
    fs::create_symlink(loop, loop);
    struct Case {
        const char* name;
        fs::path path;
    };
    const Case cases[] = {
        {"a file", file},
        {"a device", "/dev/null"},
        {"under a file", file / "below"},
        {"a symlink loop", loop},
        // No one may create files there, root included.
        {"a read-only system folder", "/proc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(engine::CheckWritableDirectory(c.path, &error));
        EXPECT_TRUE(Mentions(error, c.path.string())) << error;
    }
    std::string error;
    // The folder does not exist yet, so the check has to create it before trying to put a file in
    // it.
    EXPECT_TRUE(engine::CheckWritableDirectory(dir.path() / "new", &error)) << error;
    // The check leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(dir.path() / "new"));
    // Nor does one cut short by a crash stop a later start that got the same process id.
    WriteBytes(dir.path() / "new" / (".write-check-" + std::to_string(::getpid())), "");
    // The leftover has the very name this process would use, so a check that insisted on creating
    // a new file would fail here.
    EXPECT_TRUE(engine::CheckWritableDirectory(dir.path() / "new", &error)) << error;
    EXPECT_TRUE(fs::is_empty(dir.path() / "new"));
    EXPECT_EQ(ReadBytes(file), "x");
}

}  // namespace
