/*
 * Turns the JSON files under an assets folder into one Content, or into a list of errors that name
 * the file and field. Abilities are read first, because units and the proc skill lists are then
 * checked against them; ids whose files failed go into a shared set, so that references to them
 * stay quiet. JSON objects are read through ObjectReader, which remembers the keys it was asked
 * for and reports the others in Finish. An error does not stop the load: reading goes on to report
 * more in one run, and a Content comes back only if none was added. The last functions look for
 * the assets folder itself.
 */
#include "game/units/ContentLoader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/platform/Files.h"
#include "engine/platform/Json.h"
#include "engine/platform/ProblemList.h"
#include "engine/render/ParticleStyles.h"
#include "game/units/UnitBodies.h"

namespace game {

// Errors about a whole file or folder carry an empty field, and that part is then left out. With a
// field the text reads like "units/a.json: tier: missing".
std::string ContentError::Text() const {
    if (field.empty()) {
        return file + ": " + message;
    }
    return file + ": " + field + ": " + message;
}

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Longer than any name or id of ours; a longer value is cut in messages and
// refused where it names something.
constexpr std::size_t kMaxNameLength = 64;
// A unit's panel has a handful of buttons; the list holds them and a few gaps.
constexpr std::size_t kMaxAbilityEntries = 16;

// Keys come from the file and may be megabytes long.
std::string FieldPath(std::string_view parent, std::string_view key) {
    // A key at the top of the file has no parent, so it gets no leading dot. Below that, "entity"
    // and "catalyst" join to "entity.catalyst".
    if (parent.empty()) {
        return engine::ShortText(key, kMaxNameLength);
    }
    return std::string(parent) + "." + engine::ShortText(key, kMaxNameLength);
}

// The index counts from 0, as in the JSON array: the third entry of abilities is "abilities[2]".
std::string IndexPath(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + std::to_string(index) + "]";
}

// A value from the file in a message: cut, so error lines stay short.
std::string Quoted(std::string_view text) {
    return "\"" + engine::ShortText(text, kMaxNameLength) + "\"";
}

// Builds the "expected one of" part of a message from the enum's own name table, so a name added
// there appears in the message without a change here.
template <typename E>
std::string NameList() {
    std::string list;
    for (std::string_view name : EnumNames<E>::kNames) {
        if (!list.empty()) {
            list += ", ";
        }
        list += name;
    }
    return list;
}

// The engine's typed readers say "field <key>: ..."; we name the field ourselves.
std::string WithoutFieldPrefix(const std::string& error, std::string_view key) {
    // With position 0, rfind compares only at the start of the text, which makes it a prefix test.
    // A message without the prefix is returned unchanged.
    const std::string prefix = "field " + std::string(key) + ": ";
    return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
}

// Names that end up in template, sprite and sound look-ups.
bool IsIdentifier(std::string_view text) {
    // The test for empty is needed because all_of is true for an empty range. Length is not judged
    // here; ObjectReader::Identifier adds that limit.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// CheckAbilityRules pairs this with IsMovingAnimation: a movement ability must use a moving
// animation, and the other abilities must not.
bool IsMovement(ActionType type) {
    return type == ActionType::Move || type == ActionType::LightMove;
}

// Also applied to a projectile's own animation in ReadCatalyst, so a new way of moving added here
// becomes valid for both units and projectiles.
bool IsMovingAnimation(AnimationType type) {
    return type == AnimationType::Move || type == AnimationType::Leap ||
           type == AnimationType::Teleport;
}

// The problems of one file.
using Problems = engine::ProblemList<ContentError>;

// Reads the fields of one JSON object and remembers which keys were asked
// for, so that Finish can report the rest: a misspelt key would otherwise
// leave its default in place without a word.
class ObjectReader {
  public:
    // The problem list and the JSON object are held by reference and must outlive the reader.
    // Nested readers are given the same list and a longer path, so their errors are counted for
    // the whole file.
    ObjectReader(Problems& problems, const Json& object, std::string path)
        : problems_(problems), object_(object), path_(std::move(path)) {}

    Problems& Errors() { return problems_; }
    std::string PathOf(std::string_view key) const { return FieldPath(path_, key); }
    // Does not mark the key as asked for, so a key that is only tested here would still be
    // reported by Finish.
    bool Has(std::string_view key) const { return object_.contains(std::string(key)); }

    void Error(std::string_view key, std::string message) {
        problems_.Add(PathOf(key), std::move(message));
    }

    // The value, or null when absent (an error when required).
    const Json* Find(std::string_view key, bool required) {
        // Marked before the look-up, so a key with a wrong type or range gets its own error and
        // not "unknown field" as well. The returned pointer points into the object and lasts only
        // as long as the JSON does.
        asked_.emplace(key);
        const auto it = object_.find(std::string(key));
        if (it == object_.end()) {
            if (required) {
                Error(key, "missing");
            }
            return nullptr;
        }
        return &*it;
    }

    // Returns true only when a value was read and lies in range; otherwise out keeps what it held,
    // which is how defaults survive an absent optional key. An absent optional key gives false
    // without an error, so false alone does not mean that something is wrong.
    bool Int(std::string_view key, int& out, int min, int max, bool required) {
        if (Find(key, required) == nullptr) {
            return false;
        }
        int number = 0;
        std::string error;
        // Reached only for a key that is present, since Find has already dealt with a missing one.
        // What is left to fail here is the value itself.
        if (!engine::GetInt(object_, key, number, error)) {
            Error(key, WithoutFieldPrefix(error, key));
            return false;
        }
        if (number < min || number > max) {
            Error(key, RangeText(std::to_string(number), std::to_string(min), std::to_string(max),
                                 min == INT_MIN, max == INT_MAX));
            return false;
        }
        out = number;
        return true;
    }

    bool Float(std::string_view key, float& out, float min, float max, bool required) {
        // The JSON value is kept for the message, so that an out-of-range number is described from
        // the file's value rather than from the float it became.
        const Json* value = Find(key, required);
        if (value == nullptr) {
            return false;
        }
        float number = 0.0f;
        std::string error;
        if (!engine::GetFloat(object_, key, number, error)) {
            Error(key, WithoutFieldPrefix(error, key));
            return false;
        }
        // Written as a negated "inside" test because comparisons with NaN are false: a NaN fails
        // it and is refused, whereas "number < min || number > max" would let it through.
        if (!(number >= min && number <= max)) {
            Error(key,
                  RangeText(engine::DescribeJson(*value), Short(min), Short(max), false, false));
            return false;
        }
        out = number;
        return true;
    }

    bool Bool(std::string_view key, bool& out, bool required) {
        if (Find(key, required) == nullptr) {
            return false;
        }
        std::string error;
        if (!engine::GetBool(object_, key, out, error)) {
            Error(key, WithoutFieldPrefix(error, key));
            return false;
        }
        return true;
    }

    // Free text such as names and descriptions.
    bool String(std::string_view key, std::string& out, bool required) {
        if (Find(key, required) == nullptr) {
            return false;
        }
        std::string error;
        if (!engine::GetString(object_, key, out, error)) {
            Error(key, WithoutFieldPrefix(error, key));
            return false;
        }
        return true;
    }

    // A name shown to players: not blank, no stray spaces at its ends.
    bool Title(std::string_view key, std::string& out, bool required) {
        // Read into a local, so that out changes only after the checks on blanks, end spaces and
        // length have passed as well.
        std::string text;
        if (!String(key, text, required)) {
            return false;
        }
        if (text.empty() || text.front() == ' ' || text.back() == ' ') {
            Error(key, "must be a non-empty name without spaces at its ends, got " + Quoted(text));
            return false;
        }
        if (!ShortEnough(key, text)) {
            return false;
        }
        out = std::move(text);
        return true;
    }

    // An empty string is refused here even for an optional key; to leave such a name unset, the
    // file must omit the key.
    bool Identifier(std::string_view key, std::string& out, bool required) {
        std::string text;
        if (!String(key, text, required)) {
            return false;
        }
        if (!IsIdentifier(text)) {
            Error(key, "must use only a-z, 0-9 and _, got " + Quoted(text));
            return false;
        }
        if (!ShortEnough(key, text)) {
            return false;
        }
        out = std::move(text);
        return true;
    }

    // Goes through String first, so a number in place of a name is reported as a wrong type rather
    // than an unknown name. A caller that cannot accept one of the enum's values tests for it
    // afterwards, as LoadUnit does with UnitTier::None.
    template <typename E>
    bool Enum(std::string_view key, E& out, bool required) {
        std::string name;
        if (!String(key, name, required)) {
            return false;
        }
        const std::optional<E> value = EnumFromName<E>(name);
        if (!value) {
            Error(key, "unknown " + std::string(EnumNames<E>::kWhat) + " " + Quoted(name) +
                           " (expected one of " + NameList<E>() + ")");
            return false;
        }
        out = *value;
        return true;
    }

    bool Color(std::string_view key, engine::Color& out, bool required) {
        std::string text;
        if (!String(key, text, required)) {
            return false;
        }
        const std::optional<engine::Color> color = engine::Color::FromHex(text);
        if (!color) {
            Error(key, "expected a colour like \"#RRGGBB\" or \"#RRGGBBAA\", got " + Quoted(text));
            return false;
        }
        out = *color;
        return true;
    }

    // Three positive numbers.
    bool Scale(std::string_view key, engine::Vec3& out, bool required) {
        const Json* value = Find(key, required);
        if (value == nullptr) {
            return false;
        }
        if (!value->is_array() || value->size() != 3) {
            Error(key, "expected an array of 3 numbers, got " + Describe(*value));
            return false;
        }
        float xyz[3] = {0.0f, 0.0f, 0.0f};
        for (std::size_t i = 0; i < 3; ++i) {
            const Json& item = (*value)[i];
            // The JSON library throws when a non-number is converted, so the type is tested before
            // get. The range is then checked on the double, before the value is narrowed to float.
            const double number = item.is_number() ? item.get<double>() : 0.0;
            if (!item.is_number() || !std::isfinite(number) || number <= 0.0 || number > 100.0) {
                problems_.Add(
                    IndexPath(PathOf(key), i),
                    "expected a number above 0 and at most 100, got " + engine::DescribeJson(item));
                // The first bad item ends the read. The vector is assigned only after the loop, so
                // out never holds a mix of old and new components.
                return false;
            }
            xyz[i] = static_cast<float>(number);
        }
        out = engine::Vec3(xyz[0], xyz[1], xyz[2]);
        return true;
    }

    // Only the JSON types are checked here; the number and content of the rows are left to
    // Pattern::Parse. Rows are collected first because Parse needs them all at once.
    bool ReadPattern(std::string_view key, Pattern& out, bool required) {
        const Json* value = Find(key, required);
        if (value == nullptr) {
            return false;
        }
        if (!value->is_array()) {
            Error(key, "expected an array of " + std::to_string(Pattern::kRows) + " strings, got " +
                           engine::JsonTypeName(*value));
            return false;
        }
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < value->size(); ++i) {
            const Json& row = (*value)[i];
            if (!row.is_string()) {
                problems_.Add(IndexPath(PathOf(key), i),
                              "expected string, got " + engine::JsonTypeName(row));
                return false;
            }
            rows.push_back(row.get<std::string>());
        }
        int badRow = -1;
        std::string error;
        const std::optional<Pattern> pattern = Pattern::Parse(rows, badRow, error);
        if (!pattern) {
            // A badRow still below 0 puts the error on the pattern as a whole; otherwise it goes
            // to the row, for example "targetableArea[3]" when badRow is 3.
            problems_.Add(
                badRow < 0 ? PathOf(key) : IndexPath(PathOf(key), static_cast<std::size_t>(badRow)),
                error);
            return false;
        }
        out = *pattern;
        return true;
    }

    // A nested object; absent or null means none.
    const Json* OptionalObject(std::string_view key) {
        const Json* value = Find(key, false);
        if (value == nullptr || value->is_null()) {
            return nullptr;
        }
        // A wrong type returns null too, and the caller goes on as if the object were absent. It
        // is the recorded error that keeps the load from succeeding.
        if (!value->is_object()) {
            Error(key, "expected object, got " + engine::JsonTypeName(*value));
            return nullptr;
        }
        return value;
    }

    // Unlike OptionalObject, a JSON null is a type error here. Callers get null after an error has
    // been recorded, so they can simply return their defaults.
    const Json* RequiredObject(std::string_view key) {
        const Json* value = Find(key, true);
        if (value == nullptr) {
            return nullptr;
        }
        if (!value->is_object()) {
            Error(key, "expected object, got " + engine::JsonTypeName(*value));
            return nullptr;
        }
        return value;
    }

    // Keys that exist for other variants of this object (another status kind,
    // another catalyst) are refused with the reason rather than as unknown.
    void Refuse(std::initializer_list<std::string_view> keys, const std::string& reason) {
        RefuseAll(keys.begin(), keys.end(), reason);
    }
    // Takes named lists such as kDamageFields, while the other overload takes braced lists; both
    // end in RefuseAll.
    template <std::size_t N>
    void Refuse(const std::array<std::string_view, N>& keys, const std::string& reason) {
        RefuseAll(keys.begin(), keys.end(), reason);
    }

    // After an error that makes the rest of the object meaningless.
    void SkipRest() {
        // Marks the keys present in the object as asked for, so a later Finish has nothing to
        // report. It is used when the kind could not be read, because without it nobody can tell
        // which of the other keys belong.
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            asked_.insert(it.key());
        }
    }

