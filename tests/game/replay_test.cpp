/*
 * A short automatic match is played for a fixed seed, its replay file is read back, and the parsed
 * replay goes to CheckReplay, either as recorded or with something altered in memory. An intact
 * replay has to match on its recorded turns, while an altered one has to part on the turn of the
 * alteration or be refused before running. The text tests build a replay by hand, write it with
 * ReplayText and break the resulting lines to pin down ParseReplay's messages. The remaining tests
 * cover what replays lean on: a clock that can be saved and restored exactly, and a folder that
 * drops old recordings without touching a player's files.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/core/Clock.h"
#include "game/board/GameBoard.h"
#include "game/scene/AutoplayMatch.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/Replay.h"
#include "game/scene/ReplayCheck.h"
#include "game/scene/ReplayRecorder.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/UnitEntity.h"
#include "support/TempDir.h"

namespace {

// The lookup's error text is discarded here, so callers get the path alone and no reason if the
// search failed.
std::filesystem::path Assets() {
    std::string error;
    return game::FindAssetsDir(&error);
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros can only be used in functions returning
// void. After a failed read the caller therefore still gets an empty Replay and has to check for
// usable content itself. The replay is returned by value, so it no longer depends on the file.
game::Replay PlayAndRead(std::int32_t seed, const std::filesystem::path& folder) {
    game::AutoplayOptions options;
    options.seed = seed;
    options.assetsDir = Assets();
    options.replayFolder = folder;
    const auto report = game::PlayAutoplayMatch(options);
    EXPECT_TRUE(report.finished) << report.error;
    EXPECT_FALSE(report.replayPath.empty());
    std::string error;
    auto replay = game::ReadReplayFile(report.replayPath, error);
    EXPECT_TRUE(replay) << error;
    return replay ? *replay : game::Replay{};
}

TEST(Replay, OfflineMatchReRunsToEveryRecordedHash) {
    testsupport::TempDir dir;
    const auto t0 = std::chrono::steady_clock::now();
    const game::Replay replay = PlayAndRead(7, dir.path());
    // An empty replay, which PlayAndRead returns after a failed read, would make the turn count
    // below compare 0 with 0, so the test stops here.
    ASSERT_FALSE(replay.turns.empty());
    ASSERT_FALSE(replay.inputs.empty());
    const auto result = game::CheckReplay(replay, Assets());
    EXPECT_TRUE(result.passed) << result.message << "\n" << result.diff;
    EXPECT_EQ(result.turnsChecked, static_cast<int>(replay.turns.size()));
    // Turns are numbered from 1, which leaves 0 free to mean that no turn differed.
    EXPECT_EQ(result.firstDifferingTurn, 0);
    // The time covers playing, reading and checking together. It is printed for information and
    // has no limit asserted on it.
    std::cerr << "play + check: "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
              << " s, " << replay.turns.size() << " turns, " << replay.inputs.size() << " inputs\n";
}

// The turn an input was planned for: the one after the last turn settled
// before it.
int TurnOf(const game::Replay& replay, const game::Replay::Input& input) {
    // Before any turn has settled, inputs belong to turn 1. The comparison below is strict, so an
    // input on the very tick a turn settles still counts for that turn: with turn 1 settled at
    // tick 300, inputs at 5 and 300 give 1, and one at 400 gives 2.
    int turn = 1;
    // The loop runs to the end and the last match wins, which relies on the turns being stored in
    // rising tick order.
    for (const auto& t : replay.turns) {
        if (t.tick < input.tick) {
            turn = t.turn + 1;
        }
    }
    return turn;
}

TEST(Replay, AChangedInputIsFoundOnItsTurn) {
    testsupport::TempDir dir;
    const game::Replay original = PlayAndRead(7, dir.path());
    // A player's aim some turns in, sent to another cell (or refused there):
    // the turns before it still match, its own does not.
    std::size_t pick = 0;
    // Starting from turn 3 leaves at least two untouched turns in front of the change, so the
    // check has to show that it passes them before it reports a difference.
    for (std::size_t i = 0; i < original.inputs.size(); ++i) {
        const auto& in = original.inputs[i];
        if (in.input.kind == game::AppliedInput::Kind::Aim && !in.input.cpu &&
            TurnOf(original, in) >= 3) {
            pick = i;
            break;
        }
    }
    // Index 0 doubles as "nothing found", so a match at the very first input would fail here as
    // well.
    ASSERT_NE(pick, 0u) << "the match has a player's aim from turn 3 on";
    game::Replay changed = original;
    // Moves the value by one without leaving the byte's range: 7 becomes 6, and 0 becomes 1
    // because subtracting would wrap to 255. The result differs from the recorded value in both
    // branches.
    changed.inputs[pick].input.second = static_cast<std::uint8_t>(
        changed.inputs[pick].input.second == 0 ? 1 : changed.inputs[pick].input.second - 1);
    const auto result = game::CheckReplay(changed, Assets());
    EXPECT_FALSE(result.passed);
    // A refusal also has passed == false, so this line tells a re-run that differed apart from a
    // replay that was turned away.
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(result.firstDifferingTurn, TurnOf(original, original.inputs[pick])) << result.message;
    // turnsChecked counts the turns that matched, not the one that failed: a change on turn 3
    // gives 2.
    EXPECT_EQ(result.turnsChecked, result.firstDifferingTurn - 1);
    // The diff has to carry lines from both sides of the comparison, marked with a minus and a
    // plus.
    EXPECT_NE(result.diff.find("- line "), std::string::npos) << result.diff;
    EXPECT_NE(result.diff.find("+ line "), std::string::npos) << result.diff;

    // A dropped pass: the re-run waits for the player instead.
    game::Replay dropped = original;
    for (std::size_t i = 0; i < dropped.inputs.size(); ++i) {
        if (dropped.inputs[i].input.kind == game::AppliedInput::Kind::Pass) {
            // The turn has to be taken before the erase, since afterwards index i refers to the
            // input that followed the pass.
            const int turn = TurnOf(original, dropped.inputs[i]);
            dropped.inputs.erase(dropped.inputs.begin() + static_cast<std::ptrdiff_t>(i));
            const auto r = game::CheckReplay(dropped, Assets());
            EXPECT_FALSE(r.passed);
            EXPECT_EQ(r.firstDifferingTurn, turn) << r.message;
            break;
        }
    }
}

// A player's aim taken back before the pass: the re-run applies the undo as
// the match did, and a file that lost the undo parts on that turn.
TEST(Replay, AnAimAndItsUndoReRunAndWithoutTheUndoTheTurnDiffers) {
    testsupport::TempDir dir;
    const game::Replay original = PlayAndRead(7, dir.path());
    // The first aim of the player's on a turn from the second on, while the
    // turn still has room for another.
    std::size_t pick = 0;
    int lastTurn = 0;
    for (std::size_t i = 0; i < original.inputs.size(); ++i) {
        const auto& in = original.inputs[i];
        if (in.input.kind != game::AppliedInput::Kind::Aim || in.input.cpu ||
            in.input.team != game::UnitTeam::Yellow) {
            continue;
        }
        const int turn = TurnOf(original, in);
        // With the player's aims planned on turns 1, 1, 2 and 2, the third is picked: the first
        // two are below turn 2 and leave lastTurn at 1.
        if (turn >= 2 && turn != lastTurn) {
            pick = i;
            break;
        }
        lastTurn = turn;
    }
    ASSERT_NE(pick, 0u) << "the match has a player's aim from turn 2 on";
    const game::Replay::Input aim = original.inputs[pick];
    const int turn = TurnOf(original, aim);

    // The unit whose ability it is, as the board numbers it.
    game::ReplayCheckResult refusal;
    std::uint8_t unitId = 0;
    {
        // An aim carries an ability's id but an undo needs the unit's, and the replay does not
        // hold that link. A run of the same replay is started just to get a board to look it up
        // on. If Start returns null, refusal holds the reason.
        const auto run = game::ReplayRun::Start(original, Assets(), {}, refusal);
        ASSERT_NE(run, nullptr) << refusal.message;
        // The scene does not exist right after Start, so the run is ticked until it appears.
        // Testing Over() as well keeps the loop from spinning if the run ends first.
        while (run->Scene() == nullptr && !run->Over()) {
            run->Tick();
        }
        ASSERT_NE(run->Scene(), nullptr);
        const game::AbilityEntity* ability =
            run->Scene()->Board().Registry().AbilityAt(aim.input.first);
        ASSERT_TRUE(ability != nullptr && ability->Unit() != nullptr);
        // The id is copied out because the run, and the board the pointers came from, end with
        // this block.
        unitId = ability->Unit()->UnitId();
    }

    // The same aim first, taken back on the same tick, then the real one.
    game::Replay undone = original;
    // For an undo, first holds the unit's id and second is left at 0. Sharing the aim's tick keeps
    // the list in tick order when both are inserted.
    const game::Replay::Input undo{
        aim.tick, {game::AppliedInput::Kind::Undo, game::UnitTeam::Yellow, unitId, 0, false}};
    undone.inputs.insert(undone.inputs.begin() + static_cast<std::ptrdiff_t>(pick), {aim, undo});
    // Through the file, as the check reads it.
    std::string error;
    const auto read = game::ParseReplay(game::ReplayText(undone), error);
    ASSERT_TRUE(read) << error;
    // Comparing the parsed inputs first means a failure further down comes from the re-run and not
    // from writing or reading the text.
    ASSERT_EQ(read->inputs, undone.inputs);
    // The turn hashes in the file are still those of the match without the extra aim and undo.
    // Passing therefore shows that the pair leaves nothing behind in the hashed state.
    const auto passed = game::CheckReplay(*read, Assets());
    EXPECT_TRUE(passed.passed) << passed.message << "\n" << passed.diff;

    game::Replay lost = undone;
    // Index pick is the added aim, pick + 1 its undo and pick + 2 the match's own aim. Erasing the
    // middle one leaves the same aim twice in a row.
    lost.inputs.erase(lost.inputs.begin() + static_cast<std::ptrdiff_t>(pick) + 1);
    const auto parted = game::CheckReplay(lost, Assets());
    EXPECT_FALSE(parted.passed);
    EXPECT_FALSE(parted.refused);
    EXPECT_EQ(parted.firstDifferingTurn, turn) << parted.message;
}

TEST(Replay, AnotherVersionOrContentIsRefused) {
    testsupport::TempDir dir;
    const game::Replay original = PlayAndRead(5, dir.path());
    game::Replay version = original;
    // Inputs and turns stay as recorded, so the version string is the sole ground for the refusal.
    // The message has to quote the replay's value.
    version.gameVersion = "0.9";
    const auto v = game::CheckReplay(version, Assets());
    EXPECT_TRUE(v.refused);
    EXPECT_FALSE(v.passed);
    EXPECT_NE(v.message.find("version 0.9"), std::string::npos) << v.message;
    game::Replay content = original;
    // This copy is taken from the original again and so has the matching version. Otherwise the
    // version could be refused first and the content would go untested.
    content.contentDigest = "0123456789abcdef";
    const auto c = game::CheckReplay(content, Assets());
    EXPECT_TRUE(c.refused);
    EXPECT_NE(c.message.find("content 0123456789abcdef"), std::string::npos) << c.message;
}

// A file whose end line claims a far later end than its last input or turn
// is not waited out: the run gives up within a player's clock of its last
// line, for a mode whose match waits for calls that never come as for one
// whose clock runs out.
TEST(Replay, AnEndFarPastTheLastLineIsNotWaitedFor) {
    testsupport::TempDir dir;
    const game::Replay original = PlayAndRead(5, dir.path());
    // Comes to 73210 ticks, counted from the start of the run because the replays below have no
    // inputs or turns to move the last line later.
    constexpr std::uint64_t kBound = 2 * 36000 + 1200 + 10;
    for (const char* mode : {"offline", "host", "client"}) {
        game::Replay far = original;
        far.mode = mode;
        far.inputs.clear();
        far.turns.clear();
        // 2^40 is about 1.1 trillion ticks, so a run that waited for the claimed end could not
        // finish within kBound.
        far.endTick = std::uint64_t{1} << 40;
        game::ReplayCheckResult refusal;
        const auto run = game::ReplayRun::Start(far, Assets(), {}, refusal);
        ASSERT_NE(run, nullptr) << refusal.message;
        std::uint64_t ticks = 0;
        // The tick limit turns a run that never gives up into a failed expectation instead of a
        // hung test.
        while (!run->Over() && ticks < kBound) {
            run->Tick();
            ++ticks;
        }
        EXPECT_TRUE(run->Over()) << mode << " still running after " << ticks << " ticks";
        // With no recorded turns there is nothing to differ from, yet giving up early still must
        // not count as a pass.
        EXPECT_FALSE(run->Verdict().passed) << mode;
    }
}

TEST(Replay, TextRoundTripsAndBadFilesGiveClearErrors) {
    game::Replay replay;
    replay.gameVersion = "1.22";
    replay.contentDigest = "00112233445566aa";
    replay.seed = -12;
    // The last word is above 2147483647, so it would come back changed if the stream passed
    // through a signed 32-bit value. The table below raises it to 5000000000, past the unsigned
    // limit of 4294967295, and expects an error.
    replay.setupStream = {1, 2, 3, 4000000000u};
    replay.startClock.timeScale = 0.75f;
    // Seventeen significant digits are what a double may need to survive a trip through decimal
    // text. A writer that rounds to fewer would fail the startClock comparison below.
    replay.startClock.time = 12.345678901234567;
    replay.startClock.physicsAccumulator = 0.013;
    replay.startClock.physicsSteps = 617;
    // Six names is the most an army may have, and purple's two show that a shorter one is
    // accepted. The table below tries seven.
    replay.yellowArmy = {"A", "B", "C", "D", "E", ""};
    replay.purpleArmy = {"P", "Q"};
    replay.yellowSkills = {{1, 2}};
    game::AppliedInput aim{game::AppliedInput::Kind::Aim, game::UnitTeam::Yellow, 7, 30, false};
    game::AppliedInput cpu{game::AppliedInput::Kind::Aim, game::UnitTeam::Purple, 20, 3, true};
    game::AppliedInput pass{game::AppliedInput::Kind::Pass, game::UnitTeam::Yellow, 0, 0, false};
    replay.inputs = {{5, aim}, {9, cpu}, {400, pass}};
    // Tick 300 lies between the inputs at 9 and 400, so the text has to interleave turns and
    // inputs by tick. The hash is written as 16 padded digits, 000000000000feed, which the bad
    // hash case relies on.
    replay.turns = {{300, 1, 0xfeedull, {"unit 0", "cells 1 2"}}};
    replay.endTick = 900;
    replay.outcome = "Victory by Regicide";
    const std::string text = game::ReplayText(replay);
    std::string error;
    const auto back = game::ParseReplay(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->inputs, replay.inputs);
    EXPECT_EQ(back->setupStream, replay.setupStream);
    EXPECT_EQ(back->startClock, replay.startClock) << "every bit of the clock comes back";
    EXPECT_EQ(back->seed, -12);
    EXPECT_EQ(back->turns.at(0).hash, 0xfeedull);
    EXPECT_EQ(back->turns.at(0).dump, replay.turns[0].dump);
    EXPECT_EQ(back->yellowArmy, replay.yellowArmy);
    EXPECT_EQ(back->purpleArmy, replay.purpleArmy);

    std::vector<std::string> lines;
    // Splitting relies on the text ending in a newline. Without one, find would return npos, and
    // npos + 1 wraps to 0, which would start the loop over.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The order is header, aim at 5, cpu aim at 9, turn 1 at 300, pass at 400, end line. The edits
    // below address lines by these indexes, so they stop making sense if the layout changes.
    ASSERT_EQ(lines.size(), 6u);
    // Puts a newline after every line, so a file built from fewer lines is cut at a clean
    // boundary, unlike the mid-line case.
    const auto join = [](const std::vector<std::string>& ls) {
        std::string out;
        for (const auto& l : ls) {
            out += l + "\n";
        }
        return out;
    };
    auto swapped = lines;
    std::swap(swapped[2], swapped[3]);
    auto noEnd = lines;
    noEnd.pop_back();
    auto twoTurnOnes = lines;
    twoTurnOnes.insert(twoTurnOnes.begin() + 4, lines[3]);
    // Edits the first occurrence of from in a copy of the lines. The index counts from 0 while the
    // parser's messages count from 1. If the text is not there, the expectation names it and
    // replace throws std::out_of_range, so a case cannot quietly run on an unchanged file.
    const auto replaced = [&](std::size_t line, const std::string& from, const std::string& to) {
        auto ls = lines;
        const auto at = ls[line].find(from);
        EXPECT_NE(at, std::string::npos) << from;
        ls[line].replace(at, from.size(), to);
        return join(ls);
    };
    // The pass button's call to the computer, pressed 5000 times on a tick.
    auto cpuFlood = lines;
    cpuFlood.insert(cpuFlood.begin() + 2, 5000,
                    "{\"tick\":5,\"input\":\"cpu-play\",\"team\":\"Purple\"}");
    // Expected is a part of the message, not the whole of it. Several cases sit just past a limit,
    // such as one byte over kMaxBytes. The mid-line cut removes ten characters including the last
    // newline, so the sixth line is present but unfinished. The miscounted case leaves three
    // inputs in place and changes only the end line's total.
    const struct {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"empty", "", "is empty"},
        {"cut mid-line", text.substr(0, text.size() - 10),
         "line 6 has no line end: the file is cut short"},
        {"cut after a line", join({lines[0], lines[1], lines[2]}),
         "without its end line: the file is cut short"},
        {"no end line", join(noEnd), "without its end line"},
        {"reordered", join(swapped),
         "line 4: tick 9 comes after tick 300: the lines are out of order"},
        {"turn repeated", join(twoTurnOnes),
         "line 5: field turn: turn 1 where turn 2 was due: the lines are out of order"},
        {"oversized", std::string(game::Replay::kMaxBytes + 1, ' '),
         "over the 4194304 a replay may have"},
        {"wrong format", replaced(0, "\"format\":1", "\"format\":2"),
         "line 1: field format: format 2 is not one this build reads (it reads 1)"},
        {"not ours", replaced(0, "\"replay\":\"tarnhollow\"", "\"replay\":\"other\""),
         "this is not a replay of ours"},
        {"bad team", replaced(1, "Yellow", "Green"),
         "line 2: field team: expected \"Yellow\" or \"Purple\""},
        {"id past a byte", replaced(1, "\"ability\":7", "\"ability\":300"),
         "line 2: field ability: expected a whole number from 0 to 255"},
        {"unknown input", replaced(1, "\"aim\"", "\"warp\""), "\"warp\" is none of aim"},
        {"bad hash", replaced(3, "000000000000feed", "xyz"),
         "field hash: expected 16 lower-case hex digits"},
        {"miscounted", replaced(5, "\"inputs\":3", "\"inputs\":2"), "the end line counts 2 inputs"},
        {"not json", replaced(2, "{", "["), "line 3:"},
        {"after the end", text + lines[1] + "\n", "line 7: comes after the end line"},
        {"stream word too big", replaced(0, "4000000000", "5000000000"), "field setupStream"},
        {"clock time negative", replaced(0, "\"time\":12.345678901234567", "\"time\":-1.0"),
         "field clock.time: expected a number from 0"},
        {"clock frame missing", replaced(0, "\"frame\":0,", ""), "field clock.frame: expected"},
        {"skill type past the last", replaced(0, "[[1,2]]", "[[255,2]]"),
         "line 1: field yellowSkills: expected [type, rank] pairs with a skill type from 0 to 8"},
        {"skill rank past its type's", replaced(0, "[[1,2]]", "[[1,200]]"),
         "line 1: field yellowSkills: skill type 1 has ranks from 0 to"},
        {"level past the last", replaced(0, "\"level\":1,", "\"level\":1000,"),
         "line 1: field level: expected a whole number from 1 to 50, got 1000"},
        {"army of seven",
         replaced(0, "[\"P\",\"Q\"]", "[\"P\",\"Q\",\"R\",\"S\",\"T\",\"U\",\"V\"]"),
         "line 1: field purple: expected an array of at most 6 unit names"},
        {"cpu plays past a turn's", join(cpuFlood),
         "line 6: field input: more than 3 cpu-play inputs in one turn"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case keeps an earlier message from satisfying the search.
        std::string why;
        EXPECT_FALSE(game::ParseReplay(c.text, why)) << c.name;
        EXPECT_NE(why.find(c.expected), std::string::npos) << c.name << ": " << why;
    }

    // Each kind of match holds only its own inputs: the computer's offline
    // and in the tutorial, the script's in the tutorial, the peers' online.
    {
        using Kind = game::AppliedInput::Kind;
        // The online column serves both "host" and "client", which accept the same kinds.
        const struct {
            Kind kind;
            const char* name;
            bool offline, tutorial, online;
        } kinds[] = {
            {Kind::Aim, "aim", true, true, true},
            {Kind::Undo, "undo", true, true, true},
            {Kind::Pass, "pass", true, true, true},
            {Kind::Surrender, "surrender", true, true, true},
            {Kind::End, "match-end", true, true, true},
            {Kind::CpuPlay, "cpu-play", true, true, false},
            {Kind::Empty, "empty-action", true, true, false},
            {Kind::CpuOn, "cpu-on", false, true, false},
            {Kind::TutorialEnd, "tutorial-end", false, true, false},
            {Kind::WakeUp, "wake-up", false, false, true},
            {Kind::Barrier, "barrier", false, false, true},
        };
        for (const char* mode : {"offline", "tutorial", "host", "client"}) {
            for (const auto& k : kinds) {
                game::Replay one = replay;
                one.mode = mode;
                if (one.mode == "tutorial") {
                    one.scripted = true;
                }
                one.inputs = {{5, {k.kind, game::UnitTeam::Yellow, 0, 0, false}}};
                const bool allowed = one.mode == "offline"    ? k.offline
                                     : one.mode == "tutorial" ? k.tutorial
                                                              : k.online;
                std::string why;
                const auto read = game::ParseReplay(game::ReplayText(one), why);
                EXPECT_EQ(read.has_value(), allowed) << mode << " " << k.name << ": " << why;
                if (!allowed) {
                    EXPECT_NE(why.find("line 2: field input: \"" + std::string(k.name) +
                                       "\" is not an input of"),
                              std::string::npos)
                        << why;
                }
            }
        }
    }

    // A tutorial's replay keeps whether its script led, and what the script did.
    using Kind = game::AppliedInput::Kind;
    game::Replay tutorial = replay;
    tutorial.mode = "tutorial";
    tutorial.scripted = true;
    // Two inputs share tick 6, so equal ticks have to be accepted and their order kept. The list
    // also covers a team of None and an empty action with the cpu flag both ways.
    tutorial.inputs = {{5, aim},
                       {6, {Kind::Empty, game::UnitTeam::Purple, 0, 0, false}},
                       {6, {Kind::CpuOn, game::UnitTeam::Purple, 0, 0, false}},
                       {7, {Kind::Empty, game::UnitTeam::Purple, 0, 0, true}},
                       {300, {Kind::TutorialEnd, game::UnitTeam::None, 0, 0, false}}};
    const auto tutorialBack = game::ParseReplay(game::ReplayText(tutorial), error);
    ASSERT_TRUE(tutorialBack) << error;
    EXPECT_EQ(tutorialBack->inputs, tutorial.inputs);
    // The field has three states: absent, false and true. Comparing with an optional makes sure an
    // absent value is not taken for false.
    EXPECT_EQ(tutorialBack->scripted, std::optional<bool>(true));
    // One written before the script was recorded reads without it; only a
    // tutorial's replay may say it.
    game::Replay older = tutorial;
    older.scripted.reset();
    const auto olderBack = game::ParseReplay(game::ReplayText(older), error);
    ASSERT_TRUE(olderBack) << error;
    EXPECT_FALSE(olderBack->scripted.has_value());
    EXPECT_FALSE(back->scripted.has_value());
    std::string why;
    // The key is spliced into the header's text, ahead of an existing field so that the JSON stays
    // well formed, and the parser is left to object to it.
    EXPECT_FALSE(game::ParseReplay(
        replaced(0, "\"startedInTick\"", "\"scripted\":true,\"startedInTick\""), why));
    EXPECT_NE(why.find("line 1: field scripted: expected true or false, and only in a tutorial's"),
              std::string::npos)
        << why;
}

}  // namespace

namespace {

// A clock restored from a saved state counts on exactly as the one it was
// saved from: the same times, physics steps and frames, tick after tick.
TEST(ClockState, ARestoredClockTicksOnBitForBit) {
    engine::Clock original;
    original.SetTimeScale(0.75f);
    // The ticks move the clock well away from its starting values, so a field that Restore forgot
    // would be likely to show.
    for (int i = 0; i < 137; ++i) {
        // A tick has a fixed order: BeginTick, then TakePhysicsStep until it returns false, then
        // EndPhysicsSteps. The loop body is empty because the clock's own counting is all that
        // matters here.
        original.BeginTick();
        while (original.TakePhysicsStep()) {
        }
        original.EndPhysicsSteps();
    }
    engine::Clock copy;
    copy.Restore(original.Save());
    EXPECT_EQ(copy.Save(), original.Save());
    EXPECT_EQ(copy.UnscaledTime(), original.UnscaledTime());
    for (int i = 0; i < 90; ++i) {
        // Steps are counted per tick because a small difference in the carried-over physics time
        // may first show as a step landing on a different tick.
        int stepsA = 0;
        int stepsB = 0;
        original.BeginTick();
        copy.BeginTick();
        while (original.TakePhysicsStep()) {
            ++stepsA;
        }
        while (copy.TakePhysicsStep()) {
            ++stepsB;
        }
        original.EndPhysicsSteps();
        copy.EndPhysicsSteps();
        ASSERT_EQ(stepsA, stepsB) << "tick " << i;
        // Compared exactly, with no tolerance: a tiny drift would add up over a re-run and change
        // its result. ASSERT stops at the first tick that differs.
        ASSERT_EQ(copy.Time(), original.Time()) << "tick " << i;
    }
    engine::Clock::State bad = original.Save();
    bad.time = -1.0;
    EXPECT_THROW(copy.Restore(bad), std::invalid_argument);
    // Both clocks were level after the last tick, so the original can stand for the copy's state
    // before the throw. A Restore that stored fields before finding the bad one would fail here.
    EXPECT_EQ(copy.Save(), original.Save()) << "a refused state changes nothing";
}

}  // namespace

namespace {

// The folder keeps the newest replays only, and a dropped replay's state
// dumps go with it; the newest are never touched.
TEST(ReplayFolder, KeepsTheNewestAndTheirDumps) {
    testsupport::TempDir dir;
    const std::filesystem::path folder = dir.path() / "replays";
    std::filesystem::create_directories(folder);
    for (const char* stem : {"1000-offline-1", "1001-offline-2", "1002-host-3"}) {
        std::ofstream(folder / (std::string(stem) + ".jsonl")) << "old\n";
    }
    // A dump is tied to its replay by the shared stem. One belongs to the replay that will be
    // dropped and one to a replay that stays, so both outcomes are tested.
    std::ofstream(folder / "1000-offline-1.turn2.dump.txt") << "dump\n";
    std::ofstream(folder / "1002-host-3.turn4.dump.txt") << "dump\n";
    // A player's own files, sorting before and after the recorder's names:
    // none is the recorder's to count or drop.
    const std::vector<std::string> own{"0-my-best.jsonl",   "0-my-best.turn2.dump.txt",
                                       "999-offline.jsonl", "saved-00.jsonl",
                                       "zz-notes.jsonl",    "1000-offline-1.jsonl.bak"};
    for (const std::string& name : own) {
        std::ofstream(folder / name) << "mine\n";
    }
    game::AutoplayOptions options;
    options.seed = 5;
    options.assetsDir = Assets();
    options.replayFolder = folder;
    // The three old recordings and the new match make four, so exactly one, 1000-offline-1, has to
    // go. Counting the player's files too would push out more.
    options.replayKeep = 3;
    const auto report = game::PlayAutoplayMatch(options);
    ASSERT_TRUE(report.finished) << report.error;
    EXPECT_FALSE(std::filesystem::exists(folder / "1000-offline-1.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(folder / "1000-offline-1.turn2.dump.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "1001-offline-2.jsonl"));
    EXPECT_TRUE(std::filesystem::exists(folder / "1002-host-3.jsonl"));
    EXPECT_TRUE(std::filesystem::exists(folder / "1002-host-3.turn4.dump.txt"));
    EXPECT_TRUE(std::filesystem::exists(report.replayPath));
    EXPECT_EQ(report.replayPath.parent_path(), folder);
    for (const std::string& name : own) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }

    // A folder full of a player's files, as many as are kept: the new
    // replay is the only one of the recorder's and stays with them all.
    testsupport::TempDir full;
    for (int i = 0; i < 50; ++i) {
        std::ofstream(full.path() /
                      ("saved-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jsonl"))
            << "mine\n";
    }
    std::ofstream(full.path() / "0-my-best.jsonl") << "mine\n";
    options.replayFolder = full.path();
    // There are 51 player files here, so counting them along with the new recording would give 52
    // against a limit of 50 and cause deletions.
    options.replayKeep = 50;
    const auto second = game::PlayAutoplayMatch(options);
    ASSERT_TRUE(second.finished) << second.error;
    EXPECT_TRUE(std::filesystem::exists(second.replayPath));
    EXPECT_TRUE(std::filesystem::exists(full.path() / "0-my-best.jsonl"));
    EXPECT_TRUE(std::filesystem::exists(full.path() / "saved-00.jsonl"));
    EXPECT_TRUE(std::filesystem::exists(full.path() / "saved-49.jsonl"));

    // The names the recorder owns, a repeat's and a negative seed's too.
    for (const char* name : {"1736035200123-offline-7.jsonl", "1-host--12.jsonl",
                             "5-client-3-2.jsonl", "5-tutorial-0.turn12.dump.txt"}) {
        // In 1-host--12.jsonl the second dash is the sign of seed -12. In 5-client-3-2.jsonl the
        // trailing 2 marks a repeat. Dump files have to be recognised too, or they would stay
        // behind when their replay is dropped.
        EXPECT_TRUE(game::RecorderReplayStem(name)) << name;
    }
    for (const char* name : {"0-my-best.jsonl", "5-offline.jsonl", "5-online-3.jsonl",
                             "5-offline-3.jsonl.tmp", "5-offline-3.turn.dump.txt"}) {
        // Each name misses the form in one place: words where numbers belong, no seed, a mode that
        // is not used in names, an extra ending, and a dump without its turn number.
        EXPECT_FALSE(game::RecorderReplayStem(name)) << name;
    }
}

}  // namespace
