// The game's executable. With the front end built in, a plain launch opens a
// window with an offline match; --headless runs the demonstration: the board
// with both armies from the content, the reach of a few abilities, and the
// prefs store in the data folder.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/LoadContent.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/platform/DataDir.h"
#include "engine/services/Adverts.h"
#include "engine/services/Store.h"
#include "game/board/Armies.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"
#include "game/scene/AutoplayMatch.h"
#include "game/scene/OnlinePlay.h"
#include "game/scene/Replay.h"
#include "game/scene/ReplayCheck.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Health.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/UnitEntity.h"

#ifdef TARNHOLLOW_HAS_RENDER
#include "app/WindowedGame.h"
#endif

namespace {

// Goes to stdout for --help and to stderr after an unknown option. The defaults and limits named
// in it are plain text, so a change to Options or to a range in Parse has to be repeated here.
constexpr const char* kUsage =
    "Usage: tarnhollow [options]\n"
    "\n"
    "Options:\n"
    "  --headless          run the demo without a window\n"
    "  --windowed WxH      window size in pixels (default 1280x720)\n"
    "  --screenshot FILE   render the match into a hidden window and write a PNG\n"
    "  --frames N          with --screenshot: ticks (one per frame) before the capture\n"
    "                      (default 1, at most 100000)\n"
    "  --frame-times FILE  with --screenshot: write each frame's tick, hand-over and\n"
    "                      completed (drawn to the end) times in ms to FILE\n"
    "  --watch             in the window: an autoplayer plays your side, so a match\n"
    "                      runs by itself (with --screenshot: the capture is taken\n"
    "                      3 s after the match ends, if that comes before N frames)\n"
    "  --autoplay          play one offline match: you by an autoplayer, the computer\n"
    "                      by the CPU; one line per turn, then the result\n"
    "  --speed fast|real   with --autoplay: as fast as possible (default) or in real time\n"
    "  --online            with --autoplay: play one online match through the relay\n"
    "                      instead (battle button, waiting match, accept at once); each\n"
    "                      turn's line ends with hash=<hex> of the match state\n"
    "                      with --watch: the window presses Battle itself and plays\n"
    "                      one online match (the host accepts after a second)\n"
    "  --shots DIR         with --watch --online: write the accept prompt (or the\n"
    "                      joining screen), a turn being played out and the victory\n"
    "                      screen as PNGs into DIR, then end\n"
    "                      with --replay: write the replay paused at turn 2 and a later\n"
    "                      turn played at x4 as PNGs into DIR, then end\n"
    "  --replay FILE       watch the match of a replay file in the window: Space pauses,\n"
    "                      Right or N plays to the next turn, 1/2/4 set the speed, a\n"
    "                      click on the turn bar goes to that turn, Escape leaves\n"
    "                      with --headless --check: re-run it without a window\n"
    "  --check             re-compute every turn's hash of the replay; exit 0 when all\n"
    "                      match, else 1 with the first differing turn and what differs\n"
    "  --relay HOST:PORT   the relay for online play (default 127.0.0.1:7777)\n"
    "  --seconds N         how long the demo runs, in game seconds (default 3, at most 3600)\n"
    "  --seed N            seed of the random generator (default 1)\n"
    "  --platform NAME     desktop (default), android or ios: which save paths to use\n"
    "  --sign-in ok|fail   on a phone platform: whether the sign-in stand-in lets you in\n"
    "                      (default ok)\n"
    "  --store complete|fail|cancel\n"
    "                      on a phone platform: how the store stand-in ends a purchase\n"
    "                      (default complete)\n"
    "  --adverts finish|skip|fail|none\n"
    "                      on a phone platform: how the advert stand-in's adverts end;\n"
    "                      none: no advert ever loads (default finish)\n"
    "  --world-clock URL   the world clock that tells the day of the daily rewards\n"
    "  --world-clock-backup URL\n"
    "                      the world clock asked when the first does not answer\n"
    "  --version-url URL   the document that names the latest version\n"
    "                      (an empty URL means no such service, for each of the three)\n"
    "  --network on|off|auto\n"
    "                      whether the game counts the network as reachable\n"
    "                      (default auto: what the device reports)\n"
    "  --data-dir DIR      where preferences and the log are kept\n"
    "                      (default $XDG_DATA_HOME/tarnhollow or ~/.local/share/tarnhollow)\n"
    "  --help              show this help\n"
    "\n"
    "In the window: the first launch plays the tutorial match, later ones open the main\n"
    "menu (Battle plays the computer). In a match click a unit of yours, pick an ability\n"
    "(button or keys 1-3), click a highlighted cell; Pass Turn ends your planning,\n"
    "Escape clears the selection, Exit then Resign gives up. Escape in the menu asks to\n"
    "quit; F11 switches fullscreen.\n";

// The values here are those of a launch without arguments. Parse overwrites them one option at a
// time, so when an option is given twice the last one counts. An optional that stays empty means
// the option was not given, which the checks at the end of Parse and the choices in main rely on.
struct Options {
    bool headless = false;
    bool autoplay = false;
    bool demo = false;
    bool realTime = false;
    bool online = false;
    std::optional<std::string> replay;
    bool check = false;
    game::RelayAddress relay;
    int width = 1280;
    int height = 720;
    std::optional<std::string> screenshot;
    std::optional<std::string> frameTimes;
    std::optional<std::string> shotsDir;
    int frames = 1;
    double seconds = 3.0;
    std::int32_t seed = 1;
    std::optional<std::string> dataDir;
    game::CloudSaver::Platform platform = game::CloudSaver::Platform::Desktop;
    bool signInFails = false;
    engine::StoreStandIn::Outcome store = engine::StoreStandIn::Outcome::Complete;
    engine::AdvertsStandIn::Outcome adverts = engine::AdvertsStandIn::Outcome::Finish;
    game::ServiceSettings services;
};

// True only if the whole text is one number within the limits, both included. "12x" stops at the x
// and fails, an empty text or a leading plus sign fails, and a number too large for the type is
// reported by from_chars. On false, out may already hold a number outside the limits, so callers
// must not use it.
bool ParseNumber(std::string_view text, long long lo, long long hi, long long& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= lo && out <= hi;
}

// Answers the exit status to use when the program should stop here.
std::optional<int> Parse(int argc, char** argv, Options& options) {
    // Views into argv without copies, with the program's name left out. Values that are kept are
    // turned into strings or numbers below.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Takes the next argument and moves the loop's index past it, so it must be called once
        // per option. The argument is taken whatever it looks like, which lets "--seed -5" work.
        // At the end of the line it prints the message itself, so callers with no message of their
        // own just return 2.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "tarnhollow: %.*s needs a value\n",
                             static_cast<int>(arg.size()), arg.data());
                return std::nullopt;
            }
            return args[++i];
        };
        // Stops at once with status 0, so options after it are not looked at, while a mistake
        // before it has already ended the run with 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--autoplay") {
            options.autoplay = true;
        } else if (arg == "--online") {
            options.online = true;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--replay") {
            auto v = value();
            if (!v) {
                return 2;
            }
            // An empty value, as an unset shell variable in quotes gives, is told apart from a
            // missing one and refused here, before it could be taken for a file.
            if (v->empty()) {
                std::fputs("tarnhollow: --replay needs a file, got an empty value\n", stderr);
                return 2;
            }
            options.replay = std::string(*v);
        } else if (arg == "--relay") {
            auto v = value();
            if (!v) {
                return 2;
            }
            std::string why;
            auto relay = game::RelayAddress::Parse(*v, why);
            if (!relay) {
                std::fprintf(stderr, "tarnhollow: --relay takes HOST:PORT: %s\n", why.c_str());
                return 2;
            }
            options.relay = *relay;
        } else if (arg == "--shots") {
            auto v = value();
            if (!v) {
                return 2;
            }
            std::error_code ec;
            // The overload with an error code does not throw, and a path that cannot be examined
            // counts as no folder. Checking here reports a wrong folder before a match is played,
            // not at the first picture.
            if (v->empty() || !std::filesystem::is_directory(std::string(*v), ec)) {
                std::fprintf(stderr, "tarnhollow: --shots takes an existing folder, got '%.*s'\n",
                             static_cast<int>(v->size()), v->data());
                return 2;
            }
            options.shotsDir = std::string(*v);
        } else if (arg == "--watch") {
            options.demo = true;
        } else if (arg == "--windowed") {
            auto v = value();
            // A missing value is treated as text without an x, so the test below stops at its
            // first part and does not touch the empty optional. For "1280x720" the x is at 4,
            // which leaves "1280" before it and "720" after it.
            const std::size_t x = v ? v->find('x') : std::string_view::npos;
            long long w = 0;
            long long h = 0;
            if (x == std::string_view::npos || !ParseNumber(v->substr(0, x), 64, 16384, w) ||
                !ParseNumber(v->substr(x + 1), 64, 16384, h)) {
                std::fprintf(stderr,
                             "tarnhollow: --windowed takes WIDTHxHEIGHT, 64 to 16384 each\n");
                return 2;
            }
            // Both numbers have passed the 64 to 16384 check, so the narrowing loses nothing.
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
        } else if (arg == "--screenshot") {
            auto v = value();
            if (!v) {
                return 2;
            }
            if (v->empty()) {
                std::fputs("tarnhollow: --screenshot needs a file name, got an empty value\n",
                           stderr);
                return 2;
            }
            options.screenshot = std::string(*v);
        } else if (arg == "--frame-times") {
            auto v = value();
            if (!v) {
                return 2;
            }
            if (v->empty()) {
                std::fputs("tarnhollow: --frame-times needs a file name, got an empty value\n",
                           stderr);
                return 2;
            }
            options.frameTimes = std::string(*v);
        } else if (arg == "--frames") {
            auto v = value();
            long long n = 0;
            // A missing value and a bad one end in the same message, which names the range the
            // usage text promises.
            if (!v || !ParseNumber(*v, 1, 100000, n)) {
                std::fprintf(stderr,
                             "tarnhollow: --frames takes a whole number from 1 to 100000\n");
                return 2;
            }
            options.frames = static_cast<int>(n);
        } else if (arg == "--speed") {
            auto v = value();
            if (!v || (*v != "fast" && *v != "real")) {
                std::fprintf(stderr, "tarnhollow: --speed takes fast or real\n");
                return 2;
            }
            options.realTime = *v == "real";
        } else if (arg == "--seconds") {
            auto v = value();
            long long n = 0;
            if (!v || !ParseNumber(*v, 1, 3600, n)) {
                std::fprintf(stderr, "tarnhollow: --seconds takes a whole number from 1 to 3600\n");
                return 2;
            }
            options.seconds = static_cast<double>(n);
        } else if (arg == "--seed") {
            auto v = value();
            long long n = 0;
            // The number is read as a long long and compared with the 32-bit limits first, so a
            // seed that is too large is refused instead of being cut down by the cast.
            if (!v || !ParseNumber(*v, INT32_MIN, INT32_MAX, n)) {
                std::fprintf(stderr, "tarnhollow: --seed takes a 32-bit integer\n");
                return 2;
            }
            options.seed = static_cast<std::int32_t>(n);
        } else if (arg == "--platform") {
            auto v = value();
            if (!v) {
                return 2;
            }
            if (*v == "desktop") {
                options.platform = game::CloudSaver::Platform::Desktop;
            } else if (*v == "android") {
                options.platform = game::CloudSaver::Platform::Android;
            } else if (*v == "ios") {
                options.platform = game::CloudSaver::Platform::Ios;
            } else {
                std::fprintf(stderr, "tarnhollow: --platform takes desktop, android or ios\n");
                return 2;
            }
        } else if (arg == "--sign-in") {
            auto v = value();
            if (!v || (*v != "ok" && *v != "fail")) {
                std::fprintf(stderr, "tarnhollow: --sign-in takes ok or fail\n");
                return 2;
            }
            options.signInFails = *v == "fail";
        } else if (arg == "--store") {
            auto v = value();
            if (!v || (*v != "complete" && *v != "fail" && *v != "cancel")) {
                std::fprintf(stderr, "tarnhollow: --store takes complete, fail or cancel\n");
                return 2;
            }
            // The check above lets three words through, so the last branch can only be cancel. A
            // new word has to be added in both places.
            options.store = *v == "complete" ? engine::StoreStandIn::Outcome::Complete
                            : *v == "fail"   ? engine::StoreStandIn::Outcome::Fail
                                             : engine::StoreStandIn::Outcome::Cancel;
        } else if (arg == "--adverts") {
            auto v = value();
            if (!v || (*v != "finish" && *v != "skip" && *v != "fail" && *v != "none")) {
                std::fprintf(stderr, "tarnhollow: --adverts takes finish, skip, fail or none\n");
                return 2;
            }
            // As with the store, the last branch is left for the one remaining word: none, where
            // no advert loads at all.
            options.adverts = *v == "finish" ? engine::AdvertsStandIn::Outcome::Finish
                              : *v == "skip" ? engine::AdvertsStandIn::Outcome::Skip
                              : *v == "fail" ? engine::AdvertsStandIn::Outcome::Fail
                                             : engine::AdvertsStandIn::Outcome::NoFill;
        } else if (arg == "--world-clock" || arg == "--world-clock-backup" ||
                   arg == "--version-url") {
            auto v = value();
            if (!v) {
                return 2;
            }
            // An empty value is allowed and switches the service off. The compared prefix includes
            // the colon and the slashes, so an https address is refused too. Nothing beyond the
            // prefix is examined here.
            if (!v->empty() && !v->starts_with("http://")) {
                std::fprintf(stderr,
                             "tarnhollow: %.*s takes an http:// address, or an empty value for "
                             "no service\n",
                             static_cast<int>(arg.size()), arg.data());
                return 2;
            }
            // A reference to the one field the option names, so the three options share their
            // checks. The last branch can only be --version-url, because the outer condition lets
            // no other name in.
            std::string& url = arg == "--world-clock" ? options.services.worldClockUrl
                               : arg == "--world-clock-backup"
                                   ? options.services.worldClockBackupUrl
                                   : options.services.configUrl;
            url = std::string(*v);
        } else if (arg == "--network") {
            auto v = value();
            if (!v || (*v != "on" && *v != "off" && *v != "auto")) {
                std::fprintf(stderr, "tarnhollow: --network takes on, off or auto\n");
                return 2;
            }
            // Three states in one field: empty leaves the answer to the device, true and false
            // force it. Resetting matters when an earlier --network on the same line had set a
            // value.
            if (*v == "auto") {
                options.services.networkOverride.reset();
            } else {
                options.services.networkOverride = *v == "on";
            }
        } else if (arg == "--data-dir") {
            auto v = value();
            if (!v) {
                return 2;
            }
            if (v->empty()) {
                std::fputs("tarnhollow: --data-dir needs a folder, got an empty value\n", stderr);
                return 2;
            }
            options.dataDir = std::string(*v);
        } else {
            std::fprintf(stderr, "tarnhollow: unknown option '%.*s'\n\n%s",
                         static_cast<int>(arg.size()), arg.data(), kUsage);
            return 2;
        }
    }
    // Combinations are checked after the whole line has been read, so the order of the options
    // does not matter. From here on each refusal also returns 2.
    if (options.check && !(options.replay && options.headless)) {
        std::fputs("tarnhollow: --check goes with --headless --replay FILE\n", stderr);
        return 2;
    }
    // Without this, a headless replay would reach the watching code in main, which opens a window.
    if (options.replay && options.headless && !options.check) {
        std::fputs(
            "tarnhollow: --replay FILE with --headless is re-checked with --check; without "
            "--headless it is watched in the window\n",
            stderr);
        return 2;
    }
    // A replay brings its own match, so the options that start or capture another one are refused
    // instead of being quietly ignored.
    if (options.replay &&
        (options.autoplay || options.online || options.screenshot || options.demo)) {
        std::fputs(
            "tarnhollow: --replay goes with --headless --check, or alone (with --windowed or "
            "--shots) to watch it\n",
            stderr);
        return 2;
    }
    // The checks above still let --headless --check through together with --shots; a re-check
    // draws nothing, so there would be no pictures to write.
    if (options.replay && options.shotsDir && options.check) {
        std::fputs("tarnhollow: --shots goes with a replay watched in the window\n", stderr);
        return 2;
    }
    // Online play without a window needs --autoplay, and in the window --watch is what presses
    // Battle. With neither, the option would have no effect.
    if (options.online && !options.autoplay && !options.demo) {
        std::fputs(
            "tarnhollow: --online goes with --autoplay or --watch (in the window, press "
            "Battle)\n",
            stderr);
        return 2;
    }
    if (options.online && options.demo && options.screenshot) {
        std::fputs("tarnhollow: a watched online match takes --shots DIR, not --screenshot\n",
                   stderr);
        return 2;
    }
    // Autoplay is excluded by name because main tests it before it considers a window: with both
    // given, the match would run in the terminal and no picture would be written.
    if (options.shotsDir && !options.replay &&
        !(options.online && options.demo && !options.autoplay)) {
        std::fputs("tarnhollow: --shots goes with --watch --online or with --replay\n", stderr);
        return 2;
    }
    if (options.frameTimes && !options.screenshot) {
        std::fputs("tarnhollow: --frame-times goes with --screenshot\n", stderr);
        return 2;
    }
    // Both of these runs go without a window, and the picture is drawn through a hidden one.
    if (options.screenshot && (options.headless || options.autoplay)) {
        std::fputs(
            "tarnhollow: --screenshot draws the window, so it cannot go with --headless "
            "or --autoplay\n",
            stderr);
        return 2;
    }
    return std::nullopt;
}

