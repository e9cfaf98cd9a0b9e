/*
 * Tests the loading of game content from JSON files, first on the shipped assets and then on
 * deliberately damaged copies. The error tests copy the assets into a temporary folder, damage the
 * copy through Break, WriteText or a small file-making function, run game::LoadContent on it and
 * look for the expected file, field and message among the collected errors. The shipped folder is
 * only read, so a case cannot spoil another one. The remaining tests replay the tutorial's aims on
 * the shipped ability patterns, and check the enum names and the search for the assets folder.
 */
#include <gtest/gtest.h>

#include "engine/platform/Json.h"

#include <sys/stat.h>
#include <unistd.h>
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/units/ContentLoader.h"

namespace {

namespace fs = std::filesystem;
using game::ActionType;
using game::Content;
using game::ContentError;
using game::UnitTeam;
using game::UnitTier;
using Json = nlohmann::ordered_json;

using testsupport::TempDir;

// Uses EXPECT and not ASSERT because gtest's ASSERT macros can only return from a void function.
// When no folder is found the test is marked as failed, but the empty path is still handed back to
// the caller.
fs::path ShippedAssets() {
    std::string error;
    const fs::path dir = game::FindAssetsDir(&error);
    EXPECT_FALSE(dir.empty()) << error;
    return dir;
}

// Joins the errors one per line, for use in failure messages. An empty list gives an empty string.
std::string AllText(const std::vector<ContentError>& errors) {
    std::string text;
    for (const ContentError& error : errors) {
        text += error.Text() + "\n";
    }
    return text;
}

// A failed load marks the test as failed and returns an empty Content. Callers therefore still
// run, and must check what they look up before using it.
Content LoadShipped() {
    std::vector<ContentError> errors;
    std::optional<Content> content = game::LoadContent(ShippedAssets(), errors);
    EXPECT_TRUE(errors.empty()) << AllText(errors);
    return content ? std::move(*content) : Content{};
}

// Replaces the whole file. Binary mode keeps the bytes exactly as given, and the stream's
// destructor flushes and closes the file on return, so the loader can read it straight afterwards.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Throws on invalid JSON, which gtest reports as a test failure. The ordered type keeps the
// members in file order, so a patched file differs from the shipped one only in the patched
// members and the layout.
Json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    return Json::parse(in);
}

// ---------------------------------------------------------------------------
// The shipped content.

TEST(ContentShipped, LoadsWithoutErrors) {
    std::vector<ContentError> errors;
    const std::optional<Content> content = game::LoadContent(ShippedAssets(), errors);
    EXPECT_TRUE(content.has_value());
    EXPECT_TRUE(errors.empty()) << AllText(errors);
}

TEST(ContentShipped, NamedUnitsHaveTheirTiersAbilitiesAndHealth) {
    const Content content = LoadShipped();
    struct Expected {
        const char* name;
        UnitTier tier;
        std::size_t abilities;  // the move included
        // Both bounds are inclusive: a Pawn listed with 5 and 7 may have 5, 6 or 7 health.
        int minHealth;
        int maxHealth;
    };
    const Expected expected[] = {
        {"Archer", UnitTier::Pawn, 2, 5, 7},       {"Warlord", UnitTier::Pawn, 2, 5, 7},
        {"Bomber", UnitTier::Knight, 3, 7, 9},     {"Priest", UnitTier::Knight, 3, 7, 9},
        {"Deer Devil", UnitTier::Knight, 3, 7, 9}, {"Mage", UnitTier::King, 4, 10, 12},
        {"Barbarian", UnitTier::King, 4, 10, 12},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const game::UnitData* unit = content.FindUnit(e.name);
        // Ends the test when a listed unit is missing. Besides guarding the lines below, this is
        // what lets the Priest be looked up and dereferenced without a check after the loop.
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->tier, e.tier);
        EXPECT_GE(unit->baseHealth, e.minHealth);
        EXPECT_LE(unit->baseHealth, e.maxHealth);
        const auto abilities = content.AbilitiesOf(*unit);
        // Must be an ASSERT, since the next line reads the first element and an empty list would
        // have none.
        ASSERT_EQ(abilities.size(), e.abilities);
        EXPECT_EQ(abilities[0]->actionType, ActionType::Move);
    }
    // The Priest's two assists are the heal and the shield, in that order.
    const auto priest = content.AbilitiesOf(*content.FindUnit("Priest"));
    ASSERT_EQ(priest.size(), 3u);
    EXPECT_TRUE(priest[1]->entity.statusEffect.heal);
    EXPECT_EQ(priest[2]->entity.statusEffect.kind, game::StatusKind::Shield);
}

