/*
 * Turns a finished match record into lines of JSON text and back, with the reading side refusing
 * whatever the writing side would not produce in shape, range or order. ReplayText writes the
 * header, the merged inputs and turns, and the end line without checking them. ParseReplay walks
 * the text once, hands the first line to ReadHeader and later ones to ReadInput or ReadTurn, and
 * keeps the running state that no single line shows: the last tick, the counts, the mode from the
 * header. Field checks go through a LineReader set on one JSON object, whose first failure becomes
 * the error text and gains its line number, then its file name, on the way out.
 */
#include "game/scene/Replay.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/platform/Files.h"
#include "engine/platform/Json.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/turn/StateManager.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;

// The kinds ReadInput can recognise, searched by their InputKindName. A kind left out here is
// still written by ReplayText but refused on reading, so a new one needs an entry here, a case in
// KindOfMode and InputKindName, and its name in ReadInput's error text.
constexpr std::array<AppliedInput::Kind, 11> kKinds{
    AppliedInput::Kind::Aim,       AppliedInput::Kind::Undo,       AppliedInput::Kind::Pass,
    AppliedInput::Kind::Surrender, AppliedInput::Kind::CpuPlay,    AppliedInput::Kind::WakeUp,
    AppliedInput::Kind::Barrier,   AppliedInput::Kind::End,        AppliedInput::Kind::Empty,
    AppliedInput::Kind::CpuOn,     AppliedInput::Kind::TutorialEnd};

// The inputs each kind of match applies: the computer only offline and in
// the tutorial, whose script alone hands over to it and ends; the peers'
// wake-ups and barriers only online.
bool KindOfMode(AppliedInput::Kind kind, std::string_view mode) {
    using Kind = AppliedInput::Kind;
    // The mode has already passed ReadHeader, so it is one of four words. A fifth mode added there
    // would get just the five kinds of the first group until it is named in the cases below.
    switch (kind) {
        case Kind::Aim:
        case Kind::Undo:
        case Kind::Pass:
        case Kind::Surrender:
        case Kind::End:
            return true;
        case Kind::CpuPlay:
        case Kind::Empty:
            return mode == "offline" || mode == "tutorial";
        case Kind::CpuOn:
        case Kind::TutorialEnd:
            return mode == "tutorial";
        case Kind::WakeUp:
        case Kind::Barrier:
            return mode == "host" || mode == "client";
    }
    // Reached only by a value that matches no case above; such a kind belongs to no mode.
    return false;
}

// For the error text alone: "an offline match", but "a tutorial match", "a host match".
std::string ModeArticle(std::string_view mode) {
    return mode == "offline" ? "an" : "a";
}

// Kinds whose team may be "None". The field itself must still be present for them, and for the
// other kinds the reader insists on Yellow or Purple.
bool TeamOptional(AppliedInput::Kind kind) {
    return kind == AppliedInput::Kind::WakeUp || kind == AppliedInput::Kind::Barrier ||
           kind == AppliedInput::Kind::End || kind == AppliedInput::Kind::TutorialEnd;
}

// Whatever is neither Yellow nor Purple is written as "None", which LineReader::Team reads back
// only for the kinds TeamOptional names.
std::string TeamName(UnitTeam team) {
    return team == UnitTeam::Yellow ? "Yellow" : team == UnitTeam::Purple ? "Purple" : "None";
}

// Pads to 16 digits because ReadTurn takes no other length: 255 becomes "00000000000000ff". The
// buffer is those 16 digits and the terminating zero.
std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Starts from an explicit array so that no skills come out as [] and not as null, which
// LineReader::Skills would refuse. A skill of type 3 at rank 2 becomes [3,2].
Json SkillsJson(const std::vector<Skill>& skills) {
    Json out = Json::array();
    for (const Skill& skill : skills) {
        out.push_back(Json::array({skill.skillType, skill.rank}));
    }
    return out;
}

