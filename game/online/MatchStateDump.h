#pragma once

#include <string>
#include <vector>

namespace game {

class GameBoard;
class StateManager;

// The match state that MatchStateHash covers, as readable lines, one per
// unit and one for each of the rest, so two dumps of the same turn can be
// compared line by line to find where two runs parted.
std::vector<std::string> MatchStateDump(GameBoard& board, const StateManager& match);

// The lines that differ between two dumps: "- " for the first's, "+ " for
// the second's, each with its line number. Empty when they are the same.
std::string DumpDiff(const std::vector<std::string>& first, const std::vector<std::string>& second);

}  // namespace game