// Gathers the distinct kinds over the abilities that units list, then compares the number of kinds
// with fixed totals. An ability that no unit lists adds nothing here. When content starts or stops
// using a kind, the totals at the end have to follow.
TEST(ContentShipped, UnitsUseEveryActionTypeCatalystModifierAndStatusKind) {
    const Content content = LoadShipped();
    std::set<ActionType> actions;
    std::set<game::CatalystKind> catalysts;
    std::set<game::ModifierKind> modifiers;
    std::set<game::StatusKind> statuses;
    for (const game::UnitData& unit : content.units) {
        for (const game::AbilityData* ability : content.AbilitiesOf(unit)) {
            actions.insert(ability->actionType);
            statuses.insert(ability->entity.statusEffect.kind);
            // The catalyst and the modifier are optional parts of an ability, so each is tested
            // before its kind is read.
            if (ability->entity.catalyst) {
                catalysts.insert(ability->entity.catalyst->kind);
            }
            if (ability->entity.modifier) {
                modifiers.insert(ability->entity.modifier->kind);
            }
            // The limits of 1 to 4 are for harmful damage only. An effect of the Damage kind can
            // also be marked as a heal, and its amount is left unchecked here.
            if (ability->entity.statusEffect.kind == game::StatusKind::Damage &&
                !ability->entity.statusEffect.heal) {
                EXPECT_GE(ability->entity.statusEffect.baseDamage, 1) << ability->id;
                EXPECT_LE(ability->entity.statusEffect.baseDamage, 4) << ability->id;
            }
        }
    }
    // The count alone would also accept None plus four real types, so the next line rules None
    // out.
    EXPECT_EQ(actions.size(), 5u);  // every type but None
    EXPECT_EQ(actions.count(ActionType::None), 0u);
    EXPECT_EQ(catalysts.size(), 2u);
    EXPECT_EQ(modifiers.size(), 3u);
    EXPECT_EQ(statuses.size(), 10u);
}

// Within one skill array each rank needs a strictly higher chance than the rank before. Chances of
// 10, 20, 20 would fail at the third rank, because equal is not enough.
TEST(ContentShipped, ProcSkillsGrowStrongerByRank) {
    const Content content = LoadShipped();
    for (std::size_t a = 0; a < game::ProcSkillsData::kArrayNames.size(); ++a) {
        SCOPED_TRACE(std::string(game::ProcSkillsData::kArrayNames[a]));
        // Starts again for every array, so ranks are compared only within their own skill.
        // Starting at 0 also means that the first rank needs a chance of at least 1.
        int lastChance = 0;
        for (const std::string& id : content.procSkills.Array(a)) {
            const game::AbilityData* ability = content.FindAbility(id);
            ASSERT_NE(ability, nullptr) << id;
            EXPECT_GT(ability->entity.procChance, lastChance) << id;
            lastChance = ability->entity.procChance;
        }
    }
}

// ---------------------------------------------------------------------------
// Bad files: each case changes one shipped file in a copy of the assets.

struct Patch {
    // A JSON Pointer from the root of the file: "/targetableArea/3" is the fourth row, as array
    // indexes count from 0.
    const char* pointer;
    // Because the text is parsed, a string needs its own quotes inside the literal, as in
    // "\"Pawn\"". The text "null" would store a JSON null, while a null pointer takes the member
    // out.
    const char* value;  // JSON text; null removes the member or element
};

struct BadCase {
    // Only labels the case in the failure output.
    const char* what;
    // Relative to the assets folder.
    const char* file;
    std::vector<Patch> patches;
    const char* raw;        // when set, the whole file instead of patches
    const char* errorFile;  // where the error is reported; null means `file`
    // Compared for equality with the error's field. An empty string stands for an error about the
    // file or folder as a whole.
    const char* field;
    // Only a part of the message is needed, since it is searched for as a substring.
    const char* message;
};

// Sets or removes the one value the pointer names, changing the document in place.
void Apply(Json& doc, const Patch& patch) {
    const Json::json_pointer pointer(patch.pointer);
    if (patch.value != nullptr) {
        // The non-const operator[] creates a member that does not exist yet. The unknown field
        // case relies on this: "/helth" is added to the unit, not looked up.
        doc[pointer] = Json::parse(patch.value);
        return;
    }
    // Erasing works on the container, so the last part of the pointer is split off. Here at()
    // throws when the parent does not exist, so a wrong path to it fails the test.
    Json& parent = doc.at(pointer.parent_pointer());
    if (parent.is_array()) {
        // An array is erased by index, and a string key would throw. The later elements move down
        // one place: removing "/targetableArea/0" turns 15 rows into 14.
        parent.erase(std::stoul(pointer.back()));
    } else {
        parent.erase(pointer.back());
    }
}

// Gives the caller a full private copy to damage. The returned path lies inside the temporary
// folder, so the caller keeps its TempDir in scope for as long as it uses the path.
fs::path CopyOfShipped(const TempDir& dir) {
    const fs::path assets = dir.path() / "assets";
    fs::copy(ShippedAssets(), assets, fs::copy_options::recursive);
    return assets;
}

// Damages one file in a copy of the assets. Reads only the file, patches and raw members of the
// case; the others serve the checks in the calling test.
void Break(const fs::path& assets, const BadCase& bad) {
    const fs::path path = assets / bad.file;
    // Raw text skips the JSON library altogether. Cut-off JSON and repeated keys need this,
    // because neither can be expressed as a patch to a parsed document.
    if (bad.raw != nullptr) {
        WriteText(path, bad.raw);
        return;
    }
    Json doc = ReadJson(path);
    // The patches run in order on one document in memory, so a later patch sees the result of the
    // earlier ones, and the file is written once at the end.
    for (const Patch& patch : bad.patches) {
        Apply(doc, patch);
    }
    WriteText(path, doc.dump(2));
}