// The checks of one line; each failure says which field and why.
class LineReader {
  public:
    // Keeps references to both arguments, so the JSON object and the error string must outlive the
    // reader.
    LineReader(const Json& obj, std::string& error) : obj_(obj), error_(error) {}

    bool Has(const char* field) const { return obj_.contains(field); }

    // The bound is inclusive, and out is written only on success. A number with a decimal point
    // such as 5.0 is a float to the JSON library and is refused. The signed read comes first to
    // turn away negatives before the value is compared as unsigned.
    bool Uint(const char* field, std::uint64_t& out, std::uint64_t max) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
            it->get<std::uint64_t>() > max) {
            return Fail(
                field, "expected a whole number from 0 to " + std::to_string(max) +
                           (it == obj_.end() ? ", missing" : ", got " + engine::DescribeJson(*it)));
        }
        out = it->get<std::uint64_t>();
        return true;
    }
    // As Uint, but with a lower bound of the caller's choice, which the seed needs because it may
    // be negative. Both bounds are inclusive.
    bool Int(const char* field, std::int64_t& out, std::int64_t min, std::int64_t max) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || !it->is_number_integer() || it->get<std::int64_t>() < min ||
            it->get<std::int64_t>() > max) {
            return Fail(
                field, "expected a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) +
                           (it == obj_.end() ? ", missing" : ", got " + engine::DescribeJson(*it)));
        }
        out = it->get<std::int64_t>();
        return true;
    }
    // The range is checked before the narrowing, so 256 is refused instead of turning into 0.
    bool Byte(const char* field, std::uint8_t& out) {
        std::uint64_t value = 0;
        if (!Uint(field, value, 255)) {
            return false;
        }
        out = static_cast<std::uint8_t>(value);
        return true;
    }
    // The limit counts bytes, not characters. The length is looked at through a reference, so an
    // overlong string is turned down before it is copied.
    bool String(const char* field, std::string& out, std::size_t maxBytes = 256) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || !it->is_string() ||
            it->get_ref<const std::string&>().size() > maxBytes) {
            return Fail(
                field, "expected a string of at most " + std::to_string(maxBytes) + " bytes" +
                           (it == obj_.end() ? ", missing" : ", got " + engine::DescribeJson(*it)));
        }
        out = it->get<std::string>();
        return true;
    }
    // Reads the field "team" as exact, case-sensitive words. "None" passes only when the caller
    // allows it; otherwise it falls through to the failure like an unknown word.
    bool Team(UnitTeam& out, bool noneAllowed = false) {
        std::string name;
        if (!String("team", name)) {
            return false;
        }
        if (noneAllowed && name == "None") {
            out = UnitTeam::None;
            return true;
        }
        if (name == "Yellow" || name == "Purple") {
            out = name == "Yellow" ? UnitTeam::Yellow : UnitTeam::Purple;
            return true;
        }
        return Fail("team",
                    "expected \"Yellow\" or \"Purple\", got \"" + engine::ShortText(name) + "\"");
    }
    // With exact set the array must hold precisely count names, otherwise count is the most it may
    // hold: five names fail for yellow but pass for purple. Empty names are accepted and stand for
    // empty slots. A failure part way leaves out partly filled, so callers must drop it.
    bool Names(const char* field, std::vector<std::string>& out, std::size_t count, bool exact) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || !it->is_array() || it->size() > count ||
            (exact && it->size() != count)) {
            return Fail(field, std::string("expected an array of ") + (exact ? "" : "at most ") +
                                   std::to_string(count) + " unit names");
        }
        out.clear();
        for (const Json& name : *it) {
            if (!name.is_string() || name.get_ref<const std::string&>().size() > 64) {
                return Fail(field, "expected unit names of at most 64 bytes, got " +
                                       engine::DescribeJson(name));
            }
            out.push_back(name.get<std::string>());
        }
        return true;
    }
    bool Skills(const char* field, std::vector<Skill>& out) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || !it->is_array() || it->size() > 64) {
            return Fail(field, "expected an array of at most 64 [type, rank] pairs");
        }
        out.clear();
        for (const Json& pair : *it) {
            constexpr std::int64_t kTypes = static_cast<std::int64_t>(SkillType::Max);
            // The order matters: the array and its length are checked before either element is
            // indexed, and both elements are known to be integers before they are read as such.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
                !pair[1].is_number_integer() || pair[0].get<std::int64_t>() < 0 ||
                pair[0].get<std::int64_t>() >= kTypes) {
                return Fail(field, "expected [type, rank] pairs with a skill type from 0 to " +
                                       std::to_string(kTypes - 1) + ", got " +
                                       engine::DescribeJson(pair));
            }
            // The cast waits until the type is known to lie below SkillType::Max, since MaxRank is
            // asked about it next. The rank's upper bound differs by type, so it can only be
            // checked after the type.
            const auto type = static_cast<SkillType>(pair[0].get<int>());
            const std::int64_t rank = pair[1].get<std::int64_t>();
            if (rank < 0 || rank > MaxRank(type)) {
                return Fail(field, "skill type " + std::to_string(pair[0].get<int>()) +
                                       " has ranks from 0 to " + std::to_string(MaxRank(type)) +
                                       ", got " + engine::DescribeJson(pair[1]));
            }
            out.push_back(Skill{pair[0].get<int>(), static_cast<int>(rank)});
        }
        return true;
    }
    // Returns false so that a check can report and leave in one statement. The text begins with
    // "field " followed by the name, and ReadHeader cuts off exactly that prefix to rename clock
    // fields, so the two must change together.
    bool Fail(const std::string& field, const std::string& why) {
        error_ = "field " + field + ": " + why;
        return false;
    }

  private:
    const Json& obj_;
    std::string& error_;
};