    // Must be called after the last read or Refuse, as a key not asked for by then counts as
    // unknown. A misspelt "baseHelth" gives two errors: "missing" for baseHealth and "unknown
    // field" for the key as written.
    void Finish() {
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (asked_.find(it.key()) == asked_.end()) {
                Error(it.key(), "unknown field");
            }
        }
    }

  private:
    // Counts bytes: 64 pass and 65 are refused.
    bool ShortEnough(std::string_view key, const std::string& text) {
        if (text.size() > kMaxNameLength) {
            Error(key, "must be at most " + std::to_string(kMaxNameLength) + " characters, got " +
                           std::to_string(text.size()));
            return false;
        }
        return true;
    }

    template <typename It>
    void RefuseAll(It begin, It end, const std::string& reason) {
        for (It it = begin; it != end; ++it) {
            // Marked whether present or not, so a refused key is reported once, with the reason,
            // and Finish does not add "unknown field" to it.
            asked_.emplace(*it);
            if (Has(*it)) {
                Error(*it, reason);
            }
        }
    }

    // A bound at the very end of int is no real limit, so the message leaves it out. A cooldown of
    // -2147483648, read with the bounds INT_MIN + 1 and INT_MAX, gives "must be at least
    // -2147483647, got -2147483648".
    static std::string RangeText(const std::string& got, const std::string& min,
                                 const std::string& max, bool noMin, bool noMax) {
        if (noMax) {
            return "must be at least " + min + ", got " + got;
        }
        if (noMin) {
            return "must be at most " + max + ", got " + got;
        }
        return "must be between " + min + " and " + max + ", got " + got;
    }

    // Six significant digits: 0.01 rather than the float's 0.009999999776482582.
    static std::string Short(float value) {
        // Relies on the stream's default precision of six digits; std::to_string would print a
        // fixed six decimals.
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // For an array the length is the useful part, since the caller wants exactly three: [1, 2] is
    // described as "an array of 2".
    static std::string Describe(const Json& value) {
        if (value.is_array()) {
            return "an array of " + std::to_string(value.size());
        }
        return engine::JsonTypeName(value);
    }

    Problems& problems_;
    const Json& object_;
    std::string path_;
    // Holds copies of the keys looked up or refused so far, including those the object does not
    // have.
    std::set<std::string, std::less<>> asked_;
};