// Spins its object about the vertical axis, a quarter turn per second.
class Spinner : public engine::Component {
  protected:
    // The angle is scaled by the tick's length, so the speed does not depend on the tick rate. A
    // tick of a sixtieth of a second turns it by 1.5 degrees, and 60 of them make the quarter
    // turn.
    void Update() override {
        GetTransform().Rotate({0.0f, 90.0f * GetRuntime().Time().DeltaTime(), 0.0f});
    }
};

// Pulses the time scale the way a hit does, to show scaled waits at work.
class Pulse : public engine::Component {
  public:
    // Counts completed pulses, those after which the time scale is back at 1. The summary at the
    // end of main prints it.
    int pulses = 0;

  protected:
    void OnStart() override { StartRoutine(Run()); }

  private:
    // The loop has no end of its own, but each co_await hands control back to the runtime. If the
    // waits count scaled time, the 0.15 s at a scale of 0.33 lasts about 0.45 s unscaled, so a
    // whole round takes about 0.95 s.
    engine::Routine Run() {
        while (true) {
            co_await engine::WaitSeconds{0.5};
            GetRuntime().SetTimeScale(0.33f);
            co_await engine::WaitSeconds{0.15};
            GetRuntime().SetTimeScale(1.0f);
            ++pulses;
        }
    }
};

