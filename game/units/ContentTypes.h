#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vec3.h"

namespace game {

// Numeric values travel in match messages and saves, so they never change.
enum class UnitTeam : std::uint8_t { Yellow = 0, Purple = 1, None = 2 };
enum class UnitTier : std::uint8_t { King = 0, Knight = 1, Pawn = 2, None = 3 };
enum class ActionType : std::uint8_t {
    Move = 0,
    Attack = 1,
    Assist = 2,
    LightMove = 3,
    CrowdControl = 4,
    None = 5
};
enum class ProcType : std::uint8_t { None = 0, Attack = 1, Assist = 2, Move = 3 };
enum class StatusType : std::uint8_t {
    Damage = 0,
    Weaken = 1,
    Stun = 2,
    Silence = 3,
    Root = 4,
    Shield = 5,
    Empower = 6,
    Reflect = 7,
    Haste = 8,
    Blocked = 9,
    None = 10
};
enum class AnimationType : std::uint8_t {
    Move = 0,
    Leap = 1,
    Teleport = 2,
    Cast = 3,
    Attack = 4,
    Shoot = 5,
    QuickCast = 6,
    None = 7
};

// The ten status effect components. Move is the effect of plain movement; its
// StatusType is None, which is what lets it trigger move procs.
enum class StatusKind : std::uint8_t {
    Damage,
    Weaken,
    Stun,
    Silence,
    Root,
    Shield,
    Empower,
    Reflect,
    Haste,
    Move
};
enum class CatalystKind : std::uint8_t { Instant, Projectile };
enum class ModifierKind : std::uint8_t { Single, Area, Pierce };

constexpr StatusType StatusTypeOf(StatusKind kind) {
    return kind == StatusKind::Move ? StatusType::None
                                    : static_cast<StatusType>(static_cast<int>(kind));
}

// Names as content files spell them, indexed by the enum's value.
template <typename E>
struct EnumNames;

template <>
struct EnumNames<UnitTeam> {
    static constexpr std::string_view kWhat = "team";
    static constexpr std::array<std::string_view, 3> kNames{"Yellow", "Purple", "None"};
};
template <>
struct EnumNames<UnitTier> {
    static constexpr std::string_view kWhat = "tier";
    static constexpr std::array<std::string_view, 4> kNames{"King", "Knight", "Pawn", "None"};
};
template <>
struct EnumNames<ActionType> {
    static constexpr std::string_view kWhat = "action type";
    static constexpr std::array<std::string_view, 6> kNames{"Move",      "Attack",       "Assist",
                                                            "LightMove", "CrowdControl", "None"};
};
template <>
struct EnumNames<ProcType> {
    static constexpr std::string_view kWhat = "proc type";
    static constexpr std::array<std::string_view, 4> kNames{"None", "Attack", "Assist", "Move"};
};
template <>
struct EnumNames<StatusType> {
    static constexpr std::string_view kWhat = "status type";
    static constexpr std::array<std::string_view, 11> kNames{
        "Damage",  "Weaken",  "Stun",  "Silence", "Root", "Shield",
        "Empower", "Reflect", "Haste", "Blocked", "None"};
};
template <>
struct EnumNames<AnimationType> {
    static constexpr std::string_view kWhat = "animation type";
    static constexpr std::array<std::string_view, 8> kNames{"Move",   "Leap",  "Teleport",  "Cast",
                                                            "Attack", "Shoot", "QuickCast", "None"};
};
template <>
struct EnumNames<StatusKind> {
    static constexpr std::string_view kWhat = "status effect kind";
    static constexpr std::array<std::string_view, 10> kNames{
        "Damage", "Weaken",  "Stun",    "Silence", "Root",
        "Shield", "Empower", "Reflect", "Haste",   "Move"};
};
template <>
struct EnumNames<CatalystKind> {
    static constexpr std::string_view kWhat = "catalyst kind";
    static constexpr std::array<std::string_view, 2> kNames{"Instant", "Projectile"};
};
template <>
struct EnumNames<ModifierKind> {
    static constexpr std::string_view kWhat = "modifier kind";
    static constexpr std::array<std::string_view, 3> kNames{"Single", "Area", "Pierce"};
};

// Empty for a value outside the enumeration.
template <typename E>
constexpr std::string_view EnumName(E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < EnumNames<E>::kNames.size() ? EnumNames<E>::kNames[index] : std::string_view{};
}

// Exact, case-sensitive match.
template <typename E>
constexpr std::optional<E> EnumFromName(std::string_view name) {
    for (std::size_t i = 0; i < EnumNames<E>::kNames.size(); ++i) {
        if (EnumNames<E>::kNames[i] == name) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// A reach or an area: 15 rows by 9 columns around the centre square, where
// the unit (or the target cell) stands. Row 0 lies towards Purple's back row.
struct Pattern {
    static constexpr int kRows = 15;
    static constexpr int kColumns = 9;
    static constexpr int kCenterRow = kRows / 2;
    static constexpr int kCenterColumn = kColumns / 2;

    std::array<std::array<bool, kColumns>, kRows> squares{};

    // False outside the pattern.
    bool At(int row, int col) const {
        return row >= 0 && row < kRows && col >= 0 && col < kColumns && squares[row][col];
    }
    void Set(int row, int col, bool marked = true) { squares.at(row).at(col) = marked; }
    int Count() const {
        int count = 0;
        for (const auto& row : squares) {
            for (bool marked : row) {
                count += marked ? 1 : 0;
            }
        }
        return count;
    }

    // Rows of 'x' (marked) and '.' (empty). On failure `badRow` is the row at
    // fault, or -1 when the row count is wrong, and `error` says why.
    static std::optional<Pattern> Parse(const std::vector<std::string>& rows, int& badRow,
                                        std::string& error) {
        badRow = -1;
        if (rows.size() != static_cast<std::size_t>(kRows)) {
            error =
                "expected " + std::to_string(kRows) + " rows, got " + std::to_string(rows.size());
            return std::nullopt;
        }
        Pattern pattern;
        for (int i = 0; i < kRows; ++i) {
            const std::string& row = rows[static_cast<std::size_t>(i)];
            if (row.size() != static_cast<std::size_t>(kColumns)) {
                badRow = i;
                error = "expected " + std::to_string(kColumns) + " characters, got " +
                        std::to_string(row.size());
                return std::nullopt;
            }
            for (int j = 0; j < kColumns; ++j) {
                const char c = row[static_cast<std::size_t>(j)];
                if (c != 'x' && c != '.') {
                    badRow = i;
                    // A control character or a piece of a UTF-8 sequence
                    // would garble the error line, so those go by number.
                    const auto byte = static_cast<unsigned char>(c);
                    constexpr char kHex[] = "0123456789ABCDEF";
                    const std::string shown =
                        byte >= 0x20 && byte < 0x7F
                            ? "'" + std::string(1, c) + "'"
                            : std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0x0F];
                    error =
                        "character " + std::to_string(j) + " is " + shown + ", expected 'x' or '.'";
                    return std::nullopt;
                }
                pattern.squares[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                    c == 'x';
            }
        }
        return pattern;
    }

    friend bool operator==(const Pattern&, const Pattern&) = default;
};

// A particle effect with its sound, as an EffectsPlayer plays it. Whether it
// lingers is decided by the slot it fills (a status effect's lingering visual).
struct EffectData {
    std::string particle;
    std::string sound;  // empty: silent
    engine::Color color = engine::Color::White();
    bool localEffect = false;
    float effectDuration = 1.0f;  // seconds between stopping and returning to the pool
};

struct ProjectileLook {
    std::string shape;
    engine::Color color = engine::Color::White();
    float scale = 0.3f;
};

struct CatalystData {
    CatalystKind kind = CatalystKind::Instant;
    bool playAtStart = false;
    // Projectile only: the flight's sequence and what flies.
    AnimationType animationType = AnimationType::None;
    ProjectileLook projectile;
};

struct ModifierData {
    ModifierKind kind = ModifierKind::Single;
    // Area only.
    Pattern areaOfEffect;
    bool occludeArea = false;
    bool ignoreTarget = false;
    std::optional<EffectData> endEffects;
};

// One struct for the ten kinds; a kind reads only its own numbers.
struct StatusEffectData {
    StatusKind kind = StatusKind::Move;
    int duration = 0;  // turns
    std::optional<EffectData> lingeringEffect;
    // Damage.
    int baseDamage = 0;
    int dotDamage = 0;
    int critChance = 15;  // percent
    bool heal = false;
    bool leech = false;
    // Weaken and Empower; Empower recomputes dotPower when the match starts.
    int power = 0;
    int dotPower = 0;

    StatusType Type() const { return StatusTypeOf(kind); }
};

struct AbilityEntityData {
    AnimationType animationType = AnimationType::None;
    ProcType procType = ProcType::None;
    int procChance = 0;  // percent; above 0 marks a triggered ability
    std::string description;
    std::optional<EffectData> startEffects;
    std::optional<CatalystData> catalyst;  // none for pure moves
    std::optional<ModifierData> modifier;  // present exactly when there is a catalyst
    StatusEffectData statusEffect;

    bool IsProc() const { return procChance > 0; }
};

struct AbilityData {
    std::string id;  // the file's stem
    std::string name;
    std::string icon;
    ActionType actionType = ActionType::None;
    int baseCoolDown = 0;  // only its absolute value counts
    bool occludeArea = false;
    bool targetOnly = false;
    Pattern targetableArea;
    AbilityEntityData entity;

    // The loader refuses INT_MIN, so this cannot overflow.
    int CoolDown() const { return baseCoolDown < 0 ? -baseCoolDown : baseCoolDown; }
};

// Hints for drawing a unit's body; the team tint is applied on top.
struct BodyStyle {
    std::string model;  // model name, unique per unit
    std::string shape;  // body build, e.g. "slim", "stout", "robed"
    engine::Color accentColor = engine::Color::White();
    // The unit colour in the colour-blind palette; without it the unit keeps
    // accentColor there too.
    std::optional<engine::Color> colorBlindAccentColor;
    std::string prop;  // held item, may be empty
};

struct UnitData {
    std::string name;
    UnitTier tier = UnitTier::None;
    int baseHealth = 1;
    std::string description;
    std::vector<std::string> abilities;  // ability ids in panel order; "" is an empty entry
    engine::Vec3 tier1Scale{1.1f, 1.1f, 1.1f};
    engine::Vec3 tier2Scale{0.85f, 0.85f, 0.85f};
    engine::Vec3 tier3Scale{0.75f, 0.75f, 0.75f};
    BodyStyle body;
};

// Triggered abilities by skill, one per rank (index rank - 1).
struct ProcSkillsData {
    static constexpr std::size_t kRanks = 5;
    using Ranks = std::array<std::string, kRanks>;
    // In the order of the skill types BlastOnHit (3) to HasteOnMove (8).
    static constexpr std::array<std::string_view, 6> kArrayNames{
        "blastOnHit", "explodeOnHit", "poisonOnHit", "empowerOnAssist", "stunOnHit", "hasteOnMove"};

    Ranks blastOnHit;
    Ranks explodeOnHit;
    Ranks poisonOnHit;
    Ranks empowerOnAssist;
    Ranks stunOnHit;
    Ranks hasteOnMove;

    // index 0..5 in kArrayNames order.
    const Ranks& Array(std::size_t index) const { return ArrayOf(*this, index); }
    Ranks& Array(std::size_t index) { return ArrayOf(*this, index); }

  private:
    template <typename Self>
    static auto ArrayOf(Self& self, std::size_t index) -> decltype((self.blastOnHit)) {
        switch (index) {
            case 0:
                return self.blastOnHit;
            case 1:
                return self.explodeOnHit;
            case 2:
                return self.poisonOnHit;
            case 3:
                return self.empowerOnAssist;
            case 4:
                return self.stunOnHit;
            default:
                return self.hasteOnMove;
        }
    }
};

struct Content {
    std::vector<UnitData> units;  // in file-name order
    std::map<std::string, AbilityData, std::less<>> abilities;
    ProcSkillsData procSkills;

    const UnitData* FindUnit(std::string_view name) const {
        for (const UnitData& unit : units) {
            if (unit.name == name) {
                return &unit;
            }
        }
        return nullptr;
    }
    const AbilityData* FindAbility(std::string_view id) const {
        const auto it = abilities.find(id);
        return it == abilities.end() ? nullptr : &it->second;
    }
    // The unit's abilities without the empty entries, as its entity holds them.
    std::vector<const AbilityData*> AbilitiesOf(const UnitData& unit) const {
        std::vector<const AbilityData*> result;
        for (const std::string& id : unit.abilities) {
            if (const AbilityData* ability = id.empty() ? nullptr : FindAbility(id)) {
                result.push_back(ability);
            }
        }
        return result;
    }
};

}  // namespace game