// Fills replay as it goes, so after a failure it is half read and ParseReplay throws it away. The
// mode it stores decides later which inputs are accepted, which is why the header has to be the
// first line.
bool ReadHeader(const Json& obj, Replay& replay, std::string& error) {
    LineReader r(obj, error);
    std::string magic;
    if (!r.String("replay", magic)) {
        return false;
    }
    if (magic != "tarnhollow") {
        return r.Fail("replay", "expected \"tarnhollow\": this is not a replay of ours");
    }
    std::int64_t format = 0;
    if (!r.Int("format", format, 0, std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    // Compared before the remaining fields are read, so that a file of another format is reported
    // as that and not as one with some field missing.
    if (format != Replay::kFormat) {
        return r.Fail("format", "format " + std::to_string(format) +
                                    " is not one this build reads (it reads " +
                                    std::to_string(Replay::kFormat) + ")");
    }
    replay.format = static_cast<int>(format);
    // Only the length of the version and digest is checked here. Whether they match the running
    // game and its content is decided by ReplayRun::Start.
    if (!r.String("game", replay.gameVersion, 32) ||
        !r.String("content", replay.contentDigest, 32) || !r.String("mode", replay.mode, 16)) {
        return false;
    }
    if (replay.mode != "offline" && replay.mode != "tutorial" && replay.mode != "host" &&
        replay.mode != "client") {
        return r.Fail("mode", "expected offline, tutorial, host or client");
    }
    std::int64_t seed = 0;
    std::int64_t level = 0;
    if (!r.Int("seed", seed, std::numeric_limits<std::int32_t>::min(),
               std::numeric_limits<std::int32_t>::max()) ||
        !r.Int("level", level, 1, PlayerLevel::MaxLevel())) {
        return false;
    }
    replay.seed = static_cast<std::int32_t>(seed);
    const auto inTick = obj.find("startedInTick");
    if (inTick == obj.end() || !inTick->is_boolean()) {
        return r.Fail("startedInTick", "expected true or false");
    }
    replay.startedInTick = inTick->get<bool>();
    // Left empty when the field is absent, which is not the same as false: ReplayRun::Start
    // refuses a tutorial replay without it, but re-runs one that says false.
    if (const auto scripted = obj.find("scripted"); scripted != obj.end()) {
        if (!scripted->is_boolean() || replay.mode != "tutorial") {
            return r.Fail("scripted", "expected true or false, and only in a tutorial's replay");
        }
        replay.scripted = scripted->get<bool>();
    }
    const auto clock = obj.find("clock");
    if (clock == obj.end() || !clock->is_object()) {
        return r.Fail("clock", "expected an object");
    }
    // This reader sees the clock's own object, so its errors name a bare "frame". The lambda below
    // reports through the outer reader and adds the "clock." prefix itself.
    LineReader c(*clock, error);
    // Takes whole numbers as well as fractions, since a time of exactly 0 may be written either
    // way. Negative and non-finite values are refused before they can reach the clock.
    const auto time = [&](const char* field, double& out, double max) {
        const auto it = clock->find(field);
        if (it == clock->end() || !it->is_number() || !std::isfinite(it->get<double>()) ||
            it->get<double>() < 0.0 || it->get<double>() > max) {
            return r.Fail(std::string("clock.") + field,
                          "expected a number from 0 to " + std::to_string(max));
        }
        out = it->get<double>();
        return true;
    };
    // Locals for the values that are converted on the way into the clock state; the three times go
    // straight into it through the reference below.
    double timeScale = 0.0;
    double deltaTime = 0.0;
    std::uint64_t frame = 0;
    std::uint64_t steps = 0;
    engine::Clock::State& state = replay.startClock;
    if (!time("timeScale", timeScale, 100.0) || !time("deltaTime", deltaTime, 100.0) ||
        !time("time", state.time, 1e9) || !time("fixedTime", state.fixedTime, 1e9) ||
        !time("accumulator", state.physicsAccumulator, 100.0)) {
        return false;
    }
    if (!c.Uint("frame", frame, std::uint64_t{1} << 40) ||
        !c.Uint("physicsSteps", steps, std::uint64_t{1} << 40)) {
        // Drops the 6 characters of "field " and puts the longer prefix in their place: "field
        // frame: expected ..." becomes "field clock.frame: expected ...".
        error = "field clock." + error.substr(6);
        return false;
    }
    state.timeScale = static_cast<float>(timeScale);
    state.deltaTime = static_cast<float>(deltaTime);
    state.frameCount = frame;
    state.physicsSteps = steps;
    replay.playerLevel = static_cast<int>(level);
    const auto stream = obj.find("setupStream");
    if (stream == obj.end() || !stream->is_array() || stream->size() != 4) {
        return r.Fail("setupStream", "expected four whole numbers");
    }
    // Gathered and checked one by one before the state is assembled, so each word is known to fit
    // 32 bits. Their order is s0 to s3, as ReplayText writes them; swapped words would give
    // another random sequence and with it another match.
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& w = (*stream)[i];
        if (!w.is_number_integer() || w.get<std::int64_t>() < 0 ||
            w.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return r.Fail("setupStream", "expected four whole numbers from 0 to 4294967295");
        }
        words[i] = w.get<std::uint32_t>();
    }
    replay.setupStream = {words[0], words[1], words[2], words[3]};
    // Names fills a vector while the Yellow army is a fixed array of six. Asking for exactly six
    // is what keeps the copy below inside that array, so the two numbers belong together.
    std::vector<std::string> yellow;
    if (!r.Names("yellow", yellow, 6, true) ||
        !r.Names("purple", replay.purpleArmy, Replay::kMaxPurpleUnits, false) ||
        !r.Skills("yellowSkills", replay.yellowSkills) ||
        !r.Skills("purpleSkills", replay.purpleSkills)) {
        return false;
    }
    std::copy(yellow.begin(), yellow.end(), replay.yellowArmy.begin());
    // Optional, and false when absent. ReplayText writes it only when it is true, so files from
    // before the field existed read the same as those that do not use it.
    if (const auto bySlot = obj.find("purpleBySlot"); bySlot != obj.end()) {
        if (!bySlot->is_boolean()) {
            return r.Fail("purpleBySlot", "expected true or false");
        }
        replay.purpleBySlot = bySlot->get<bool>();
    }
    return true;
}

// The kind is settled first, because it decides whether the mode allows the line, whether the team
// may be None, and which further fields fill first and second. Kinds without such fields leave
// both at their defaults. The caller has already set the tick.
bool ReadInput(const Json& obj, const std::string& mode, Replay::Input& out, std::string& error) {
    LineReader r(obj, error);
    std::string kind;
    if (!r.String("input", kind, 16)) {
        return false;
    }
    bool known = false;
    for (const AppliedInput::Kind k : kKinds) {
        // Compares with the same names the writer uses, so the two sides cannot drift apart. The
        // names differ from each other, so running on after a match changes nothing.
        if (kind == InputKindName(k)) {
            out.input.kind = k;
            known = true;
        }
    }
    if (!known) {
        return r.Fail("input", "\"" + engine::ShortText(kind) +
                                   "\" is none of aim, undo, pass, surrender, cpu-play, "
                                   "wake-up, barrier, match-end, empty-action, cpu-on, "
                                   "tutorial-end");
    }
    if (!KindOfMode(out.input.kind, mode)) {
        return r.Fail("input", "\"" + kind + "\" is not an input of " + ModeArticle(mode) + " " +
                                   mode + " match");
    }
    if (!r.Team(out.input.team, TeamOptional(out.input.kind))) {
        return false;
    }
    // Stored as 0 or 1 in first; the re-run turns it back into a flag by testing for non-zero.
    if (out.input.kind == AppliedInput::Kind::Barrier) {
        std::uint64_t fromClient = 0;
        if (!r.Uint("fromClient", fromClient, 1)) {
            return false;
        }
        out.input.first = static_cast<std::uint8_t>(fromClient);
    }
    // The re-run casts this number to StateManager::WinCondition, so the bound of 3 is what keeps
    // unknown conditions out. A condition with a higher value would need it raised.
    if (out.input.kind == AppliedInput::Kind::End) {
        std::uint64_t condition = 0;
        if (!r.Uint("condition", condition, 3)) {
            return false;
        }
        out.input.first = static_cast<std::uint8_t>(condition);
    }
    // The first byte is the ability and the second the target, the order in which the re-run
    // passes them to SetTrigger.
    if (out.input.kind == AppliedInput::Kind::Aim &&
        (!r.Byte("ability", out.input.first) || !r.Byte("target", out.input.second))) {
        return false;
    }
    if (out.input.kind == AppliedInput::Kind::Undo && !r.Byte("unit", out.input.first)) {
        return false;
    }
    // Presence is tested first because indexing a const object by a missing key is undefined in
    // the JSON library. Inputs marked this way are skipped by the re-run, where the computer draws
    // the same choice again, but they still count in the end line.
    if (r.Has("cpu")) {
        const auto& cpu = obj["cpu"];
        if (!cpu.is_boolean()) {
            return r.Fail("cpu", "expected true or false");
        }
        out.input.cpu = cpu.get<bool>();
    }
    return true;
}

// Expects a fresh Turn, since the dump lines are appended without clearing. The re-run compares
// only the hash; the dump serves to show what differs once the hashes do not agree.
bool ReadTurn(const Json& obj, Replay::Turn& out, std::string& error) {
    LineReader r(obj, error);
    std::uint64_t turn = 0;
    std::string hash;
    if (!r.Uint("turn", turn, 100000) || !r.String("hash", hash, 16)) {
        return false;
    }
    out.turn = static_cast<int>(turn);
    // String only sets an upper limit, so the exact length is checked here. The digit test is
    // needed because std::stoull would also take leading blanks, a sign or "0x", and would throw
    // on text with no digits at all.
    if (hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return r.Fail("hash", "expected 16 lower-case hex digits");
    }
    out.hash = std::stoull(hash, nullptr, 16);
    const auto dump = obj.find("dump");
    if (dump == obj.end() || !dump->is_array() || dump->size() > 200) {
        return r.Fail("dump", "expected an array of at most 200 lines");
    }
    for (const Json& line : *dump) {
        if (!line.is_string() || line.get_ref<const std::string&>().size() > 1000) {
            return r.Fail("dump", "expected lines of text of at most 1000 bytes");
        }
        out.dump.push_back(line.get<std::string>());
    }
    return true;
}

}  // namespace