TEST(ContentErrors, EachBadFileNamesTheFileAndTheField) {
    // Most cases report the error in the file they change. A proc ability with chance 0 is
    // reported in procskills.json at the entry that lists it, and a missing named unit against the
    // units folder, hence errorFile. In the control character case the JSON escape \t becomes one
    // byte, 0x09, at index 4 of a row that still has 9 characters, so the character check is
    // reached and not the length check.
    const BadCase cases[] = {
        {"bad JSON",
         "units/archer.json",
         {},
         "{\"name\": \"Archer\",",
         nullptr,
         "",
         "not valid JSON"},
        {"unknown field",
         "units/archer.json",
         {{"/helth", "5"}},
         nullptr,
         nullptr,
         "helth",
         "unknown field"},
        {"wrong type",
         "abilities/warlord_spear_thrust.json",
         {{"/entity/statusEffect/baseDamage", "\"three\""}},
         nullptr,
         nullptr,
         "entity.statusEffect.baseDamage",
         "expected integer, got string"},
        {"missing field",
         "abilities/bomber_stink_pot.json",
         {{"/icon", nullptr}},
         nullptr,
         nullptr,
         "icon",
         "missing"},
        {"unknown enum name",
         "abilities/priest_mend.json",
         {{"/actionType", "\"Heal\""}},
         nullptr,
         nullptr,
         "actionType",
         "unknown action type \"Heal\""},
        {"pattern of 14 rows",
         "abilities/archer_move.json",
         {{"/targetableArea/0", nullptr}},
         nullptr,
         nullptr,
         "targetableArea",
         "expected 15 rows, got 14"},
        {"pattern row of 8",
         "abilities/archer_move.json",
         {{"/targetableArea/3", "\"........\""}},
         nullptr,
         nullptr,
         "targetableArea[3]",
         "expected 9 characters, got 8"},
        {"pattern with a bad character",
         "abilities/archer_move.json",
         {{"/targetableArea/7", "\"...xox...\""}},
         nullptr,
         nullptr,
         "targetableArea[7]",
         "'o'"},
        {"pattern with a control character",
         "abilities/archer_move.json",
         {{"/targetableArea/7", "\"...x\\tx...\""}},
         nullptr,
         nullptr,
         "targetableArea[7]",
         "character 4 is byte 0x09, expected 'x' or '.'"},
        {"area pattern row of 10",
         "abilities/bomber_powder_keg.json",
         {{"/entity/modifier/areaOfEffect/2", "\"..........\""}},
         nullptr,
         nullptr,
         "entity.modifier.areaOfEffect[2]",
         "expected 9 characters, got 10"},
        {"missing ability",
         "units/archer.json",
         {{"/abilities/1", "\"archer_volley\""}},
         nullptr,
         nullptr,
         "abilities[1]",
         "no ability \"archer_volley\""},
        {"duplicate unit name",
         "units/warlord.json",
         {{"/name", "\"Archer\""}},
         nullptr,
         nullptr,
         "name",
         "already the name"},
        {"proc ability with chance 0",
         "abilities/proc_blast_1.json",
         {{"/entity/procChance", "0"},
          {"/entity/procType", "\"None\""},
          {"/entity/animationType", "\"Cast\""}},
         nullptr,
         "procskills.json",
         "blastOnHit[0]",
         "procChance 0"},
        {"proc of the wrong type",
         "procskills.json",
         {{"/hasteOnMove/0", "\"proc_blast_1\""}},
         nullptr,
         nullptr,
         "hasteOnMove[0]",
         "needs Move"},
        {"health below 1",
         "units/bomber.json",
         {{"/baseHealth", "0"}},
         nullptr,
         nullptr,
         "baseHealth",
         "must be between 1 and 999, got 0"},
        {"chance above 100",
         "abilities/proc_stun_5.json",
         {{"/entity/procChance", "101"}},
         nullptr,
         nullptr,
         "entity.procChance",
         "between 0 and 100"},
        {"field of another kind",
         "abilities/mage_frost_bind.json",
         {{"/entity/statusEffect/power", "2"}},
         nullptr,
         nullptr,
         "entity.statusEffect.power",
         "not used by a Stun effect"},
        {"named unit missing",
         "units/deer_devil.json",
         {{"/name", "\"Dear Devil\""}},
         nullptr,
         "units",
         "",
         "no unit named \"Deer Devil\""},
        {"named unit of the wrong tier",
         "units/bomber.json",
         {{"/tier", "\"Pawn\""}},
         nullptr,
         nullptr,
         "tier",
         "must be a Knight"},
        {"first ability not a move",
         "units/archer.json",
         {{"/abilities", "[\"archer_piercing_arrow\", \"archer_move\"]"}},
         nullptr,
         nullptr,
         "abilities[0]",
         "must be a Move ability"},
        {"attack without a catalyst",
         "abilities/warlord_spear_thrust.json",
         {{"/entity/catalyst", nullptr}, {"/entity/modifier", nullptr}},
         nullptr,
         nullptr,
         "entity.catalyst",
         "missing"},
        {"shot released at the end",
         "abilities/archer_piercing_arrow.json",
         {{"/entity/catalyst/playAtStart", "false"}},
         nullptr,
         nullptr,
         "entity.catalyst.playAtStart",
         "must be true"},
        {"unknown particle effect",
         "abilities/mage_fireball.json",
         {{"/entity/modifier/endEffects/particle", "\"fire_burts\""}},
         nullptr,
         nullptr,
         "entity.modifier.endEffects.particle",
         "unknown particle effect \"fire_burts\""},
        {"repeated key in a unit",
         "units/archer.json",
         {},
         R"({"name": "Archer", "tier": "Pawn", "tier": "King"})",
         nullptr,
         "tier",
         "appears more than once"},
        {"repeated key deep in an ability",
         "abilities/warlord_spear_thrust.json",
         {},
         R"({"entity": {"statusEffect": {"kind": "Damage", "baseDamage": 1, "baseDamage": 9}}})",
         nullptr,
         "entity.statusEffect.baseDamage",
         "appears more than once"},
        {"repeated key in an object in an array",
         "abilities/warlord_spear_thrust.json",
         {},
         R"({"name": "x", "list": [{}, {"a": 1, "a": 2}]})",
         nullptr,
         "list[1].a",
         "appears more than once"},
        // Drawing would otherwise fall back to a plain shape without a word.
        {"unknown body shape",
         "units/deer_devil.json",
         {{"/body/shape", "\"centaur\""}},
         nullptr,
         nullptr,
         "body.shape",
         "unknown body shape \"centaur\" (expected one of slim, stout, hulking, robed, hooded, "
         "beast, armoured, small, winged)"},
        {"unknown prop",
         "units/warlord.json",
         {{"/body/prop", "\"sword\""}},
         nullptr,
         nullptr,
         "body.prop",
         "unknown prop \"sword\""},
        {"colour-blind unit colour that is no colour",
         "units/archer.json",
         {{"/body/colorBlindAccentColor", "\"green\""}},
         nullptr,
         nullptr,
         "body.colorBlindAccentColor",
         "expected a colour like"},
        {"prop that is no name",
         "units/warlord.json",
         {{"/body/prop", "\"Big Spear\""}},
         nullptr,
         nullptr,
         "body.prop",
         "must use only a-z, 0-9 and _"},
        {"unknown projectile shape",
         "abilities/archer_piercing_arrow.json",
         {{"/entity/catalyst/projectile/shape", "\"brick\""}},
         nullptr,
         nullptr,
         "entity.catalyst.projectile.shape",
         "unknown projectile shape \"brick\" (expected one of arrow,"},
        {"repeated skill array",
         "procskills.json",
         {},
         R"({"blastOnHit": [], "hasteOnMove": [], "blastOnHit": []})",
         nullptr,
         "blastOnHit",
         "appears more than once"},
    };
    for (const BadCase& bad : cases) {
        SCOPED_TRACE(bad.what);
        // A fresh folder for every case, so the damage of one case is never seen by the next.
        TempDir dir;
        const fs::path assets = CopyOfShipped(dir);
        Break(assets, bad);

        std::vector<ContentError> errors;
        EXPECT_FALSE(game::LoadContent(assets, errors).has_value());
        // The generic form uses forward slashes, and the comparison below is for the exact text of
        // the path.
        const std::string file =
            (assets / (bad.errorFile != nullptr ? bad.errorFile : bad.file)).generic_string();
        bool found = false;
        for (const ContentError& error : errors) {
            // One single error must match in file, field and message together. Further errors are
            // allowed, since one change can cause several.
            found = found || (error.file == file && error.field == bad.field &&
                              error.message.find(bad.message) != std::string::npos);
        }
        EXPECT_TRUE(found) << "wanted " << file << ": " << bad.field << ": ..." << bad.message
                           << "...\ngot:\n"
                           << AllText(errors);
    }
}

