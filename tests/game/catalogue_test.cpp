// The shipped catalogue checked for design faults, read from the assets as
// they stand: enough units of each tier, every kind of thing used by several
// units and chosen by the computer, areas that land where their aim says,
// locks that a haste cuts short, and looks that tell the units apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "GameTestSupport.h"
#include "game/cpu/AI.h"
#include "game/units/ContentLoader.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/StatusEffects.h"
#include "tests/game/MatchHarness.h"

namespace {

using game::AbilityData;
using game::ActionType;
using game::Content;
using game::ModifierKind;
using game::Pattern;
using game::StatusKind;
using game::UnitData;
using game::UnitTeam;
using game::UnitTier;

Content Shipped() {
    std::string error;
    const auto dir = game::FindAssetsDir(&error);
    EXPECT_FALSE(dir.empty()) << error;
    std::vector<game::ContentError> errors;
    std::optional<Content> content = game::LoadContent(dir, errors);
    EXPECT_TRUE(content.has_value() && errors.empty())
        << (errors.empty() ? "" : errors.front().Text());
    return content ? std::move(*content) : Content{};
}

bool IsMovement(ActionType type) {
    return type == ActionType::Move || type == ActionType::LightMove;
}

template <typename E>
std::string Name(E value) {
    return std::string(game::EnumName(value));
}

// ---------------------------------------------------------------- tiers

TEST(CatalogueTiers, HoldsEnoughUnitsOfEachTierWithFittingHealthAndAbilities) {
    const Content content = Shipped();
    struct Tier {
        UnitTier tier;
        std::size_t least;
        int minHealth, maxHealth;
        std::size_t minAbilities, maxAbilities;  // the move included
    };
    const Tier tiers[] = {{UnitTier::Pawn, 8, 5, 7, 2, 3},
                          {UnitTier::Knight, 6, 7, 9, 3, 3},
                          {UnitTier::King, 4, 10, 12, 3, 4}};
    for (const Tier& t : tiers) {
        SCOPED_TRACE(Name(t.tier));
        std::size_t count = 0;
        for (const UnitData& unit : content.units) {
            if (unit.tier != t.tier) {
                continue;
            }
            SCOPED_TRACE(unit.name);
            ++count;
            EXPECT_GE(unit.baseHealth, t.minHealth);
            EXPECT_LE(unit.baseHealth, t.maxHealth);
            EXPECT_FALSE(unit.description.empty());
            const auto abilities = content.AbilitiesOf(unit);
            EXPECT_GE(abilities.size(), t.minAbilities);
            EXPECT_LE(abilities.size(), t.maxAbilities);
        }
        EXPECT_GE(count, t.least);
    }
}

// ---------------------------------------------------------------- variety

// Every value of an enumeration but the ones listed, each used by at least
// two units.
template <typename E>
void ExpectSeveralUnitsUseEach(const std::map<E, std::set<std::string>>& users,
                               std::initializer_list<E> skipped) {
    for (std::size_t i = 0; i < game::EnumNames<E>::kNames.size(); ++i) {
        const auto value = static_cast<E>(i);
        if (std::find(skipped.begin(), skipped.end(), value) != skipped.end()) {
            continue;
        }
        const auto it = users.find(value);
        const std::size_t count = it == users.end() ? 0 : it->second.size();
        EXPECT_GE(count, 2u) << game::EnumNames<E>::kWhat << " " << Name(value);
    }
}

TEST(CatalogueVariety, EveryActionTypeCatalystModifierAndStatusKindIsUsedBySeveralUnits) {
    const Content content = Shipped();
    std::map<ActionType, std::set<std::string>> actions;
    std::map<game::CatalystKind, std::set<std::string>> catalysts;
    std::map<ModifierKind, std::set<std::string>> modifiers;
    std::map<StatusKind, std::set<std::string>> statuses;
    std::set<std::string> healers;
    for (const UnitData& unit : content.units) {
        for (const AbilityData* ability : content.AbilitiesOf(unit)) {
            actions[ability->actionType].insert(unit.name);
            statuses[ability->entity.statusEffect.kind].insert(unit.name);
            if (ability->entity.statusEffect.heal) {
                healers.insert(unit.name);
            }
            if (ability->entity.catalyst) {
                catalysts[ability->entity.catalyst->kind].insert(unit.name);
            }
            if (ability->entity.modifier) {
                modifiers[ability->entity.modifier->kind].insert(unit.name);
            }
        }
    }
    ExpectSeveralUnitsUseEach(actions, {ActionType::None});
    ExpectSeveralUnitsUseEach(catalysts, {});
    ExpectSeveralUnitsUseEach(modifiers, {});
    ExpectSeveralUnitsUseEach(statuses, {});
    EXPECT_GE(healers.size(), 2u);
}

// ---------------------------------------------------------------- areas

struct Square {
    int row, col;
};

Square SquareOf(const game::Cell& cell) {
    return {cell.TransformId() / 7, cell.TransformId() % 7};
}

int Apart(Square a, Square b) {
    return std::max(std::abs(a.row - b.row), std::abs(a.col - b.col));
}

// The four corners are out of play.
bool IsCorner(Square s) {
    return (s.row == 0 || s.row == 6) && (s.col == 0 || s.col == 6);
}

bool operator==(Square a, Square b) {
    return a.row == b.row && a.col == b.col;
}

std::vector<Square> SquaresOf(const std::vector<game::Cell*>& cells) {
    std::vector<Square> out;
    for (const game::Cell* cell : cells) {
        out.push_back(SquareOf(*cell));
    }
    return out;
}

bool Covers(const std::vector<Square>& squares, Square s) {
    return std::find(squares.begin(), squares.end(), s) != squares.end();
}

// The squares and the aim form one group, neighbour to neighbour.
bool OneGroupWith(const std::vector<Square>& squares, Square aim) {
    std::vector<Square> group = {aim};
    std::vector<Square> left = squares;
    std::erase(left, aim);
    for (std::size_t i = 0; i < group.size(); ++i) {
        for (auto it = left.begin(); it != left.end();) {
            if (Apart(*it, group[i]) == 1) {
                group.push_back(*it);
                it = left.erase(it);
            } else {
                ++it;
            }
        }
    }
    return left.empty();
}

// Every square a pattern marks is beside its centre or on it.
bool WithinArmsReach(const Pattern& pattern) {
    for (int i = 0; i < Pattern::kRows; ++i) {
        for (int j = 0; j < Pattern::kColumns; ++j) {
            if (pattern.At(i, j) && std::max(std::abs(i - Pattern::kCenterRow),
                                             std::abs(j - Pattern::kCenterColumn)) > 1) {
                return false;
            }
        }
    }
    return true;
}

// Where the ability strikes when aimed from `from` at `aim` on an empty
// board, as its modifier finds the squares.
std::vector<Square> Struck(game::GameBoard& board, const AbilityData& ability, game::Cell& from,
                           game::Cell& aim) {
    const game::ModifierData& modifier = *ability.entity.modifier;
    switch (modifier.kind) {
        case ModifierKind::Single:
            return {SquareOf(aim)};
        case ModifierKind::Area: {
            const game::ShowActionableArea splash(board, aim.GetTransform(), modifier.areaOfEffect,
                                                  ActionType::Attack, modifier.occludeArea, false,
                                                  UnitTeam::None, nullptr, false);
            return SquaresOf(splash.AffectedCells());
        }
        case ModifierKind::Pierce: {
            // The line from the caster to the aim; a move's own landing
            // square is where it stands, not what it strikes.
            const Square a = SquareOf(from);
            const Square b = SquareOf(aim);
            const int steps = Apart(a, b);
            std::vector<Square> line;
            for (int k = 1; k <= steps; ++k) {
                line.push_back(
                    {a.row + (b.row - a.row) * k / steps, a.col + (b.col - a.col) * k / steps});
            }
            if (IsMovement(ability.actionType)) {
                line.pop_back();
            }
            return line;
        }
    }
    return {};
}

// Aimed at every square its reach allows, from every square of an empty
// board, an ability's area lands where a player reads it to: on the aim and
// around it in one piece, never on the caster's own square unless it helps
// the caster, and for a blow within arm's reach never further than that.
TEST(CatalogueAreas, EveryAimLandsItsAreaWhereTheAimSays) {
    const Content content = Shipped();
    gametest::BoardFixture f;
    int checked = 0;
    for (const auto& [id, ability] : content.abilities) {
        if (!ability.entity.modifier || ability.entity.IsProc()) {
            continue;
        }
        const bool movement = IsMovement(ability.actionType);
        const bool assist = ability.actionType == ActionType::Assist;
        const bool melee = WithinArmsReach(ability.targetableArea);
        // Each fault once per ability, with the first aim that shows it.
        std::map<std::string, std::string> faults;
        auto fault = [&](bool bad, const std::string& what, const std::string& where) {
            if (bad) {
                faults.emplace(what, where);
            }
        };
        for (game::Cell* from : f.board->Cells()) {
            if (from == nullptr || IsCorner(SquareOf(*from))) {
                continue;
            }
            const game::ShowActionableArea reach(
                *f.board, from->GetTransform(), ability.targetableArea, ability.actionType,
                ability.occludeArea, false, UnitTeam::None, nullptr, false);
            for (game::Cell* aim : reach.AffectedCells()) {
                const Square s = SquareOf(*from);
                const Square a = SquareOf(*aim);
                const std::string where = "from (" + std::to_string(s.row) + ", " +
                                          std::to_string(s.col) + ") at (" + std::to_string(a.row) +
                                          ", " + std::to_string(a.col) + ")";
                ++checked;
                if (ability.entity.modifier->kind == ModifierKind::Pierce) {
                    const int dr = a.row - s.row;
                    const int dc = a.col - s.col;
                    fault(dr != 0 && dc != 0 && std::abs(dr) != std::abs(dc),
                          "a line that runs between squares misses some of them", where);
                }
                const std::vector<Square> struck = Struck(*f.board, ability, *from, *aim);
                fault(!movement && !(a == s) && !Covers(struck, a), "misses the square aimed at",
                      where);
                fault(!OneGroupWith(struck, a), "a piece lands away from the aim", where);
                const Square stands = movement ? a : s;
                fault(!assist && Covers(struck, stands), "swings across the caster's own square",
                      where);
                if (melee && !movement) {
                    for (const Square& hit : struck) {
                        fault(Apart(hit, s) > 1, "reaches past arm's length", where);
                    }
                }
            }
        }
        for (const auto& [what, where] : faults) {
            ADD_FAILURE() << id << ": " << what << ", first " << where;
        }
    }
    EXPECT_GT(checked, 1000);
}

// What a description promises a player, as cells around the aim.
enum class Shape {
    Single,  // the aimed square alone
    Across,  // a row of three through the aim, across the line from the caster
    Cross,   // the aim and its four straight neighbours
    Block,   // the 3 × 3 block centred on the aim
    Ring,    // the eight squares around the aim, not the aim itself
    Line,    // every square from the caster's neighbour to the aim
    Past,    // a move's line: the squares between the caster and where it lands
};

struct Promise {
    const char* file;
    Shape shape;
    // Words of the description that make the promise ("" where the shape is
    // the plain one of its kind: a single target).
    const char* says;
};

// Read from each ability's description beside its JSON; a new ability with an
// area must be added here, with the shape its description promises.
constexpr Promise kPromises[] = {
    {"archer_piercing_arrow", Shape::Line, "every enemy in its line"},
    {"barbarian_blood_frenzy", Shape::Single, ""},
    {"barbarian_cleave", Shape::Across, "the three squares before or behind him"},
    {"barbarian_war_cry", Shape::Single, ""},
    {"bard_jeering_verse", Shape::Line, "down a line"},
    {"bard_rousing_tune", Shape::Single, ""},
    {"bomber_powder_keg", Shape::Cross, "a cross of squares"},
    {"bomber_stink_pot", Shape::Block, "a block of nine squares"},
    {"deer_devil_hush", Shape::Line, "down a line"},
    {"deer_devil_thorn_bound", Shape::Block, "a block of nine squares"},
    {"fen_tidal_veil", Shape::Single, ""},
    {"fen_trident_lunge", Shape::Line, "every enemy in a line"},
    {"fen_undertow", Shape::Cross, "a cross of squares"},
    {"glimmerkin_dazzle", Shape::Single, "an enemy"},
    {"glimmerkin_kindle", Shape::Single, "an ally"},
    {"grubbin_clobber", Shape::Single, "a neighbour"},
    {"grubbin_trip", Shape::Single, "a neighbour"},
    {"hedgeward_bulwark", Shape::Single, ""},
    {"hedgeward_shield_rap", Shape::Single, "a neighbour"},
    {"jester_shiv", Shape::Single, "a neighbour"},
    {"jester_tumble", Shape::Past, "any enemy it rolls past"},
    {"lamplighter_flare", Shape::Cross, "a cross of squares"},
    {"lamplighter_warm_light", Shape::Single, ""},
    {"mage_fireball", Shape::Cross, "a cross"},
    {"mage_frost_bind", Shape::Single, "an enemy"},
    {"mage_mirror_ward", Shape::Single, ""},
    {"priest_mend", Shape::Single, ""},
    {"priest_shield", Shape::Single, "a nearby square"},
    {"reaper_reap", Shape::Single, "a neighbour"},
    {"reaper_wither", Shape::Single, "an enemy"},
    {"rookwing_bracing_horn", Shape::Single, ""},
    {"rookwing_plummet", Shape::Ring, "every enemy beside where it lands"},
    {"scamp_sling_stone", Shape::Single, "an enemy"},
    {"thane_forge_slam", Shape::Ring, "every enemy beside the Thane"},
    {"thane_searing_brand", Shape::Single, "an enemy"},
    {"thane_tempering", Shape::Single, ""},
    {"warlord_spear_thrust", Shape::Single, "an enemy"},
    // The skills' procs strike where the hit that set them off landed.
    {"proc_blast_1", Shape::Single, "the target"},
    {"proc_blast_2", Shape::Single, "the target"},
    {"proc_blast_3", Shape::Single, "the target"},
    {"proc_blast_4", Shape::Single, "the target"},
    {"proc_blast_5", Shape::Single, "the target"},
    {"proc_empower_1", Shape::Single, "the ally"},
    {"proc_empower_2", Shape::Single, "the ally"},
    {"proc_empower_3", Shape::Single, "the ally"},
    {"proc_empower_4", Shape::Single, "the ally"},
    {"proc_empower_5", Shape::Single, "the ally"},
    {"proc_explode_1", Shape::Block, "its target and the squares around it"},
    {"proc_explode_2", Shape::Block, "its target and the squares around it"},
    {"proc_explode_3", Shape::Block, "its target and the squares around it"},
    {"proc_explode_4", Shape::Block, "its target and the squares around it"},
    {"proc_explode_5", Shape::Block, "its target and the squares around it"},
    {"proc_haste_1", Shape::Single, "a unit"},
    {"proc_haste_2", Shape::Single, "a unit"},
    {"proc_haste_3", Shape::Single, "a unit"},
    {"proc_haste_4", Shape::Single, "a unit"},
    {"proc_haste_5", Shape::Single, "a unit"},
    {"proc_poison_1", Shape::Single, "the target"},
    {"proc_poison_2", Shape::Single, "the target"},
    {"proc_poison_3", Shape::Single, "the target"},
    {"proc_poison_4", Shape::Single, "the target"},
    {"proc_poison_5", Shape::Single, "the target"},
    {"proc_stun_1", Shape::Single, "the target"},
    {"proc_stun_2", Shape::Single, "the target"},
    {"proc_stun_3", Shape::Single, "the target"},
    {"proc_stun_4", Shape::Single, "the target"},
    {"proc_stun_5", Shape::Single, "the target"},
};

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The squares `shape` promises for an aim at `aim` from `from`, on the board.
std::vector<Square> Promised(Shape shape, Square from, Square aim) {
    const int dr = Sign(aim.row - from.row);
    const int dc = Sign(aim.col - from.col);
    const int steps = Apart(from, aim);
    std::vector<Square> cells;
    auto add = [&](int r, int c) { cells.push_back({aim.row + r, aim.col + c}); };
    switch (shape) {
        case Shape::Single:
            add(0, 0);
            break;
        case Shape::Across:
            add(-dc, dr);
            add(0, 0);
            add(dc, -dr);
            break;
        case Shape::Cross:
            add(0, 0);
            add(-1, 0);
            add(1, 0);
            add(0, -1);
            add(0, 1);
            break;
        case Shape::Block:
        case Shape::Ring:
            for (int r = -1; r <= 1; ++r) {
                for (int c = -1; c <= 1; ++c) {
                    if (shape == Shape::Block || r != 0 || c != 0) {
                        add(r, c);
                    }
                }
            }
            break;
        case Shape::Line:
        case Shape::Past:
            for (int k = shape == Shape::Past ? 1 : 0; k < steps; ++k) {
                add(-k * dr, -k * dc);
            }
            break;
    }
    std::erase_if(cells, [](Square s) {
        return s.row < 0 || s.row > 6 || s.col < 0 || s.col > 6 || IsCorner(s);
    });
    return cells;
}

std::string Text(std::vector<Square> squares) {
    std::sort(squares.begin(), squares.end(),
              [](Square a, Square b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    std::string text;
    for (const Square& s : squares) {
        text += "(" + std::to_string(s.row) + ", " + std::to_string(s.col) + ")";
    }
    return text;
}

// Every ability that strikes an area strikes, aimed at each square its reach
// allows from each square of an empty board, exactly the squares its
// description promises; the description says so in its own words.
TEST(CatalogueAreas, EveryAreaCoversWhatItsDescriptionPromises) {
    const Content content = Shipped();
    gametest::BoardFixture f;
    std::map<std::string, const Promise*> promises;
    for (const Promise& p : kPromises) {
        EXPECT_TRUE(promises.emplace(p.file, &p).second) << p.file << " is listed twice";
    }
    std::set<std::string> seen;
    for (const auto& [id, ability] : content.abilities) {
        if (!ability.entity.modifier) {
            continue;
        }
        seen.insert(id);
        const auto found = promises.find(id);
        if (found == promises.end()) {
            ADD_FAILURE() << id
                          << " strikes an area that no promise lists: read its "
                             "description and add the shape it promises";
            continue;
        }
        const Promise& promise = *found->second;
        EXPECT_NE(ability.entity.description.find(promise.says), std::string::npos)
            << id << ": \"" << ability.entity.description << "\" does not say \"" << promise.says
            << "\"";
        int aims = 0;
        std::string fault;
        for (game::Cell* from : f.board->Cells()) {
            if (from == nullptr || IsCorner(SquareOf(*from)) || !fault.empty()) {
                continue;
            }
            const game::ShowActionableArea reach(
                *f.board, from->GetTransform(), ability.targetableArea, ability.actionType,
                ability.occludeArea, false, UnitTeam::None, nullptr, false);
            for (game::Cell* aim : reach.AffectedCells()) {
                ++aims;
                const std::string struck = Text(Struck(*f.board, ability, *from, *aim));
                const std::string promised =
                    Text(Promised(promise.shape, SquareOf(*from), SquareOf(*aim)));
                if (struck != promised && fault.empty()) {
                    const Square s = SquareOf(*from);
                    const Square a = SquareOf(*aim);
                    fault = "from (" + std::to_string(s.row) + ", " + std::to_string(s.col) +
                            ") at (" + std::to_string(a.row) + ", " + std::to_string(a.col) +
                            ") strikes " + struck + ", promised " + promised;
                }
            }
        }
        EXPECT_TRUE(fault.empty()) << id << ": " << fault;
        EXPECT_GT(aims, 0) << id << " reaches nothing";
    }
    for (const Promise& p : kPromises) {
        EXPECT_EQ(seen.count(p.file), 1u) << p.file << " is no ability with an area";
    }
}

// ---------------------------------------------------------------- cooldowns

// A cooldown runs out at the end of the turn it was started in, so 1 lets an
// ability fire every turn as 0 does; every ability but a unit's plain move
// rests at least a turn between two uses, which the shipped ones all do.
TEST(CatalogueCooldowns, EveryAbilityButAMoveRestsATurnBetweenUses) {
    constexpr int kLeast = 2;
    const Content content = Shipped();
    int checked = 0;
    for (const auto& [id, ability] : content.abilities) {
        if (ability.actionType == ActionType::Move || ability.entity.IsProc()) {
            continue;
        }
        ++checked;
        EXPECT_GE(ability.baseCoolDown, kLeast)
            << id << " (" << Name(ability.actionType) << ") fires every turn";
    }
    EXPECT_GT(checked, 30);
}

// ---------------------------------------------------------------- the computer

// One shipped ability in a match where the computer plays `side`, with its
// unit alone in the middle of the board and the one unit it is meant for in
// its reach; everyone else stands off the board.
struct CpuChoice {
    CpuChoice(const std::string& unitName, std::size_t abilityIndex, UnitTeam playing)
        : side(playing),
          yellowArmy(Army(game::kTutorialYellow, side == UnitTeam::Yellow, unitName)),
          purpleArmy(Army(game::kTutorialPurple, side == UnitTeam::Purple, unitName)),
          h(yellowArmy, purpleArmy) {
        const std::vector<game::UnitEntity*>& own = side == UnitTeam::Purple ? h.purple : h.yellow;
        const std::vector<game::UnitEntity*>& other =
            side == UnitTeam::Purple ? h.yellow : h.purple;
        ai = &h.rt->CreateObject("CPU").AddComponent<game::AI>();
        if (side == UnitTeam::Purple) {
            ai->Initialize(own, *h.board);
            ai->SetMatch(h.match);
            h.match->SetOpponent(ai);
        } else {
            // As the computer plays Yellow in a match against itself: from a
            // stream of its own, never the match's opponent.
            stream.InitState(7);
            ai->PlayFor(UnitTeam::Yellow, &stream);
            ai->Initialize(own, *h.board);
            ai->SetMatch(nullptr);
        }
        h.match->Init(7);
        h.rt->Rng().InitState(7);

        for (game::UnitEntity* u : own) {
            if (unit == nullptr && u->Unit()->Name() == unitName) {
                unit = u;
            } else if (ally == nullptr) {
                ally = u;
            }
        }
        foe = other.at(1);
        float away = 100.0f;
        for (game::UnitEntity* u : h.board->Registry().AllUnits()) {
            if (u != unit) {
                u->GetTransform().SetPosition({away, 0.0f, away});
                away += 3.0f;
            }
        }
        unit->GetTransform().SetPosition(h.CellPosition(kMiddle));
        // Only the ability under test is ready on the computer's side: a unit
        // off the board may still aim at itself.
        for (game::UnitEntity* u : own) {
            matchtest::MatchHarness::Exhaust(*u, 9);
        }
        ability = unit->Abilities().at(abilityIndex);
        ability->SetCooldown(0, true);
    }

    // The stock army, with the unit in a plain unit's slot on the computer's
    // side; the King stays.
    static matchtest::Army Army(const matchtest::Army& stock, bool computers,
                                const std::string& unitName) {
        matchtest::Army slots = stock;
        if (computers) {
            slots[0] = unitName;
        }
        return slots;
    }

    void Place(game::UnitEntity& u, const game::Cell& cell) {
        u.GetTransform().SetPosition(cell.GetTransform().Position());
    }

    const game::StateManager::ActionList& Planned() const {
        return side == UnitTeam::Purple ? h.match->ActionAnimationsPurple()
                                        : h.match->ActionAnimationsYellow();
    }

    static constexpr int kMiddle = 24;
    UnitTeam side;
    matchtest::Army yellowArmy;
    matchtest::Army purpleArmy;
    matchtest::MatchHarness h;
    engine::Random stream;
    game::AI* ai = nullptr;
    game::UnitEntity* unit = nullptr;
    game::UnitEntity* ally = nullptr;
    game::UnitEntity* foe = nullptr;
    game::AbilityEntity* ability = nullptr;
};

// Whether the computer plans this ability when the unit it is meant for
// stands where it reaches (a wounded ally for an assist, an enemy for a
// blow, free cells for a move).
bool ComputerChooses(const std::string& unitName, std::size_t index, UnitTeam side,
                     std::string& why) {
    CpuChoice c(unitName, index, side);
    const AbilityData& data = c.ability->Ability()->Data();
    game::Cell& middle = *c.h.board->CellAt(CpuChoice::kMiddle);
    const game::ShowActionableArea reach(*c.h.board, middle.GetTransform(), data.targetableArea,
                                         data.actionType, data.occludeArea, false, UnitTeam::None,
                                         nullptr, false);
    game::Cell* aim = nullptr;
    for (game::Cell* cell : reach.AffectedCells()) {
        if (aim == nullptr || aim == &middle) {
            aim = cell;
        }
    }
    if (aim == nullptr) {
        why = "reaches no cell";
        return false;
    }
    game::AI::CheckType check = game::AI::CheckType::Move;
    switch (data.actionType) {
        case ActionType::Move:
        case ActionType::LightMove:
            break;
        case ActionType::Assist:
            check = game::AI::CheckType::Assist;
            if (aim != &middle) {
                c.Place(*c.ally, *aim);
            }
            matchtest::MatchHarness::SetHealth(*c.ally, 1);
            matchtest::MatchHarness::SetHealth(*c.unit, 1);
            break;
        case ActionType::Attack:
        case ActionType::CrowdControl:
        case ActionType::None: {
            check = game::AI::CheckType::Attack;
            // On the aim itself where the blow reaches it, else beside it.
            std::vector<Square> struck = Struck(*c.h.board, data, middle, *aim);
            if (Covers(struck, SquareOf(*aim))) {
                struck.insert(struck.begin(), SquareOf(*aim));
            }
            const auto target = std::find_if(struck.begin(), struck.end(),
                                             [&](Square s) { return !(s == SquareOf(middle)); });
            if (target == struck.end()) {
                why = "strikes nobody but its caster";
                return false;
            }
            c.Place(*c.foe, *c.h.board->CellAt(7 * target->row + target->col));
            break;
        }
    }
    if (!c.ai->CheckFor(check, nullptr)) {
        why = "the computer planned nothing";
        return false;
    }
    const auto& planned = c.Planned();
    if (planned.empty() || planned.back()->AbilityEntity() != c.ability) {
        why = "the computer planned something else: " +
              (planned.empty() || planned.back()->AbilityEntity() == nullptr
                   ? std::string("nothing")
                   : planned.back()->AbilityEntity()->Name() + " of " +
                         (planned.back()->AbilityEntity()->Unit() == c.unit
                              ? std::string("the unit")
                              : std::string("another")));
        return false;
    }
    return true;
}

// On either side: the computer also plays Yellow when it plays itself.
TEST(CatalogueCpu, TheComputerChoosesEveryAbilityAndSoAppliesEveryKindWithSeveralUnits) {
    const Content content = Shipped();
    for (const UnitTeam side : {UnitTeam::Purple, UnitTeam::Yellow}) {
        SCOPED_TRACE(side == UnitTeam::Purple ? "on Purple" : "on Yellow");
        std::map<StatusKind, std::set<std::string>> applied;
        for (const UnitData& unit : content.units) {
            const auto abilities = content.AbilitiesOf(unit);
            for (std::size_t i = 0; i < abilities.size(); ++i) {
                SCOPED_TRACE(unit.name + " " + abilities[i]->id);
                std::string why;
                if (ComputerChooses(unit.name, i, side, why)) {
                    applied[abilities[i]->entity.statusEffect.kind].insert(unit.name);
                } else {
                    ADD_FAILURE() << why;
                }
            }
        }
        ExpectSeveralUnitsUseEach(applied, {});
    }
}

// ---------------------------------------------------------------- locks

struct LockField : gametest::ContentArena {
    void EndTurn() { f.match.EndOfTurn(); }
};

// A haste readies every ability of its unit at once; any lock on the unit
// must then give way by the turn's end, or the unit plans actions that
// never play. Checked for every shipped lock with every shipped haste, the
// lock landing before the haste and after it.
TEST(CatalogueLocks, EveryLockGivesWayToEveryHasteByTheTurnsEnd) {
    const Content content = Shipped();
    std::vector<const AbilityData*> locks;
    std::vector<const AbilityData*> hastes;
    for (const auto& [id, ability] : content.abilities) {
        const StatusKind kind = ability.entity.statusEffect.kind;
        if (kind == StatusKind::Stun || kind == StatusKind::Silence || kind == StatusKind::Root) {
            locks.push_back(&ability);
        } else if (kind == StatusKind::Haste) {
            hastes.push_back(&ability);
        }
    }
    ASSERT_GE(locks.size(), 3u);
    ASSERT_GE(hastes.size(), 2u);
    const ActionType types[] = {ActionType::Move, ActionType::LightMove, ActionType::Attack,
                                ActionType::Assist, ActionType::CrowdControl};
    for (const AbilityData* lock : locks) {
        for (const AbilityData* haste : hastes) {
            for (const bool lockFirst : {true, false}) {
                SCOPED_TRACE(lock->id + " and " + haste->id + (lockFirst ? "" : ", haste first"));
                LockField s;
                for (const char* id : {"archer_move", "jester_tumble", "archer_piercing_arrow"}) {
                    s.Add(*content.FindAbility(id));
                }
                s.Add(*lock);
                s.Add(*haste);
                s.AddUnit("Fighter", {"archer_move", "jester_tumble", "archer_piercing_arrow",
                                      lock->id, haste->id});
                s.Build();
                auto& victim = s.Spawn("Fighter", 10, UnitTeam::Yellow);
                auto& caster = s.Spawn("Fighter", 38, UnitTeam::Purple);
                s.Settle();
                auto lockOn = [&] {
                    caster.Abilities()[3]->statusEffect->Trigger(victim, nullptr);
                };
                auto hasteOn = [&] {
                    victim.Abilities()[4]->statusEffect->Trigger(victim, nullptr);
                };
                if (lockFirst) {
                    lockOn();
                    hasteOn();
                } else {
                    hasteOn();
                    lockOn();
                }
                s.EndTurn();
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_TRUE(victim.Abilities()[i]->Ready()) << "ability " << i;
                }
                for (const ActionType type : types) {
                    EXPECT_FALSE(game::StatusPreventsAction(victim, type)) << Name(type);
                }
            }
        }
    }
}

// ---------------------------------------------------------------- looks

TEST(CatalogueLooks, EveryUnitHasItsOwnSilhouetteAndModelAndEveryAbilityItsOwnIcon) {
    const Content content = Shipped();
    std::map<std::string, std::string> looks;
    std::map<std::string, std::string> models;
    for (const UnitData& unit : content.units) {
        SCOPED_TRACE(unit.name);
        EXPECT_FALSE(unit.body.prop.empty());
        const std::string look = unit.body.shape + " with " + unit.body.prop;
        EXPECT_TRUE(looks.emplace(look, unit.name).second) << look << " is " << looks[look];
        EXPECT_TRUE(models.emplace(unit.body.model, unit.name).second) << unit.body.model;
    }
    // An icon is shared only by true variants: the same action with the same effect.
    std::map<std::string, const AbilityData*> icons;
    for (const auto& [id, ability] : content.abilities) {
        SCOPED_TRACE(id);
        const auto [it, fresh] = icons.emplace(ability.icon, &ability);
        if (!fresh) {
            EXPECT_EQ(it->second->actionType, ability.actionType) << "shares " << ability.icon;
            EXPECT_EQ(it->second->entity.statusEffect.kind, ability.entity.statusEffect.kind)
                << "shares " << ability.icon;
        }
    }
    EXPECT_GE(icons.size(), 40u);
}

}  // namespace
