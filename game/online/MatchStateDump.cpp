/*
 * Writes a match out as text lines and compares two such lists. MatchStateDump takes the units,
 * cells and random stream from the board's registry and the turn count, clocks and flags from the
 * match, in a fixed order. DumpDiff then pairs lines purely by position, so that order and the
 * placeholders for null entries are what keep two dumps comparable.
 */
#include "game/online/MatchStateDump.h"

#include <algorithm>

#include "game/board/BoardRegistry.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/turn/StateManager.h"
#include "game/units/AbilityEntity.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/Health.h"
#include "game/units/TimeKeeper.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

std::vector<std::string> MatchStateDump(GameBoard& board, const StateManager& match) {
    std::vector<std::string> lines;
    BoardRegistry& registry = board.Registry();
    // Seven lines at most join the unit lines, so 8 spare slots cover them without a reallocation.
    lines.reserve(registry.AllUnits().size() + 8);
    lines.push_back("turns played " + std::to_string(match.TurnsPlayed()));
    for (const UnitEntity* unit : registry.AllUnits()) {
        // A null entry still takes a line; skipping it would shift every later unit against the
        // other dump.
        if (unit == nullptr) {
            lines.push_back("unit (none)");
            continue;
        }
        const Health* health = unit->UnitHealth();
        const Cell* cell = unit->MyCell();
        // Built in place: one buffer a line instead of a string per piece.
        std::string line;
        line.reserve(128);
        line += "unit ";
        line += std::to_string(unit->UnitId());
        line += ' ';
        line += unit->Unit() != nullptr ? unit->Unit()->Name() : "?";
        // Any team other than Yellow is printed as Purple.
        line += unit->Team() == UnitTeam::Yellow ? " Yellow" : " Purple";
        line += " health ";
        if (health != nullptr) {
            line += std::to_string(health->CurrentHealth);
            line += '/';
            line += std::to_string(health->MaxHealth);
        } else {
            line += '-';
        }
        line += unit->IsAlive() ? " alive" : " fallen";
        line += " cell ";
        line += cell != nullptr ? std::to_string(cell->TransformId()) : "-";
        line += " cooldowns";
        // Abilities are told apart only by position, so a null one prints "-" to hold its place.
        for (const AbilityEntity* ability : unit->Abilities()) {
            line += ' ';
            line += ability != nullptr ? std::to_string(ability->CurrentCooldown()) : "-";
        }
        line += " effects";
        for (const auto& effect : unit->AppliedStatusEffects()) {
            // Unlike null abilities, null and expired effects leave no trace, so a run that still
            // holds an expired effect matches one that has dropped it.
            if (effect == nullptr || effect->Expired()) {
                continue;
            }
            line += ' ';
            // Type number, then timer: type 3 with 2 left reads "3:2", and "3:-" when it has no
            // timer.
            line += std::to_string(static_cast<int>(effect->Type()));
            line += ':';
            line += effect->Timer() != nullptr ? std::to_string(effect->Timer()->Time()) : "-";
        }
        lines.push_back(std::move(line));
    }
    std::string cells = "cells";
    // Four characters a cell fit a space and a three-digit id; longer ids only cost a
    // reallocation.
    cells.reserve(4 * registry.Cells().size() + 8);
    for (const Cell* cell : registry.Cells()) {
        cells += ' ';
        cells += cell != nullptr ? std::to_string(cell->TransformId()) : "-";
    }
    lines.push_back(std::move(cells));
    // On a client the two times are swapped, so both sides print the host's clock first. A client
    // with Player1Time 40 and Player2Time 55 prints "clocks host 55 client 40", as does a host
    // holding 55 and 40.
    const bool client = match.Role() == MatchRole::Client;
    lines.push_back(
        "clocks host " +
        std::to_string(static_cast<int>(client ? match.Player2Time() : match.Player1Time())) +
        " client " +
        std::to_string(static_cast<int>(client ? match.Player1Time() : match.Player2Time())));
    lines.push_back("max actions yellow " + std::to_string(match.YellowMaxActions()) + " purple " +
                    std::to_string(match.PurpleMaxActions()));
    lines.push_back(std::string("king dead ") + (match.KingDead() ? "yes" : "no") +
                    ", first drop " + (match.FirstDrop() ? "yes" : "no"));
    // Without falling stones this line is absent, and the stream line below moves up by one.
    if (const IFallingStones* stones = match.FallingStones()) {
        lines.push_back(std::string("stones warned ") + (stones->WarningDropped() ? "yes" : "no") +
                        " on turn " + std::to_string(stones->TurnOfWarning()));
    }
    const engine::Random::State s = registry.MatchState();
    lines.push_back("match stream " + std::to_string(s.s0) + " " + std::to_string(s.s1) + " " +
                    std::to_string(s.s2) + " " + std::to_string(s.s3));
    return lines;
}

std::string DumpDiff(const std::vector<std::string>& first,
                     const std::vector<std::string>& second) {
    std::string diff;
    // Running to the longer length reports the surplus lines of either dump.
    const std::size_t n = std::max(first.size(), second.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string* a = i < first.size() ? &first[i] : nullptr;
        const std::string* b = i < second.size() ? &second[i] : nullptr;
        if (a != nullptr && b != nullptr && *a == *b) {
            continue;
        }
        const std::string at = "line " + std::to_string(i + 1) + ": ";
        if (a != nullptr) {
            diff += "- " + at + *a + "\n";
        }
        if (b != nullptr) {
            diff += "+ " + at + *b + "\n";
        }
    }
    return diff;
}

}  // namespace game