// These words are part of the file format: changing one makes existing replays with that input
// unreadable. The views point to literals, so they stay valid for the whole run.
std::string_view InputKindName(AppliedInput::Kind kind) {
    switch (kind) {
        case AppliedInput::Kind::Aim:
            return "aim";
        case AppliedInput::Kind::Undo:
            return "undo";
        case AppliedInput::Kind::Pass:
            return "pass";
        case AppliedInput::Kind::Surrender:
            return "surrender";
        case AppliedInput::Kind::CpuPlay:
            return "cpu-play";
        case AppliedInput::Kind::WakeUp:
            return "wake-up";
        case AppliedInput::Kind::Barrier:
            return "barrier";
        case AppliedInput::Kind::End:
            return "match-end";
        case AppliedInput::Kind::Empty:
            return "empty-action";
        case AppliedInput::Kind::CpuOn:
            return "cpu-on";
        case AppliedInput::Kind::TutorialEnd:
            return "tutorial-end";
    }
    // For a value outside the enum. It is not a name ReadInput knows, so a line written with it is
    // refused on reading.
    return "?";
}

// The ordered JSON type keeps fields in the order they are set here, so lines stay readable with
// the tick in front. Nothing is validated: a replay with, say, turns out of order is written as it
// is and refused by ParseReplay. The JSON library throws if a string is not valid UTF-8.
std::string ReplayText(const Replay& replay) {
    std::string text;
    Json header;
    header["replay"] = "tarnhollow";
    header["format"] = replay.format;
    header["game"] = replay.gameVersion;
    header["content"] = replay.contentDigest;
    header["mode"] = replay.mode;
    header["seed"] = replay.seed;
    header["startedInTick"] = replay.startedInTick;
    // Tests whether a value is held, not whether it is true, so a recorded false is written out
    // and only an unset one is left away.
    if (replay.scripted) {
        header["scripted"] = *replay.scripted;
    }
    const engine::Clock::State& c = replay.startClock;
    header["clock"] = {{"timeScale", c.timeScale},
                       {"deltaTime", c.deltaTime},
                       {"time", c.time},
                       {"fixedTime", c.fixedTime},
                       {"accumulator", c.physicsAccumulator},
                       {"frame", c.frameCount},
                       {"physicsSteps", c.physicsSteps}};
    header["setupStream"] = Json::array({replay.setupStream.s0, replay.setupStream.s1,
                                         replay.setupStream.s2, replay.setupStream.s3});
    header["level"] = replay.playerLevel;
    header["yellow"] = replay.yellowArmy;
    header["purple"] = replay.purpleArmy;
    if (replay.purpleBySlot) {
        header["purpleBySlot"] = true;
    }
    header["yellowSkills"] = SkillsJson(replay.yellowSkills);
    header["purpleSkills"] = SkillsJson(replay.purpleSkills);
    // Dumped without indentation, each object takes one line, and a line break inside a string is
    // escaped. That is what lets ParseReplay split the text at every newline.
    text += header.dump() + "\n";
    // Inputs and turns merged by tick; at one tick the inputs come first, as
    // they were applied before the play-out they started settled.
    std::size_t i = 0;
    // The two indexes walk the two lists, each of which must already be in tick order; the merge
    // does not sort them.
    std::size_t t = 0;
    while (i < replay.inputs.size() || t < replay.turns.size()) {
        // With inputs at ticks 5 and 9 and a turn at 9, the lines come out as input 5, input 9,
        // turn 9. The exhausted-turns test stands first so that no turn past the end is looked at.
        const bool takeInput =
            t == replay.turns.size() ||
            (i < replay.inputs.size() && replay.inputs[i].tick <= replay.turns[t].tick);
        Json line;
        if (takeInput) {
            const Replay::Input& in = replay.inputs[i++];
            line["tick"] = in.tick;
            line["input"] = InputKindName(in.input.kind);
            line["team"] = TeamName(in.input.team);
            if (in.input.kind == AppliedInput::Kind::Aim) {
                line["ability"] = in.input.first;
                line["target"] = in.input.second;
            } else if (in.input.kind == AppliedInput::Kind::Undo) {
                line["unit"] = in.input.first;
            } else if (in.input.kind == AppliedInput::Kind::Barrier) {
                line["fromClient"] = in.input.first;
            } else if (in.input.kind == AppliedInput::Kind::End) {
                line["condition"] = in.input.first;
            }
            // Written only when set; a missing field leaves the reader's default in place.
            if (in.input.cpu) {
                line["cpu"] = true;
            }
        } else {
            const Replay::Turn& turn = replay.turns[t++];
            line["tick"] = turn.tick;
            line["turn"] = turn.turn;
            line["hash"] = Hex(turn.hash);
            line["dump"] = turn.dump;
        }
        text += line.dump() + "\n";
    }
    Json end;
    // The reader holds this tick to the same order as the others, so it must not be lower than
    // that of the last input or turn.
    end["tick"] = replay.endTick;
    end["end"] = replay.outcome;
    end["inputs"] = replay.inputs.size();
    end["turns"] = replay.turns.size();
    text += end.dump() + "\n";
    return text;
}