// The board of the first battle: both fixed armies on their starting cells.
void BuildDemoScene(engine::Runtime& rt) {
    // The pointer is used without a test, so the content must have been loaded before this scene.
    // That is why main calls LoadContent ahead of LoadScene.
    auto* definitions = rt.Services().Find<game::Definitions>();
    auto& object = rt.CreateObject(game::GameBoard::kObjectName);
    auto& board = object.AddComponent<game::GameBoard>();
    board.EnterState(game::GameBoard::GameState::PlayOffline);
    // The grid comes before the armies, whose units are placed on its cells.
    board.CreateGrid();
    auto all = game::SpawnArmy(board, game::SlotsByName(*definitions, game::kTutorialYellow),
                               game::UnitTeam::Yellow, 0, nullptr);
    auto purple = game::SpawnArmy(board, game::SlotsByName(*definitions, game::kTutorialPurple),
                                  game::UnitTeam::Purple, 6, nullptr);
    // Both armies go into one list, yellow first, and are registered in a single call once all the
    // units exist.
    all.insert(all.end(), purple.begin(), purple.end());
    game::RegisterUnits(board, all);
    auto& marker = rt.CreateObject("Marker");
    // The two demonstration components sit on an object of their own, apart from the board. The
    // count of pulses is found later by the component's type, so the object's name does not matter
    // to it.
    marker.AddComponent<Spinner>();
    marker.AddComponent<Pulse>();
}