// Files that once hung, crashed or flooded the log: each is refused with an
// error naming the file (and the field), and every error line stays short.
TEST(ContentErrors, HostileFilesGiveShortErrorsAndNoHang) {
    // 1 << 20 is 1048576, the length that the megabyte particle case expects to read in its
    // message.
    const std::string megabyte(1 << 20, 'a');
    std::string longList;
    // Starts at 1 because the case text already holds the first 0 of the array: 99,999 more make
    // the 100000 entries named in the message.
    for (int i = 1; i < 100000; ++i) {
        longList += ",0";
    }
    std::string nulls;
    // The case text lists two real abilities first, so 1000 nulls give the 1002 entries named in
    // the message.
    for (int i = 0; i < 1000; ++i) {
        nulls += ", null";
    }
    // Writes all the opening parts, then all the closing ones, with nothing between them. With
    // "{\"a\":" the innermost object has no value and is bad JSON in itself, but the parser must
    // stop at the depth limit long before it gets there.
    const auto deep = [](const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < 100000; ++i) {
            text += open;
        }
        for (int i = 0; i < 100000; ++i) {
            text += close;
        }
        return text;
    };
    struct Case {
        const char* what;
        const char* file;
        // Receives the full path of the file inside the copy and puts the hostile file in its
        // place.
        std::function<void(const fs::path& path)> make;
        const char* field;
        const char* message;
    };
    // Opening a pipe for reading normally blocks until somebody opens it for writing, and here
    // nobody does. The loader has to look at the kind of file before opening it, or the test would
    // hang.
    const auto fifo = [](const fs::path& path) {
        fs::remove(path);
        // ASSERT returns from this lambda only, so after a failure the test still goes on to load
        // the assets.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    // /dev/zero never reaches an end of file, so reading it whole would not finish. Going through
    // a link means that what the link points to has to be examined, not just the name.
    const auto zero = [](const fs::path& path) {
        fs::remove(path);
        fs::create_symlink("/dev/zero", path);
    };
    // Takes and captures the text by value. The returned function is stored in the case table and
    // called later, when the temporary strings that built the text are gone.
    const auto text = [](std::string contents) {
        return [contents](const fs::path& path) { WriteText(path, contents); };
    };
    const Case cases[] = {
        {"a pipe as procskills.json", "procskills.json", fifo, "", "is not a regular file"},
        {"a pipe as a unit", "units/archer.json", fifo, "", "is not a regular file"},
        {"a link to /dev/zero as an ability", "abilities/archer_move.json", zero, "",
         "is not a regular file"},
        {"a unit nested 100,000 deep", "units/archer.json",
         text("{\"name\": " + deep("[", "]") + "}"), "",
         "not valid JSON: nested deeper than 64 levels"},
        {"an ability nested 100,000 deep", "abilities/mage_fireball.json",
         text("{\"entity\": " + deep("{\"a\":", "}") + "}"), "",
         "not valid JSON: nested deeper than 64 levels"},
        {"a megabyte name", "units/archer.json", text(R"({"name": ")" + megabyte + R"( "})"),
         "name", "must be a non-empty name without spaces at its ends, got \"aaaa"},
        {"a tier that would clear the terminal", "units/archer.json",
         text(R"({"tier": "\u001b[2J\nPawn"})"), "tier", "unknown tier \"?[2J?Pawn\""},
        {"a megabyte tier", "units/archer.json", text(R"({"tier": ")" + megabyte + R"("})"), "tier",
         "unknown tier \"aaaa"},
        {"a megabyte in a scale", "units/archer.json",
         text(R"({"tier1Scale": [1, 1, ")" + megabyte + R"("]})"), "tier1Scale[2]",
         "got string \"aaaa"},
        {"a number of 100,000 digits", "units/archer.json",
         text(R"({"tier1Scale": [1, 1, 1)" + std::string(100000, '0') + "]}"), "",
         "not valid JSON: number overflow parsing '1000"},
        {"a long array in a scale", "units/archer.json",
         text(R"({"tier1Scale": [1, 1, [0)" + longList + "]]}"), "tier1Scale[2]",
         "got an array of 100000"},
        {"a megabyte particle", "abilities/mage_fireball.json",
         text(R"({"entity": {"startEffects": {"particle": ")" + megabyte + R"("}}})"),
         "entity.startEffects.particle", "must be at most 64 characters, got 1048576"},
        {"a thousand empty ability entries", "units/archer.json",
         text(R"({"abilities": ["archer_move", "archer_piercing_arrow")" + nulls + "]}"),
         "abilities", "expected at most 16 entries, got 1002"},
        {"a megabyte key", "units/archer.json", text("{\"" + megabyte + "\": 1}"),
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...", "unknown field"},
        {"a megabyte skill id", "procskills.json",
         text(R"({"blastOnHit": [")" + megabyte + R"(", "", "", "", ""]})"), "blastOnHit[0]",
         "no ability \"aaaa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path assets = CopyOfShipped(dir);
        c.make(assets / c.file);

        std::vector<ContentError> errors;
        EXPECT_FALSE(game::LoadContent(assets, errors).has_value());
        const std::string file = (assets / c.file).generic_string();
        bool found = false;
        for (const ContentError& error : errors) {
            found = found || (error.file == file && error.field == c.field &&
                              error.message.find(c.message) != std::string::npos);
            // Applies to every error, not only the wanted one. The limit grows with the path
            // because the length of the temporary folder's name varies: a path of 80 characters
            // allows texts of up to 359. The output of a failure is cut as well, or a long error
            // would flood the log after all.
            EXPECT_LT(error.Text().size(), file.size() * 2 + 200) << error.Text().substr(0, 300);
        }
        EXPECT_TRUE(found) << "wanted " << file << ": " << c.field << ": ..." << c.message
                           << "...\ngot:\n"
                           << AllText(errors).substr(0, 2000);
    }
}

// A file's name is outside input too: it reaches the terminal made safe.
TEST(ContentErrors, AFileNameThatWouldPlayWithTheTerminalIsShownSafely) {
    TempDir dir;
    const fs::path assets = CopyOfShipped(dir);
    // The name holds an escape byte, a line break and the byte 0xff, which is never valid in
    // UTF-8. Each must come out as one question mark. The empty object lacks the required fields,
    // so errors that carry this name are certain.
    WriteText(assets / "units" / "bad\x1b[31mred\nline\xff.json", "{}");
    std::vector<ContentError> errors;
    EXPECT_FALSE(game::LoadContent(assets, errors).has_value());
    const std::string text = AllText(errors);
    EXPECT_NE(text.find("bad?[31mred?line?.json"), std::string::npos) << text.substr(0, 2000);
    for (const ContentError& error : errors) {
        // Checked on each error separately, because AllText adds line breaks of its own.
        EXPECT_EQ(error.file.find_first_of("\x1b\n"), std::string::npos) << error.Text();
        EXPECT_TRUE(engine::IsValidUtf8(error.Text()));
    }
}

// Writes 100,000 unknown fields into one unit and expects the list for that file to be cut off.
TEST(ContentErrors, AFileWithThousandsOfProblemsListsOnlyTheFirst) {
    TempDir dir;
    const fs::path assets = CopyOfShipped(dir);
    std::string unit = R"({"name": "Archer")";
    for (int i = 0; i < 100000; ++i) {
        unit += ", \"x" + std::to_string(i) + "\": 0";
    }
    WriteText(assets / "units/archer.json", unit + "}");

    std::vector<ContentError> errors;
    EXPECT_FALSE(game::LoadContent(assets, errors).has_value());
    const std::string file = (assets / "units/archer.json").generic_string();
    std::vector<std::string> listed;
    for (const ContentError& error : errors) {
        // Keeps only the errors of the damaged file, so the count below does not depend on what
        // other files report.
        if (error.file == file) {
            listed.push_back(error.field + ": " + error.message);
        }
    }
    // 25 problems and one closing line that says there are more.
    ASSERT_EQ(listed.size(), 26u) << AllText(errors).substr(0, 2000);
    // The missing tier comes ahead of the unknown fields although those are all that follows the
    // name in the file, so a flood of unknown fields cannot push it out of the list.
    EXPECT_EQ(listed.front(), "tier: missing");
    // The closing line has no field, so the joined text begins with the colon.
    EXPECT_EQ(listed.back(), ": more problems follow; only the first 25 are listed");
}

TEST(ContentErrors, CollectsErrorsFromEveryFileAndReportsABrokenAbilityOnce) {
    TempDir dir;
    const fs::path assets = CopyOfShipped(dir);
    // The empty strings fill the members that Break does not read.
    Break(assets,
          {"", "abilities/archer_move.json", {{"/baseCoolDown", "1.5"}}, nullptr, nullptr, "", ""});
    Break(assets, {"", "units/mage.json", {{"/bodyy", "{}"}}, nullptr, nullptr, "", ""});

    std::vector<ContentError> errors;
    EXPECT_FALSE(game::LoadContent(assets, errors).has_value());
    // Exactly two: the Archer lists the broken archer_move, yet no further error may say that the
    // ability is missing. The lines below also fix the order, with abilities before units.
    ASSERT_EQ(errors.size(), 2u) << AllText(errors);
    EXPECT_EQ(errors[0].Text(), (assets / "abilities/archer_move.json").generic_string() +
                                    ": baseCoolDown: expected integer, got number");
    EXPECT_EQ(errors[1].Text(),
              (assets / "units/mage.json").generic_string() + ": bodyy: unknown field");
}

TEST(ContentErrors, EmptyAbilityEntriesAreKeptAndSkipped) {
    TempDir dir;
    const fs::path assets = CopyOfShipped(dir);
    // Puts both forms of an empty entry, null and "", between two real abilities.
    Break(assets, {"",
                   "units/archer.json",
                   {{"/abilities", "[\"archer_move\", null, \"\", \"archer_piercing_arrow\"]"}},
                   nullptr,
                   nullptr,
                   "",
                   ""});

    std::vector<ContentError> errors;
    const std::optional<Content> content = game::LoadContent(assets, errors);
    ASSERT_TRUE(content.has_value()) << AllText(errors);
    const game::UnitData* archer = content->FindUnit("Archer");
    ASSERT_NE(archer, nullptr);
    // Both forms are stored as empty strings, so the later entries keep their positions: the arrow
    // stays at index 3 here.
    EXPECT_EQ(archer->abilities,
              (std::vector<std::string>{"archer_move", "", "", "archer_piercing_arrow"}));
    const auto abilities = content->AbilitiesOf(*archer);
    // AbilitiesOf leaves the empty entries out, which moves the arrow from index 3 to index 1.
    ASSERT_EQ(abilities.size(), 2u);
    EXPECT_EQ(abilities[1]->id, "archer_piercing_arrow");
}

TEST(ContentErrors, MissingFoldersAreReported) {
    TempDir dir;
    std::vector<ContentError> errors;
    // The temporary folder is empty, so all three parts are missing at once, and a single load
    // must report each of them.
    EXPECT_FALSE(game::LoadContent(dir.path(), errors).has_value());
    // A set, because one path may have several errors and only its presence matters.
    std::set<std::string> files;
    for (const ContentError& error : errors) {
        files.insert(error.file);
    }
    EXPECT_EQ(files.count((dir.path() / "units").generic_string()), 1u) << AllText(errors);
    EXPECT_EQ(files.count((dir.path() / "abilities").generic_string()), 1u);
    EXPECT_EQ(files.count((dir.path() / "procskills.json").generic_string()), 1u);
}

// ---------------------------------------------------------------------------
// The battle tutorial's scripted aims, checked square by square on the patterns.

struct Aim {
    // The aims must be listed in rising order of turn, since the replay applies the waiting moves
    // whenever this number changes.
    int turn;
    UnitTeam team;
    int startCell;  // names the unit: where it stood when the match began
    int ability;    // index among the unit's non-empty abilities
    // A cell of the 7 by 7 board, numbered 0 to 48 as row * 7 + column.
    int target;
};

TEST(ContentTutorial, ScriptedAimsAreReachedByTheirPatterns) {
    // Replays the script on a simple model of the board that follows positions only. Damage,
    // deaths and pushes are not modelled, so every unit stays on the board until the end.
    const Content content = LoadShipped();
    // The tutorial armies in their starting cells.
    const std::map<std::pair<UnitTeam, int>, std::string> army = {
        {{UnitTeam::Yellow, 3}, "Mage"},        {{UnitTeam::Yellow, 2}, "Bomber"},
        {{UnitTeam::Yellow, 4}, "Priest"},      {{UnitTeam::Yellow, 9}, "Archer"},
        {{UnitTeam::Yellow, 10}, "Warlord"},    {{UnitTeam::Yellow, 11}, "Archer"},
        {{UnitTeam::Purple, 45}, "Mage"},       {{UnitTeam::Purple, 46}, "Bomber"},
        {{UnitTeam::Purple, 44}, "Deer Devil"}, {{UnitTeam::Purple, 39}, "Archer"},
        {{UnitTeam::Purple, 38}, "Warlord"},    {{UnitTeam::Purple, 37}, "Archer"},
    };
    // The player's guided aims and the scripted opponent's, turn by turn.
    const Aim aims[] = {
        {1, UnitTeam::Yellow, 10, 0, 17}, {1, UnitTeam::Purple, 38, 0, 31},
        {2, UnitTeam::Yellow, 10, 1, 31}, {2, UnitTeam::Yellow, 2, 0, 8},
        {2, UnitTeam::Purple, 38, 1, 17}, {2, UnitTeam::Purple, 46, 0, 38},
        {3, UnitTeam::Yellow, 2, 1, 22},  {3, UnitTeam::Yellow, 3, 0, 10},
        {3, UnitTeam::Yellow, 4, 2, 10},  {3, UnitTeam::Purple, 37, 0, 29},
        {3, UnitTeam::Purple, 46, 1, 25}, {3, UnitTeam::Purple, 45, 0, 37},
    };

    // The key stays the team and starting cell for the whole match, while the value is the cell
    // where the unit stands now.
    std::map<std::pair<UnitTeam, int>, int> cellOf;
    for (const auto& [key, name] : army) {
        cellOf[key] = key.second;
    }
    // Moves wait here until the turn changes. The yellow Mage moves to 10 in turn 3, but the
    // Priest's aim at 10 in the same turn is still checked against the board as it was when the
    // turn began.
    std::map<std::pair<UnitTeam, int>, int> movesThisTurn;
    int turn = 1;
    for (const Aim& aim : aims) {
        // The yellow Warlord moves from 10 to 17 in turn 1. The move is applied here when the
        // first aim of turn 2 comes up, so his thrust at 31 is measured from 17.
        if (aim.turn != turn) {
            // Moves land when the turn plays out, after all of it was planned.
            for (const auto& [key, cell] : movesThisTurn) {
                cellOf[key] = cell;
            }
            movesThisTurn.clear();
            turn = aim.turn;
        }
        const std::pair<UnitTeam, int> key{aim.team, aim.startCell};
        // at() throws for a team and cell that are not in the army, so a mistyped aim fails the
        // test and does not add an entry.
        const std::string& name = army.at(key);
        SCOPED_TRACE(name + " aiming at " + std::to_string(aim.target) + " in turn " +
                     std::to_string(aim.turn));
        const game::UnitData* unit = content.FindUnit(name);
        ASSERT_NE(unit, nullptr);
        const auto abilities = content.AbilitiesOf(*unit);
        ASSERT_LT(static_cast<std::size_t>(aim.ability), abilities.size());
        const game::AbilityData& ability = *abilities[static_cast<std::size_t>(aim.ability)];

        const int from = cellOf.at(key);
        // Must come before the divisions below, which give a proper row and column only for a cell
        // on the board.
        ASSERT_TRUE(aim.target >= 0 && aim.target < 49);
        // Square (i, j) reaches from (r, c) to (r + 7 - i, c + 4 - j).
        const int i = from / 7 + 7 - aim.target / 7;
        // From cell 10 (row 1, column 3) to cell 17 (row 2, column 3), i is 1 + 7 - 2 = 6 and j is
        // 3 + 4 - 3 = 4. Both differences run from the unit to the target with the sign turned
        // round, so a target in a higher row has a smaller i.
        const int j = from % 7 + 4 - aim.target % 7;
        // Aiming at the unit's own cell gives i = 7 and j = 4, the middle of a pattern of 15 rows
        // and 9 columns.
        const bool centre = i == game::Pattern::kCenterRow && j == game::Pattern::kCenterColumn;
        EXPECT_TRUE(ability.targetableArea.At(i, j))
            << ability.id << " has no square (" << i << ", " << j << ")";
        // A Move to the cell the unit already stands on is refused even when the pattern marks its
        // centre.
        EXPECT_FALSE(centre && ability.actionType == ActionType::Move) << ability.id;

        bool occupied = false;
        // Units of both teams count, and so does the aiming unit itself.
        for (const auto& [other, cell] : cellOf) {
            occupied = occupied || cell == aim.target;
        }
        EXPECT_TRUE(occupied || !ability.targetOnly)
            << ability.id << " aims at an empty cell but needs a unit there";
        // Both kinds of move change the unit's cell. The result is stored and not applied, so that
        // the later aims of this turn still see the old positions.
        if (ability.actionType == ActionType::Move || ability.actionType == ActionType::LightMove) {
            movesThisTurn[key] = aim.target;
        }
    }
}

// ---------------------------------------------------------------------------

TEST(ContentNames, EnumNamesRoundTripAndMatchTheirValues) {
    // The round trip shows that no two action types share a name, but it would not notice names
    // listed in the wrong order. The literal names below tie some of them to their enum values.
    for (std::size_t i = 0; i < game::EnumNames<ActionType>::kNames.size(); ++i) {
        const auto type = static_cast<ActionType>(i);
        EXPECT_EQ(game::EnumFromName<ActionType>(game::EnumName(type)), type);
    }
    EXPECT_EQ(game::EnumFromName<ActionType>("CrowdControl"), ActionType::CrowdControl);
    EXPECT_EQ(game::EnumFromName<game::AnimationType>("QuickCast"), game::AnimationType::QuickCast);
    EXPECT_EQ(game::EnumFromName<game::StatusType>("Blocked"), game::StatusType::Blocked);
    EXPECT_EQ(game::EnumFromName<game::ProcType>("Move"), game::ProcType::Move);
    EXPECT_EQ(game::EnumFromName<UnitTier>("Pawn"), UnitTier::Pawn);
    // Names are matched with their case, so "attack" is not found.
    EXPECT_FALSE(game::EnumFromName<ActionType>("attack").has_value());
    // A value beyond the last name gives an empty name.
    EXPECT_EQ(game::EnumName(static_cast<ActionType>(9)), "");
    // A Move effect has no status type to go with it, so it maps to None, while Haste maps to the
    // status of the same name.
    EXPECT_EQ(game::StatusTypeOf(game::StatusKind::Move), game::StatusType::None);
    EXPECT_EQ(game::StatusTypeOf(game::StatusKind::Haste), game::StatusType::Haste);
}

TEST(ContentAssetsDir, EnvironmentWinsAndIsNotReplacedWhenWrong) {
    TempDir dir;
    // Only this folder gets a units folder inside. That is enough for it to be accepted as assets,
    // while the bare one below is refused.
    fs::create_directories(dir.path() / "mine" / "units");
    fs::create_directories(dir.path() / "empty");
    const std::string mine = (dir.path() / "mine").string();
    const std::string empty = (dir.path() / "empty").string();

    std::string error;
    EXPECT_EQ(game::FindAssetsDir(mine.c_str(), dir.path(), &error), dir.path() / "mine");
    // A wrong setting gives no folder at all and an error that names the variable, so a typing
    // mistake is not hidden by assets found elsewhere.
    EXPECT_TRUE(game::FindAssetsDir(empty.c_str(), dir.path(), &error).empty());
    EXPECT_NE(error.find("TARNHOLLOW_ASSETS"), std::string::npos) << error;
}

TEST(ContentAssetsDir, WalksUpFromTheExecutable) {
    TempDir dir;
    fs::create_directories(dir.path() / "game" / "assets" / "units");
    fs::create_directories(dir.path() / "game" / "build" / "bin");
    std::string error;
    // The null pointer stands for an unset variable, so the search starts at the executable's
    // folder. It has to climb from bin through build to game, where assets is found.
    const fs::path found =
        game::FindAssetsDir(nullptr, dir.path() / "game" / "build" / "bin", &error);
    // Both sides are put in canonical form, so that links or dots in either path do not make the
    // same folder look different.
    EXPECT_EQ(fs::weakly_canonical(found), fs::weakly_canonical(dir.path() / "game" / "assets"))
        << error;
}

}  // namespace
