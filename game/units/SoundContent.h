#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/audio/SoundBank.h"
#include "engine/core/Runtime.h"
#include "game/units/ContentLoader.h"
#include "game/units/ContentTypes.h"

namespace game {

// Clips the game plays by name besides the abilities' sounds: the board's
// common sounds, the turn and match-end sounds, the match's effects and the
// skill book's unlock.
inline constexpr std::array<std::string_view, 11> kGameClips{
    "Click",  "Click2", "Return", "Rover", "Turn",        "Victory",
    "Defeat", "Brawl",  "Dust",   "Plan",  "Skill Unlock"};

// Every "sound" of an ability must name a clip of the bank, or an error names
// the ability's file under `assetsDir`/abilities and the field. Every clip of
// kGameClips must be a sound of the bank, or an error names the bank's
// sounds file.
void CheckSounds(const Content& content, const engine::SoundBank& bank,
                 const std::filesystem::path& assetsDir, std::vector<ContentError>& errors);

// Loads `assetsDir`/audio, checks it against the content and gives it to the
// runtime's audio player, which then knows every clip's length even without
// a device. Each problem is logged at error level; null when there was any.
std::shared_ptr<const engine::SoundBank> LoadSoundBank(engine::Runtime& runtime,
                                                       const std::filesystem::path& assetsDir,
                                                       const Content& content);

}  // namespace game