// The ids are joined with single spaces, the space being put before each item but the first. Cells
// 3 and 7 give "3 7", and an empty list gives "-", so the printed column is not left blank.
std::string CellList(const std::vector<game::Cell*>& cells) {
    std::string out;
    for (const game::Cell* cell : cells) {
        out += (out.empty() ? "" : " ") + std::to_string(cell->TransformId());
    }
    return out.empty() ? "-" : out;
}

}  // namespace

// One offline match played by the autoplayer. The account stays in memory
// unless --data-dir is given, so a seed always replays the same match.
int RunAutoplay(const Options& options) {
    std::string error;
    game::AutoplayOptions autoplay;
    autoplay.seed = options.seed;
    autoplay.realTime = options.realTime;
    autoplay.assetsDir = game::FindAssetsDir(&error);
    if (autoplay.assetsDir.empty()) {
        std::fprintf(stderr, "tarnhollow: %s\n", error.c_str());
        return 1;
    }
    // Filled only from the option. The default folder is not used here, so a saved account cannot
    // change what a seed plays.
    if (options.dataDir) {
        autoplay.dataDir = *options.dataDir;
    }
    autoplay.platform = options.platform;
    // Flushed line by line, so the turns appear as they are played even when the output goes to a
    // pipe or a file.
    autoplay.onTurn = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    game::AutoplayReport report;
    // Both kinds of match take the same autoplay options and fill the same report, so the handling
    // after this does not need to know which was played.
    if (options.online) {
        game::OnlineAutoplayOptions online;
        online.relayHost = options.relay.host;
        online.relayPort = options.relay.port;
        online.onStatus = [](const std::string& line) {
            std::printf("online: %s\n", line.c_str());
            std::fflush(stdout);
        };
        report = game::PlayOnlineAutoplayMatch(autoplay, online);
    } else {
        report = game::PlayAutoplayMatch(autoplay);
    }
    // An unfinished match has no result to print, only its reason.
    if (!report.finished) {
        std::fprintf(stderr, "tarnhollow: %s\n", report.error.c_str());
        return 1;
    }
    std::printf("result: %s turns=%d\n", report.outcome.c_str(), report.turns);
    // The match itself was played, so its result has been printed, but the status is still 1
    // because the account was not stored. The flush keeps the result ahead of the error when both
    // streams go to the same place.
    if (!report.saveError.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "tarnhollow: %s\n", report.saveError.c_str());
        return 1;
    }
    return 0;
}