// Reads, parses and checks the top level, and stops at the first of these that fails. An empty
// result therefore means that one problem has been recorded already, and callers add none of their
// own.
std::optional<Json> ReadJsonFile(const fs::path& path, Problems& problems) {
    std::string error;
    const std::optional<std::string> text = engine::ReadFile(path, &error);
    if (!text) {
        problems.Add("", "cannot read the file: " + error);
        return std::nullopt;
    }
    engine::JsonError jsonError;
    std::optional<Json> json = engine::ParseJsonUniqueKeys(*text, jsonError);
    if (!json) {
        // An error that the parser ties to a field is reported on that field; the others concern
        // the text as a whole and go to the file.
        if (jsonError.field.empty()) {
            problems.Add("", "not valid JSON: " + jsonError.message);
        } else {
            problems.Add(std::move(jsonError.field), std::move(jsonError.message));
        }
        return std::nullopt;
    }
    // ObjectReader looks keys up and iterates over them, so the readers that follow depend on this
    // being an object.
    if (!json->is_object()) {
        problems.Add("", "expected an object at the top, got " + engine::JsonTypeName(*json));
        return std::nullopt;
    }
    return json;
}

// The .json files of a folder, by file name so every machine loads them in
// the same order.
std::optional<std::vector<fs::path>> ListJsonFiles(const fs::path& dir,
                                                   std::vector<ContentError>& errors) {
    // The error_code form does not throw. A path that is missing, is not a folder or cannot be
    // examined gets the same message.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        errors.push_back({dir.generic_string(), "", "missing folder"});
        return std::nullopt;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Anything else by a content file's name (a pipe, a device, a broken
        // link) is taken too, so that reading it reports what is wrong.
        std::error_code typeError;
        if (it->path().extension() == ".json" && !it->is_directory(typeError)) {
            files.push_back(it->path());
        }
    }
    // An error while listing discards the names found so far; going on with a partial list would
    // report the unlisted abilities as missing.
    if (ec) {
        errors.push_back({dir.generic_string(), "", "cannot list the folder: " + ec.message()});
        return std::nullopt;
    }
    // Compares the names as plain strings, without regard to locale. The order carries through to
    // content.units, and it decides which of two clashing units CheckUnits treats as the later
    // one.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