// Stops at the first fault and returns nothing, however much was read by then. On success error is
// left untouched.
std::optional<Replay> ParseReplay(std::string_view text, std::string& error) {
    if (text.size() > Replay::kMaxBytes) {
        error = "is " + std::to_string(text.size()) + " bytes, over the " +
                std::to_string(Replay::kMaxBytes) + " a replay may have";
        return std::nullopt;
    }
    Replay replay;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    std::uint64_t lastTick = 0;
    // The computer's plays asked for since the last turn settled.
    int cpuPlays = 0;
    bool ended = false;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        // The last line must be closed by a newline too. Text that stops without one is refused
        // even if its last object happens to be complete.
        if (nl == std::string_view::npos) {
            error =
                "line " + std::to_string(lineNo + 1) + " has no line end: the file is cut short";
            return std::nullopt;
        }
        const std::string_view raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        const std::string at = "line " + std::to_string(lineNo) + ": ";
        // The header and the end line count towards the limit as well.
        if (lineNo > Replay::kMaxLines) {
            error = at + "more than " + std::to_string(Replay::kMaxLines) + " lines";
            return std::nullopt;
        }
        if (ended) {
            error = at + "comes after the end line";
            return std::nullopt;
        }
        std::string why;
        const auto obj = engine::ParseJson(raw, &why, 8);
        if (!obj || !obj->is_object()) {
            error = at + (obj ? "expected an object" : "not JSON (" + why + ")");
            return std::nullopt;
        }
        // The header is known by its place alone and has no tick, so it skips the order check and
        // the sorting by kind below.
        if (lineNo == 1) {
            if (!ReadHeader(*obj, replay, why)) {
                error = at + why;
                return std::nullopt;
            }
            continue;
        }
        LineReader r(*obj, why);
        std::uint64_t tick = 0;
        if (!r.Uint("tick", tick, std::uint64_t{1} << 40)) {
            error = at + why;
            return std::nullopt;
        }
        // Equal ticks are fine, as several inputs and a turn may share one; only a step backwards
        // is refused.
        if (tick < lastTick) {
            error = at + "tick " + std::to_string(tick) + " comes after tick " +
                    std::to_string(lastTick) + ": the lines are out of order";
            return std::nullopt;
        }
        lastTick = tick;
        bool ok = true;
        // The kind of line is told by which field is present, tried in this order, so a line with
        // both "input" and "turn" is read as an input.
        if (r.Has("input")) {
            Replay::Input in;
            in.tick = tick;
            ok = ReadInput(*obj, replay.mode, in, why);
            // The count goes up only for a valid cpu-play line, and a turn line sets it back to 0.
            // Without the limit a file could ask for more computer plays in one turn than the turn
            // can hold.
            if (ok && in.input.kind == AppliedInput::Kind::CpuPlay &&
                ++cpuPlays > StateManager::kMostActionsPerTurn) {
                ok = r.Fail("input", "more than " +
                                         std::to_string(StateManager::kMostActionsPerTurn) +
                                         " cpu-play inputs in one turn, more than a turn holds");
            }
            // Added even if a check failed, which does no harm: the failure below returns without
            // the replay.
            replay.inputs.push_back(in);
        } else if (r.Has("turn")) {
            Replay::Turn turn;
            turn.tick = tick;
            ok = ReadTurn(*obj, turn, why);
            cpuPlays = 0;
            // Turns are numbered from 1 without gaps: after two turns have been read the next must
            // be 3. ReplayRun::OnTurn relies on this when it uses the turn number less one as an
            // index.
            if (ok && turn.turn != static_cast<int>(replay.turns.size()) + 1) {
                ok = r.Fail("turn", "turn " + std::to_string(turn.turn) + " where turn " +
                                        std::to_string(replay.turns.size() + 1) +
                                        " was due: the lines are out of order");
            }
            replay.turns.push_back(std::move(turn));
        } else if (r.Has("end")) {
            std::uint64_t inputs = 0;
            std::uint64_t turns = 0;
            ok = r.String("end", replay.outcome) && r.Uint("inputs", inputs, Replay::kMaxLines) &&
                 r.Uint("turns", turns, Replay::kMaxLines);
            // Catches lines lost from the middle, which leave every remaining line valid. If the
            // end line says 40 inputs and 39 were read, the file is refused.
            if (ok && (inputs != replay.inputs.size() || turns != replay.turns.size())) {
                ok = r.Fail("inputs", "the end line counts " + std::to_string(inputs) +
                                          " inputs and " + std::to_string(turns) +
                                          " turns, the file holds " +
                                          std::to_string(replay.inputs.size()) + " and " +
                                          std::to_string(replay.turns.size()));
            }
            replay.endTick = tick;
            ended = true;
        } else {
            ok = r.Fail("input", "the line is none of input, turn or end");
        }
        // The one place where a failed line of any kind gets its number put in front.
        if (!ok) {
            error = at + why;
            return std::nullopt;
        }
    }
    if (lineNo == 0) {
        error = "is empty";
        return std::nullopt;
    }
    // Tells a file cut exactly at a line break, where every line present is whole, from a complete
    // one.
    if (!ended) {
        error = "ends after line " + std::to_string(lineNo) +
                " without its end line: the file is cut short";
        return std::nullopt;
    }
    return replay;
}

std::optional<Replay> ReadReplayFile(const std::filesystem::path& path, std::string& error) {
    std::string why;
    engine::ReadStatus status{};
    const auto text = engine::ReadFile(path, &why, &status, Replay::kMaxBytes + 1);
    if (!text) {
        error = "replay " + path.string() + ": " + why;
        return std::nullopt;
    }
    auto replay = ParseReplay(*text, why);
    if (!replay) {
        error = "replay " + path.string() + ": " + why;
    }
    return replay;
}

}  // namespace game