// A game that cannot save says so before anything is played, not after.
bool UsableDataDir(const std::filesystem::path& dir) {
    std::string error;
    // The reason comes back in error and is printed here, so callers only have to choose the exit
    // status.
    if (engine::CheckWritableDirectory(dir, &error)) {
        return true;
    }
    std::fprintf(stderr, "tarnhollow: cannot use the data folder: %s\n", error.c_str());
    return false;
}

#ifdef TARNHOLLOW_HAS_RENDER
bool HasDisplay() {
    // A variable that is set but empty counts as not set, the same as one that is missing.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    // An explicit driver choice is the user's to make.
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}
#endif

// Re-runs a replay headless: 0 when every turn's hash is as recorded, 1 when
// one differs (with the first such turn and the dumps' difference), 2 when the
// file is bad or the replay is refused.
int RunReplayCheck(const Options& options) {
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty()) {
        std::fprintf(stderr, "tarnhollow: %s\n", error.c_str());
        return 2;
    }
    // The file is read by the same function the window uses, so an unreadable file gives the same
    // message and the same status 2 in both.
    const auto replay = game::ReadReplayFile(*options.replay, error);
    if (!replay) {
        std::fprintf(stderr, "tarnhollow: %s\n", error.c_str());
        return 2;
    }
    // Three outcomes come back in one result: passed, refused, and otherwise a difference. They
    // are tested in that order, so the code at the end can rely on a first differing turn.
    const game::ReplayCheckResult result = game::CheckReplay(*replay, assets);
    if (result.passed) {
        std::printf("%s\n", result.message.c_str());
        return 0;
    }
    // A refused replay was not compared at all. It goes to stderr with status 2, which lets a
    // script tell it from a replay that ran and differed.
    if (result.refused) {
        std::fprintf(stderr, "tarnhollow: %s: %s\n", options.replay->c_str(),
                     result.message.c_str());
        return 2;
    }
    // The difference is what the check was asked for, so it goes to stdout, and the status is 1.
    std::printf("first differing turn: %d\n%s\n%s", result.firstDifferingTurn,
                result.message.c_str(), result.diff.c_str());
    return 1;
}