// Gives nothing when the key is absent, null or not an object. Otherwise an effect is returned
// even if some of its fields failed; the errors in the shared list keep it from being used.
std::optional<EffectData> ReadEffect(ObjectReader& parent, std::string_view key) {
    const Json* value = parent.OptionalObject(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    ObjectReader reader(parent.Errors(), *value, parent.PathOf(key));
    // The && keeps this to one error per name: the style is looked up only once the name has
    // passed as an identifier.
    EffectData effect;
    if (reader.Identifier("particle", effect.particle, true) &&
        !engine::render::HasParticleStyle(effect.particle)) {
        // Drawing would quietly fall back to a plain spark.
        reader.Error("particle", "unknown particle effect " + Quoted(effect.particle));
    }
    reader.Identifier("sound", effect.sound, false);
    reader.Color("color", effect.color, false);
    reader.Bool("localEffect", effect.localEffect, false);
    reader.Float("effectDuration", effect.effectDuration, 0.0f, 60.0f, false);
    reader.Finish();
    return effect;
}

// The kind decides which other keys may appear. playAtStart belongs to both kinds, so it is read
// before the branches; the flight animation and the look are read for a Projectile only and
// refused for the rest.
std::optional<CatalystData> ReadCatalyst(ObjectReader& entity) {
    const Json* value = entity.OptionalObject("catalyst");
    if (value == nullptr) {
        return std::nullopt;
    }
    ObjectReader reader(entity.Errors(), *value, entity.PathOf("catalyst"));
    CatalystData catalyst;
    const bool kindRead = reader.Enum("kind", catalyst.kind, true);
    reader.Bool("playAtStart", catalyst.playAtStart, false);
    // Without a kind, the projectile keys would neither be read nor refused, and Finish would call
    // them unknown although they may be right.
    if (!kindRead) {
        reader.SkipRest();
    } else if (catalyst.kind == CatalystKind::Projectile) {
        // This is the catalyst's own animationType, for the flight of the projectile. The entity
        // has a key of the same name for the unit, and the two are checked separately.
        if (reader.Enum("animationType", catalyst.animationType, true) &&
            !IsMovingAnimation(catalyst.animationType)) {
            reader.Error("animationType", "a projectile flies with Move, Leap or Teleport, got " +
                                              std::string(EnumName(catalyst.animationType)));
        }
        // The nested object has its own reader and its own Finish, so a misspelt key in it is
        // reported with the full path, such as "entity.catalyst.projectile.colour".
        if (const Json* look = reader.RequiredObject("projectile")) {
            ObjectReader lookReader(reader.Errors(), *look, reader.PathOf("projectile"));
            if (lookReader.Identifier("shape", catalyst.projectile.shape, true) &&
                !IsProjectileShape(catalyst.projectile.shape)) {
                // Drawing would quietly fall back to a ball.
                lookReader.Error("shape",
                                 "unknown projectile shape " + Quoted(catalyst.projectile.shape) +
                                     " (expected one of " + JoinNames(kProjectileShapes) + ")");
            }
            lookReader.Color("color", catalyst.projectile.color, false);
            lookReader.Float("scale", catalyst.projectile.scale, 0.01f, 10.0f, false);
            lookReader.Finish();
        }
    } else {
        reader.Refuse({"animationType", "projectile"}, "only a Projectile catalyst has this field");
    }
    reader.Finish();
    return catalyst;
}

// endEffects is valid for any kind, so it is read before the kind is looked at. The area keys are
// read for Area only and refused for the other kinds.
std::optional<ModifierData> ReadModifier(ObjectReader& entity) {
    const Json* value = entity.OptionalObject("modifier");
    if (value == nullptr) {
        return std::nullopt;
    }
    ObjectReader reader(entity.Errors(), *value, entity.PathOf("modifier"));
    ModifierData modifier;
    const bool kindRead = reader.Enum("kind", modifier.kind, true);
    modifier.endEffects = ReadEffect(reader, "endEffects");
    if (!kindRead) {
        reader.SkipRest();
    } else if (modifier.kind == ModifierKind::Area) {
        // Emptiness is judged only after the pattern has been read; a pattern that failed to parse
        // has its own error already.
        if (reader.ReadPattern("areaOfEffect", modifier.areaOfEffect, true) &&
            modifier.areaOfEffect.Count() == 0) {
            reader.Error("areaOfEffect", "marks no square");
        }
        reader.Bool("occludeArea", modifier.occludeArea, false);
        reader.Bool("ignoreTarget", modifier.ignoreTarget, false);
    } else {
        reader.Refuse({"areaOfEffect", "occludeArea", "ignoreTarget"},
                      "only an Area modifier has this field");
    }
    reader.Finish();
    return modifier;
}

// The fields that only a Damage effect reads, shared by the branches that refuse them. A damage
// field missing from this list would still be rejected for the other kinds, but as "unknown field"
// instead of with the reason.
constexpr std::array<std::string_view, 5> kDamageFields = {"baseDamage", "dotDamage", "critChance",
                                                           "heal", "leech"};

// Unlike the catalyst and the modifier, a status effect is required in an entity. On failure the
// defaults come back and the recorded error stands for the rest. The kind selects the fields to
// read; those of other kinds are refused by name.
StatusEffectData ReadStatusEffect(ObjectReader& entity) {
    StatusEffectData status;
    const Json* value = entity.RequiredObject("statusEffect");
    if (value == nullptr) {
        return status;
    }
    ObjectReader reader(entity.Errors(), *value, entity.PathOf("statusEffect"));
    if (!reader.Enum("kind", status.kind, true)) {
        reader.SkipRest();
        return status;
    }
    // The count so far, so that the Damage branch can tell whether its own fields added an error.
    const int before = reader.Errors().Count();
    const std::string notUsed = "not used by a " + std::string(EnumName(status.kind)) + " effect";
    switch (status.kind) {
        case StatusKind::Damage:
            reader.Int("duration", status.duration, 0, 99, false);
            reader.Int("baseDamage", status.baseDamage, 0, 99, true);
            reader.Int("dotDamage", status.dotDamage, 0, 99, false);
            reader.Int("critChance", status.critChance, 0, 100, false);
            reader.Bool("heal", status.heal, false);
            reader.Bool("leech", status.leech, false);
            status.lingeringEffect = ReadEffect(reader, "lingeringEffect");
            reader.Refuse({"power", "dotPower"}, notUsed);
            // The rules below compare fields with one another. If baseDamage had failed to read,
            // it would still hold its default, and a misleading second error could follow. The
            // break leaves only the switch, so Finish still runs.
            if (reader.Errors().Count() != before) {
                break;
            }
            // Duration and dotDamage must be above 0 together or both 0. With baseDamage 2, a
            // duration of 3 needs dotDamage, and dotDamage 1 needs a duration; baseDamage 0,
            // dotDamage 1 and duration 3 pass.
            if (status.baseDamage == 0 && status.dotDamage == 0) {
                reader.Error("baseDamage", "deals nothing: baseDamage and dotDamage are both 0");
            } else if (status.duration > 0 && status.dotDamage == 0) {
                reader.Error("dotDamage", "must be above 0 when the effect lasts (duration " +
                                              std::to_string(status.duration) + ")");
            } else if (status.duration == 0 && status.dotDamage > 0) {
                reader.Error("duration", "must be at least 1 for damage over time");
            }
            if (status.heal && status.leech) {
                reader.Error("leech", "cannot be set together with heal");
            }
            break;
        case StatusKind::Weaken:
        case StatusKind::Empower:
            reader.Int("duration", status.duration, 1, 99, true);
            reader.Int("power", status.power, 1, 99, true);
            // Set after power has been read, so that it copies the file's value. With power 3,
            // dotPower is 3 as well unless an Empower effect gives its own, 0 included; a Weaken
            // effect refuses the key and keeps the copy.
            status.dotPower = status.power;
            if (status.kind == StatusKind::Empower) {
                reader.Int("dotPower", status.dotPower, 0, 99, false);
            } else {
                reader.Refuse({"dotPower"}, notUsed);
            }
            status.lingeringEffect = ReadEffect(reader, "lingeringEffect");
            reader.Refuse(kDamageFields, notUsed);
            break;
        case StatusKind::Stun:
        case StatusKind::Silence:
        case StatusKind::Root:
        case StatusKind::Shield:
        case StatusKind::Reflect:
        case StatusKind::Haste:
            // These kinds carry no strength, so the duration is the one number they take. It is
            // required and at least 1.
            reader.Int("duration", status.duration, 1, 99, true);
            status.lingeringEffect = ReadEffect(reader, "lingeringEffect");
            reader.Refuse(kDamageFields, notUsed);
            reader.Refuse({"power", "dotPower"}, notUsed);
            break;
        case StatusKind::Move:
            // Plain movement leaves no record on the unit, so nothing lasts.
            reader.Refuse({"duration", "lingeringEffect", "power", "dotPower"}, notUsed);
            reader.Refuse(kDamageFields, notUsed);
            break;
    }
    reader.Finish();
    return status;
}

// Reads the parts one by one and leaves the rules between them to CheckAbilityRules. The
// sub-readers are handed this reader, so their paths start with "entity".
AbilityEntityData ReadEntity(ObjectReader& top) {
    AbilityEntityData entity;
    const Json* value = top.RequiredObject("entity");
    if (value == nullptr) {
        return entity;
    }
    ObjectReader reader(top.Errors(), *value, "entity");
    // None is not refused here because it depends on the rest: CheckAbilityRules objects to it on
    // a planned ability and leaves it alone on a triggered one.
    reader.Enum("animationType", entity.animationType, true);
    reader.Enum("procType", entity.procType, false);
    reader.Int("procChance", entity.procChance, 0, 100, false);
    reader.String("description", entity.description, false);
    entity.startEffects = ReadEffect(reader, "startEffects");
    entity.catalyst = ReadCatalyst(reader);
    entity.modifier = ReadModifier(reader);
    entity.statusEffect = ReadStatusEffect(reader);
    reader.Finish();
    return entity;
}

// Rules between fields; run only on an ability whose fields all read cleanly.
void CheckAbilityRules(const AbilityData& ability, Problems& problems) {
    // Adds a problem for each broken rule instead of stopping at the first. It may look at the
    // fields freely, because LoadAbility calls it only when reading added no problem; otherwise
    // defaults would be judged as if the file had set them.
    const AbilityEntityData& entity = ability.entity;
    const std::string actionName(EnumName(ability.actionType));
    const std::string animationName(EnumName(entity.animationType));

    if (ability.actionType == ActionType::None) {
        problems.Add("actionType", "must be Move, Attack, Assist, LightMove or CrowdControl");
    }
    // A Move that marks only its centre square counts 1, loses it below and is refused with 0.
    // Another action type with the same pattern keeps its 1 and passes, so an ability may be aimed
    // at the unit's own square.
    int reach = ability.targetableArea.Count();
    if (ability.actionType == ActionType::Move &&
        ability.targetableArea.At(Pattern::kCenterRow, Pattern::kCenterColumn)) {
        --reach;  // a Move never aims at its own square
    }
    if (reach == 0) {
        problems.Add("targetableArea", "marks no square the ability can be aimed at");
    }

    // Catalyst and modifier come as a pair or not at all; with one of them missing, just one of
    // these two problems is added.
    if (entity.catalyst && !entity.modifier) {
        problems.Add("entity.modifier", "missing: a catalyst needs a modifier to find its targets");
    }
    if (entity.modifier && !entity.catalyst) {
        problems.Add("entity.catalyst", "missing: a modifier needs a catalyst to deliver it");
    }

    // A triggered ability fires without being planned, so the animation rules in the other branch
    // do not apply to it. It needs to know what sets it off, and a catalyst that delivers at once.
    if (entity.IsProc()) {
        if (entity.procType == ProcType::None) {
            problems.Add("entity.procType", "a triggered ability (procChance above 0) needs one");
        }
        if (!entity.catalyst || entity.catalyst->kind != CatalystKind::Instant) {
            problems.Add("entity.catalyst",
                         "a triggered ability fires at once, so it needs an Instant catalyst");
        }
    } else {
        if (entity.procType != ProcType::None) {
            problems.Add("entity.procType", "is set, but procChance is 0 so it never triggers");
        }
        // None has to be tested on its own: it is not a moving animation, so an Attack with None
        // would pass the two tests after it.
        if (entity.animationType == AnimationType::None) {
            problems.Add("entity.animationType", "None plays no action, so the ability never acts");
        } else if (IsMovement(ability.actionType) && !IsMovingAnimation(entity.animationType)) {
            problems.Add(
                "entity.animationType",
                "a " + actionName + " ability needs Move, Leap or Teleport, got " + animationName);
        } else if (!IsMovement(ability.actionType) && IsMovingAnimation(entity.animationType)) {
            problems.Add("entity.animationType",
                         animationName + " moves the unit; an " + actionName +
                             " ability needs Cast, Attack, Shoot or QuickCast");
        }
        // Only the two movement types may go without a catalyst, and then, by the pair rule above,
        // without a modifier as well.
        if (!IsMovement(ability.actionType) && !entity.catalyst) {
            problems.Add("entity.catalyst",
                         "missing: an " + actionName + " ability needs one to reach its targets");
        }
        // The shot sequence raises no landing event before the release.
        if (entity.animationType == AnimationType::Shoot && entity.catalyst &&
            !entity.catalyst->playAtStart) {
            problems.Add("entity.catalyst.playAtStart", "must be true for a Shoot ability");
        }
    }

    const StatusEffectData& status = entity.statusEffect;
    // Haste cuts short only what crowd control left on a unit. A lock carried
    // by any other action outlasts a haste that has readied the unit's
    // abilities, and whatever the unit then plans never plays.
    const bool lock = status.kind == StatusKind::Stun || status.kind == StatusKind::Silence ||
                      status.kind == StatusKind::Root;
    if (lock && ability.actionType != ActionType::CrowdControl) {
        problems.Add("entity.statusEffect.kind",
                     "a " + std::string(EnumName(status.kind)) +
                         " effect belongs on a CrowdControl ability, which Haste cuts short, "
                         "not on " +
                         actionName);
    }
    // A single-target hit of a move only marks the cell it lands on.
    if (ability.actionType == ActionType::LightMove && entity.modifier &&
        entity.modifier->kind == ModifierKind::Single) {
        problems.Add("entity.modifier.kind",
                     "a LightMove reaches nobody with a Single modifier; use Area or Pierce");
    }
    // The rule runs one way only: a Move or LightMove ability may carry another kind of effect,
    // such as Damage.
    if (status.kind == StatusKind::Move && !IsMovement(ability.actionType)) {
        problems.Add("entity.statusEffect.kind",
                     "a Move effect belongs on a Move or LightMove ability, not " + actionName);
    }
    // For a Damage effect, heal and Assist must go together. An Attack with heal breaks the first
    // rule, an Assist without it the second.
    if (status.kind == StatusKind::Damage) {
        if (status.heal && ability.actionType != ActionType::Assist) {
            problems.Add("entity.statusEffect.heal", "only an Assist ability can heal");
        }
        if (!status.heal && ability.actionType == ActionType::Assist) {
            problems.Add("entity.statusEffect.heal",
                         "must be true: an Assist reaches allies, so its damage effect heals");
        }
    }
}

// A unit as read, kept even when its file failed, because the checks across units still need the
// name, the model and the file of the others.
struct LoadedUnit {
    UnitData data;
    std::string file;
    // True when reading this one file added no error. Problems found later, such as a reference to
    // an unknown ability, do not change it.
    bool clean = false;
    // The name passed its checks and may be compared, even if other fields failed.
    bool nameRead = false;
};

// Returns a unit in any case. If the file cannot be read or parsed, both flags stay false, and
// CheckUnits neither compares its name nor judges its tier.
LoadedUnit LoadUnit(const fs::path& path, std::vector<ContentError>& errors) {
    LoadedUnit unit;
    unit.file = path.generic_string();
    Problems problems(unit.file, errors);
    const std::optional<Json> json = ReadJsonFile(path, problems);
    if (!json) {
        return unit;
    }
    ObjectReader top(problems, *json, "");
    UnitData& data = unit.data;
    unit.nameRead = top.Title("name", data.name, true);
    if (top.Enum("tier", data.tier, true) && data.tier == UnitTier::None) {
        top.Error("tier", "must be King, Knight or Pawn");
    }
    top.Int("baseHealth", data.baseHealth, 1, 999, true);
    top.String("description", data.description, false);

    // Uses Find directly because the list may mix strings and nulls, which the typed readers do
    // not cover. The size is checked before the loop, so a huge list gives one error instead of
    // one per entry.
    if (const Json* list = top.Find("abilities", true)) {
        if (!list->is_array()) {
            top.Error("abilities", "expected array, got " + engine::JsonTypeName(*list));
        } else if (list->size() > kMaxAbilityEntries) {
            top.Error("abilities", "expected at most " + std::to_string(kMaxAbilityEntries) +
                                       " entries, got " + std::to_string(list->size()));
        } else {
            // Counts only entries that name an ability: ["step", null, "slash"] has three entries
            // but uses 2, which is enough.
            int used = 0;
            // An unusable entry is not counted in used, so the total would be too low. Once one is
            // found, the check on the number of abilities is skipped.
            bool entriesRead = true;
            for (std::size_t i = 0; i < list->size(); ++i) {
                const Json& entry = (*list)[i];
                const std::string field = IndexPath("abilities", i);
                if (entry.is_null() || (entry.is_string() && entry.get<std::string>().empty())) {
                    // Kept as an empty id rather than dropped, so the entries after it do not move
                    // up. CheckUnitReferences steps over it.
                    data.abilities.emplace_back();  // an empty panel entry
                } else if (!entry.is_string()) {
                    problems.Add(field, "expected an ability id or null, got " +
                                            engine::JsonTypeName(entry));
                    entriesRead = false;
                } else if (!IsIdentifier(entry.get<std::string>())) {
                    problems.Add(field, "must use only a-z, 0-9 and _, got " +
                                            Quoted(entry.get<std::string>()));
                    entriesRead = false;
                } else {
                    data.abilities.push_back(entry.get<std::string>());
                    ++used;
                }
            }
            // The collection screen has buttons for one to three abilities beside the move.
            if (entriesRead && (used < 2 || used > 4)) {
                top.Error("abilities",
                          "expected 2 to 4 abilities (a move and one to three more), got " +
                              std::to_string(used));
            }
        }
    }

    top.Scale("tier1Scale", data.tier1Scale, false);
    top.Scale("tier2Scale", data.tier2Scale, false);
    top.Scale("tier3Scale", data.tier3Scale, false);

    if (const Json* body = top.RequiredObject("body")) {
        ObjectReader reader(problems, *body, "body");
        reader.Identifier("model", data.body.model, true);
        if (reader.Identifier("shape", data.body.shape, true) && !IsBodyShape(data.body.shape)) {
            reader.Error("shape", "unknown body shape " + Quoted(data.body.shape) +
                                      " (expected one of " + JoinNames(kBodyShapes) + ")");
        }
        reader.Color("accentColor", data.body.accentColor, false);
        // Read into a local first, so the field is set only when the file gives this colour and
        // otherwise keeps its default.
        if (engine::Color safe; reader.Color("colorBlindAccentColor", safe, false)) {
            data.body.colorBlindAccentColor = safe;
        }
        if (reader.Identifier("prop", data.body.prop, false) && !IsBodyProp(data.body.prop)) {
            reader.Error("prop", "unknown prop " + Quoted(data.body.prop) + " (expected one of " +
                                     JoinNames(kBodyProps) + ")");
        }
        reader.Finish();
    }
    top.Finish();
    // Taken after Finish, so that unknown fields count against the unit too.
    unit.clean = problems.Count() == 0;
    return unit;
}

// Abilities whose files exist but failed; references to them are not
// reported again, the file's own errors say what is wrong.
using IdSet = std::set<std::string, std::less<>>;

// Ends in one of two ways: the ability is stored in content, or its id is put into broken. Later
// checks rely on this to tell an ability that failed from one that does not exist.
void LoadAbility(const fs::path& path, Content& content, IdSet& broken,
                 std::vector<ContentError>& errors) {
    Problems problems(path.generic_string(), errors);
    // The id is the file name without its extension: abilities/heal.json becomes "heal". A bad
    // name does not stop the reading, so the problems inside the file are reported in the same
    // run.
    const std::string id = path.stem().string();
    if (!IsIdentifier(id)) {
        problems.Add("", "the file name is the ability's id and must use only a-z, 0-9 and _");
    }
    const std::optional<Json> json = ReadJsonFile(path, problems);
    if (json) {
        ObjectReader top(problems, *json, "");
        AbilityData ability;
        ability.id = id;
        top.Title("name", ability.name, true);
        top.Identifier("icon", ability.icon, true);
        top.Enum("actionType", ability.actionType, true);
        // INT_MIN has no absolute value.
        top.Int("baseCoolDown", ability.baseCoolDown, INT_MIN + 1, INT_MAX, true);
        top.Bool("occludeArea", ability.occludeArea, false);
        top.Bool("targetOnly", ability.targetOnly, false);
        top.ReadPattern("targetableArea", ability.targetableArea, true);
        ability.entity = ReadEntity(top);
        top.Finish();
        // The count is tested twice on purpose: first to run the rules only on fields that were
        // read properly, then to see whether the rules themselves added anything.
        if (problems.Count() == 0) {
            CheckAbilityRules(ability, problems);
        }
        if (problems.Count() == 0) {
            content.abilities.emplace(id, std::move(ability));
            return;
        }
    }
    // Reached when the file could not be read or parsed and also when its fields or rules failed.
    broken.insert(id);
}

// Must run after all abilities have been loaded, as an id is looked up in content and in broken.
// Each entry gets at most one problem.
void CheckUnitReferences(const LoadedUnit& unit, const Content& content, const IdSet& broken,
                         std::vector<ContentError>& errors) {
    Problems problems(unit.file, errors);
    // True until the first entry that names an ability has been passed. In [null, "step", "slash"]
    // the null leaves it true, "step" has to be a Move, and "slash" is free.
    bool first = true;
    for (std::size_t i = 0; i < unit.data.abilities.size(); ++i) {
        const std::string& id = unit.data.abilities[i];
        if (id.empty() || broken.count(id) != 0) {
            // An empty entry keeps the flag, while a broken id clears it: that ability held the
            // first place, so the next one must not be asked to be a Move in its stead.
            first = first && id.empty();
            continue;
        }
        const std::string field = IndexPath("abilities", i);
        const AbilityData* ability = content.FindAbility(id);
        if (ability == nullptr) {
            problems.Add(field, "no ability " + Quoted(id) + " (abilities/" +
                                    engine::ShortText(id, kMaxNameLength) + ".json)");
        } else if (ability->entity.IsProc()) {
            problems.Add(field, Quoted(id) + " is a triggered ability; only skills hand those out");
        } else if (first && ability->actionType != ActionType::Move) {
            // The panel shows no button or text for entry 0: it is the move.
            problems.Add(field, "the first ability must be a Move ability, got " +
                                    std::string(EnumName(ability->actionType)));
        }
        first = false;
    }
}

// Fills the proc skill arrays and checks that each id names a triggered ability whose procType
// suits its array. Like the unit references, this needs the abilities to be loaded already.
void LoadProcSkills(const fs::path& path, Content& content, const IdSet& broken,
                    std::vector<ContentError>& errors) {
    Problems problems(path.generic_string(), errors);
    const std::optional<Json> json = ReadJsonFile(path, problems);
    if (!json) {
        return;
    }
    // What fires each array, in kArrayNames order.
    constexpr ProcType kTriggers[6] = {ProcType::Attack, ProcType::Attack, ProcType::Attack,
                                       ProcType::Assist, ProcType::Attack, ProcType::Move};
    ObjectReader top(problems, *json, "");
    // The index a picks the name, the trigger and the destination array, so all three must keep
    // the same order. A new name also needs a trigger, or kTriggers would be read past its end.
    for (std::size_t a = 0; a < ProcSkillsData::kArrayNames.size(); ++a) {
        const std::string_view name = ProcSkillsData::kArrayNames[a];
        const Json* list = top.Find(name, true);
        if (list == nullptr) {
            continue;
        }
        // The message spells out the 5, so it has to change along with kRanks.
        if (!list->is_array() || list->size() != ProcSkillsData::kRanks) {
            top.Error(name, "expected an array of 5 ability ids (one per rank), got " +
                                (list->is_array() ? "an array of " + std::to_string(list->size())
                                                  : engine::JsonTypeName(*list)));
            continue;
        }
        for (std::size_t rank = 0; rank < ProcSkillsData::kRanks; ++rank) {
            const Json& entry = (*list)[rank];
            const std::string field = IndexPath(name, rank);
            // Unlike a unit's ability list, null is not accepted here: each rank needs an ability.
            if (!entry.is_string()) {
                problems.Add(field, "expected string, got " + engine::JsonTypeName(entry));
                continue;
            }
            const std::string id = entry.get<std::string>();
            // Stored before the id is checked. That does no harm to the result, because a bad or
            // broken id means an error is on the list and LoadContent then returns nothing.
            content.procSkills.Array(a)[rank] = id;
            if (broken.count(id) != 0) {
                continue;
            }
            const AbilityData* ability = content.FindAbility(id);
            if (ability == nullptr) {
                problems.Add(field, "no ability " + Quoted(id) + " (abilities/" +
                                        engine::ShortText(id, kMaxNameLength) + ".json)");
            } else if (!ability->entity.IsProc()) {
                problems.Add(field, Quoted(id) + " has procChance 0, so it would never trigger");
            } else if (ability->entity.procType != kTriggers[a]) {
                problems.Add(field, Quoted(id) + " has procType " +
                                        std::string(EnumName(ability->entity.procType)) + "; " +
                                        std::string(name) + " needs " +
                                        std::string(EnumName(kTriggers[a])));
            }
        }
    }
    top.Finish();
}

struct NamedUnit {
    // Compared exactly with the unit's name field, including case and inner spaces.
    std::string_view name;
    UnitTier tier;
};

// The units that the armies, the starter grant and the tutorial ask for by name.
constexpr NamedUnit kNamedUnits[] = {{"Archer", UnitTier::Pawn},      {"Warlord", UnitTier::Pawn},
                                     {"Bomber", UnitTier::Knight},    {"Priest", UnitTier::Knight},
                                     {"Mage", UnitTier::King},        {"Barbarian", UnitTier::King},
                                     {"Deer Devil", UnitTier::Knight}};

// Checks what a single file cannot show: names and models used twice, and the units the game asks
// for by name. Each unit is compared with those before it, so a clash is reported on the later
// file. If three units share a name, the second and the third each report the first.
void CheckUnits(const std::vector<LoadedUnit>& units, const fs::path& unitsDir,
                std::vector<ContentError>& errors) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A name that failed to read still holds its default, so two such units would look like
        // duplicates of each other.
        if (!units[i].nameRead) {
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (units[j].nameRead && units[j].data.name == units[i].data.name) {
                errors.push_back(
                    {units[i].file, "name",
                     Quoted(units[i].data.name) + " is already the name in " + units[j].file});
                break;
            }
        }
        const std::string& model = units[i].data.body.model;
        // The test for empty keeps units whose model could not be read from clashing over a blank.
        for (std::size_t j = 0; j < i && !model.empty(); ++j) {
            if (units[j].data.body.model == model) {
                errors.push_back({units[i].file, "body.model",
                                  Quoted(model) + " is already the model of " + units[j].file});
                break;
            }
        }
    }
    for (const NamedUnit& named : kNamedUnits) {
        const auto it = std::find_if(units.begin(), units.end(), [&](const LoadedUnit& unit) {
            return unit.nameRead && unit.data.name == named.name;
        });
        const std::string tierName(EnumName(named.tier));
        // There is no file to point at, so the error goes to the folder. A unit whose name could
        // not be read counts as not found as well.
        if (it == units.end()) {
            errors.push_back(
                {unitsDir.generic_string(), "",
                 "no unit named " + Quoted(named.name) + "; the game needs it as a " + tierName});
        } else if (it->clean && it->data.tier != named.tier) {
            // Only a unit without errors of its own gets here, since a tier that failed to read
            // has been reported already.
            errors.push_back({it->file, "tier",
                              Quoted(named.name) + " must be a " + tierName + ", got " +
                                  std::string(EnumName(it->data.tier))});
        }
    }
}