// Watches a replay in the window; no account is read or written.
int RunReplayWatch(const Options& options) {
#ifdef TARNHOLLOW_HAS_RENDER
    // Pictures are drawn in a hidden window, so with --shots no display is asked for. Otherwise
    // the missing display is reported here, with a hint at the way to go without one.
    if (!options.shotsDir && !HasDisplay()) {
        std::fputs(
            "tarnhollow: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are "
            "unset); use --headless --replay FILE --check to re-check the replay without one\n",
            stderr);
        return 1;
    }
    ReplayWindowOptions watch;
    watch.file = *options.replay;
    watch.width = options.width;
    watch.height = options.height;
    if (options.shotsDir) {
        watch.shotsDir = *options.shotsDir;
    }
    return RunReplayWindow(watch);
#else
    // Status 2, as for a wrong use of the options, because no replay can be watched with this
    // build whatever the file holds.
    std::fputs(
        "tarnhollow: this build has no window; re-check the replay with --headless --replay "
        "FILE --check\n",
        stderr);
    return 2;
#endif
}

// Picks one kind of run, and the order of the tests is part of the rules: replays first, then
// autoplay, then the window, and the headless demonstration for what is left. Replays and autoplay
// return before the default data folder is worked out, so they do not need a home folder to run.
int main(int argc, char** argv) {
    Options options;
    // Tests whether there is a status, not whether it is non-zero. After --help the optional holds
    // 0, which still ends the program here.
    if (auto status = Parse(argc, argv, options)) {
        return *status;
    }
    // Parse has made sure that --check comes with both a replay and --headless, so a replay that
    // gets past this line is one to watch.
    if (options.replay && options.check) {
        return RunReplayCheck(options);
    }
    if (options.replay) {
        return RunReplayWatch(options);
    }
    if (options.autoplay) {
        // Only a folder the user named is tested. Without one the account stays in memory and
        // there is nothing to write to.
        if (options.dataDir && !UsableDataDir(*options.dataDir)) {
            return 2;
        }
        return RunAutoplay(options);
    }

    std::string error;
    // The environment is read here and passed in. An empty result means no folder could be worked
    // out, and error holds the reason.
    const auto dataDir = engine::ResolveDataDir(options.dataDir, std::getenv("XDG_DATA_HOME"),
                                                std::getenv("HOME"), &error);
    if (dataDir.empty()) {
        std::fprintf(stderr, "tarnhollow: %s\n", error.c_str());
        return 2;
    }
#ifdef TARNHOLLOW_HAS_RENDER
    if (!options.headless) {
        // A screenshot uses a hidden window and may run without a display; the other windowed runs
        // stop here with a hint at the alternatives.
        if (!options.screenshot && !HasDisplay()) {
            std::fputs(
                "tarnhollow: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are "
                "unset); use --headless for the demo, --autoplay to watch a match in the "
                "terminal, or --screenshot FILE to draw one offscreen\n",
                stderr);
            return 1;
        }
        // False for a screenshot without --data-dir and true for the rest. A plain launch
        // therefore keeps its account in the default folder, and a screenshot does so only in a
        // folder named for it.
        const bool keepsAccount = !options.screenshot || options.dataDir;
        // The folder is tested only if this run will write to it, so a screenshot kept in memory
        // works even where the default folder cannot be written.
        if (keepsAccount && !UsableDataDir(dataDir)) {
            return 2;
        }
        // The fields are copied one by one, so a new option for the window has to be added to both
        // structs and to this list, or it keeps its default without a word.
        WindowedOptions windowed;
        windowed.width = options.width;
        windowed.height = options.height;
        windowed.seed = options.seed;
        // Screenshots keep the account in memory so a seed always gives the same picture.
        if (keepsAccount) {
            windowed.dataDir = dataDir.string();
        }
        if (options.screenshot) {
            windowed.screenshot = *options.screenshot;
        }
        if (options.frameTimes) {
            windowed.frameTimes = *options.frameTimes;
        }
        windowed.frames = options.frames;
        windowed.demo = options.demo;
        windowed.online = options.online;
        if (options.shotsDir) {
            windowed.shotsDir = *options.shotsDir;
        }
        windowed.platform = options.platform;
        windowed.signInFails = options.signInFails;
        windowed.store = options.store;
        windowed.adverts = options.adverts;
        windowed.services = options.services;
        windowed.relayHost = options.relay.host;
        windowed.relayPort = options.relay.port;
        return RunWindowed(windowed);
    }
#else
    if (options.screenshot) {
        std::fputs("tarnhollow: this build has no renderer; --screenshot is not available\n",
                   stderr);
        return 2;
    }
    // Not an error: the program says what it does instead and goes on to the headless
    // demonstration below.
    if (!options.headless) {
        std::fputs("tarnhollow: this build has no window; running the headless demo\n", stderr);
    }
#endif

    // Reached by the headless demonstration alone, which keeps its preferences in the folder, so
    // the test comes before the runtime is created with it.
    if (!UsableDataDir(dataDir)) {
        return 2;
    }
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.dataDir = dataDir;
    runtimeOptions.stderrLevel = engine::Log::Level::Warning;
    engine::Runtime rt(runtimeOptions);
    // Comes before the content and the scene, so that draws made while they are set up follow the
    // seed too.
    rt.Rng().InitState(options.seed);
    // Has to succeed before the scene is loaded, because BuildDemoScene looks up the definitions
    // and uses them untested. The reason for a failure has already been printed.
    if (!LoadContent(rt, "tarnhollow")) {
        return 1;
    }
    rt.RegisterScene("Game Board", BuildDemoScene);
    if (!rt.LoadScene("Game Board")) {
        return 1;
    }

    // The account: key store, then the collection and its army slots.
    auto& store = game::CloudSaver::Of(rt);
    // The platform decides which save paths are used, so it is set before the store is
    // initialized.
    store.SetPlatform(options.platform);
    auto& collection = game::Collection::Of(rt);
    // The first callback fills the collection when the store calls it. It holds a reference to the
    // collection, which is fetched above for that reason.
    store.Initialize({[&collection] { collection.SetMyCollection(); }, nullptr});
    collection.Initialize();
    if (options.platform != game::CloudSaver::Platform::Android) {
        // Desktop and iOS keep the account on this machine: it is there at once.
        collection.SetMyCollection();
    } else {
        // On Android the collection is not filled directly here. The saved game is asked for, and
        // the runtime has to run for a while because its answers come in during ticks.
        store.Synchronize();
        rt.RunFor(0.5);  // the saved-game answers arrive on later ticks
    }

    // A stored count from outside may be anything; it only ever grows, and stops at the top.
    int launches = rt.Prefs().GetInt("DemoLaunches");
    // A negative count is logged and replaced by 0, so this launch is then counted as the first.
    if (launches < 0) {
        rt.Logger().Error("DemoLaunches was " + std::to_string(launches) + "; counting from 0");
        launches = 0;
    }
    // A stored 4 becomes 5, while 2147483647 stays as it is, because adding to the largest int
    // would overflow, which is undefined for signed numbers.
    launches = launches < INT32_MAX ? launches + 1 : launches;
    // This changes the value held by the preferences; FinishSaving at the end is what saves them
    // and reports a failure.
    rt.Prefs().SetInt("DemoLaunches", launches);

    // Runs the game for the requested time without pacing of its own. The figures printed below
    // describe the state after it.
    rt.RunFor(options.seconds);

    // The pulse is tested for null where it is printed. The board is used directly, since the
    // scene loaded above created it.
    auto* pulse = rt.FindComponent<Pulse>();
    auto* board = game::GameBoard::Find(rt);
    std::printf("scene: %s, objects: %zu, colliders: %zu, units: %zu, abilities: %zu\n",
                rt.SceneName().c_str(), rt.ObjectCount(), rt.Physics().ColliderCount(),
                board->Registry().UnitCount(), board->Registry().AbilityCount());
    // The counters are cast to the exact type that %llu expects, whatever type the clock returns.
    std::printf("ticks: %llu, scaled time: %.3f s, physics steps: %llu, hit pulses: %d\n",
                static_cast<unsigned long long>(rt.Time().FrameCount()), rt.Time().Time(),
                static_cast<unsigned long long>(rt.Time().PhysicsStepCount()),
                pulse ? pulse->pulses : 0);
    for (game::UnitEntity* unit : board->Registry().AllUnits()) {
        // Empty entries in the registry are skipped, and of the two armies just the yellow one is
        // listed.
        if (unit == nullptr || unit->Team() != game::UnitTeam::Yellow) {
            continue;
        }
        // A unit without a cell is printed as on -1, and one that is not alive as 0 hp without its
        // health being read.
        std::printf("%-8s on %2d  hp %2d", unit->Unit()->Name().c_str(),
                    unit->MyCell() ? unit->MyCell()->TransformId() : -1,
                    unit->IsAlive() ? unit->UnitHealth()->CurrentHealth : 0);
        for (game::AbilityEntity* ability : unit->Abilities()) {
            // The area is computed for the unit's present position before its cells are read on
            // the next line; the other way round, the list would not reflect this call.
            ability->TargetArea()->GetWorldCoordinates(false, false, false);
            std::printf("  | %s: %s", ability->Ability()->Id().c_str(),
                        CellList(ability->TargetArea()->AffectedCells()).c_str());
        }
        std::printf("\n");
    }
    std::string army;
    // Builds text such as "0: Name, 1: -", where the dash marks a slot without a unit.
    for (const auto& [slot, unit] : collection.MyUnits()) {
        army += (army.empty() ? "" : ", ") + std::to_string(slot) + ": " +
                (unit ? unit->Name() : std::string("-"));
    }
    std::printf("gold: %d, dust: %d, army slots: %s\n", game::Currency::Of(rt).Gold(),
                game::Currency::Of(rt).Dust(), army.c_str());
    // Drawn after the demonstration has run, so the number depends on the seed and on the draws
    // made before it. The same seed and the same run should print the same number.
    std::printf("random draw: %d, launches: %d, data folder: %s\n", rt.Rng().Range(0, 100),
                launches, dataDir.string().c_str());
    // The last step, so that the launch count and the account are written after everything that
    // could change them. Its result is the exit status, and a failed write therefore gives 1.
    return FinishSaving(rt, store);
}