// The folder counts as an assets folder if it holds "units". An empty path is ruled out first,
// because joining it would give a relative "units" in the current directory. Errors while looking
// count as no.
bool HasUnitsFolder(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_directory(dir / "units", ec);
}

}  // namespace

// The order is fixed by what depends on what: abilities, then units and their references, then
// proc skills. A missing subfolder is reported by ListJsonFiles and the rest is still read.
std::optional<Content> LoadContent(const std::filesystem::path& assetsDir,
                                   std::vector<ContentError>& errors) {
    // The caller's list may already hold entries, so success is judged by growth rather than by an
    // empty list.
    const std::size_t errorsBefore = errors.size();
    std::error_code ec;
    // Stops here because each later step would only report its own part of the same missing
    // folder.
    if (!fs::is_directory(assetsDir, ec)) {
        errors.push_back({assetsDir.generic_string(), "", "missing folder"});
        return std::nullopt;
    }

    Content content;
    IdSet broken;
    const fs::path abilitiesDir = assetsDir / "abilities";
    if (const auto files = ListJsonFiles(abilitiesDir, errors)) {
        for (const fs::path& file : *files) {
            LoadAbility(file, content, broken, errors);
        }
    }

    const fs::path unitsDir = assetsDir / "units";
    std::vector<LoadedUnit> units;
    if (const auto files = ListJsonFiles(unitsDir, errors)) {
        for (const fs::path& file : *files) {
            // The units are collected in full before any check, as CheckUnits compares them with
            // one another.
            units.push_back(LoadUnit(file, errors));
        }
        for (const LoadedUnit& unit : units) {
            CheckUnitReferences(unit, content, broken, errors);
        }
        CheckUnits(units, unitsDir, errors);
    }

    LoadProcSkills(assetsDir / "procskills.json", content, broken, errors);

    if (errors.size() != errorsBefore) {
        return std::nullopt;
    }
    // Moved only after the last check, since this empties the loaded units. The order stays that
    // of the file names.
    for (LoadedUnit& unit : units) {
        content.units.push_back(std::move(unit.data));
    }
    return content;
}

// Tries three places in order: the folder given by the environment, an "assets" folder beside or
// above the executable, and a path fixed at build time, if there is one. The first with a units
// folder wins. Failure gives an empty path, with the reason in error unless that is null.
std::filesystem::path FindAssetsDir(const char* envAssets,
                                    const std::filesystem::path& executableDir,
                                    std::string* error) {
    const auto fail = [&](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return fs::path();
    };
    // An explicit choice that is wrong is reported, not quietly replaced.
    if (envAssets != nullptr && *envAssets != '\0') {
        const fs::path dir(envAssets);
        if (HasUnitsFolder(dir)) {
            return dir;
        }
        return fail("TARNHOLLOW_ASSETS=" + dir.string() + " has no units folder");
    }
    // An empty folder means that the executable's place is unknown, and the search upwards is
    // skipped.
    if (!executableDir.empty()) {
        std::error_code ec;
        // Resolves links and ".." so that each parent_path below is a real step up. If that fails,
        // the path is used as given.
        fs::path dir = fs::weakly_canonical(executableDir, ec);
        if (ec) {
            dir = executableDir;
        }
        // From /opt/game/bin this tries /opt/game/bin/assets, /opt/game/assets, /opt/assets and
        // /assets. It ends because the parent of the root is the root itself, and that of a single
        // relative name is empty.
        for (;;) {
            if (HasUnitsFolder(dir / "assets")) {
                return dir / "assets";
            }
            const fs::path parent = dir.parent_path();
            if (parent.empty() || parent == dir) {
                break;
            }
            dir = parent;
        }
    }
#ifdef TARNHOLLOW_SOURCE_ASSETS_DIR
    if (const fs::path dir(TARNHOLLOW_SOURCE_ASSETS_DIR); HasUnitsFolder(dir)) {
        return dir;
    }
#endif
    return fail("no assets folder with units at or above " + executableDir.string() +
                "; set TARNHOLLOW_ASSETS");
}

std::filesystem::path FindAssetsDir(std::string* error) {
    std::error_code ec;
    // On Linux this link points to the running program. If it cannot be read, an empty folder is
    // passed on, and the environment variable and the path fixed at build time are still tried.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return FindAssetsDir(std::getenv("TARNHOLLOW_ASSETS"),
                         ec ? fs::path() : executable.parent_path(), error);
}

}  // namespace game
