/*
 * Checks the sound names used by abilities and by the game's own code against the sound bank, and
 * hands the bank to the audio player only when nothing is wrong. LoadSoundBank turns the bank's
 * own errors into ContentErrors and runs CheckSounds only if a bank came back, so one run logs
 * loading and naming problems together.
 */
#include "game/units/SoundContent.h"

#include <optional>
#include <string>

#include "engine/audio/Audio.h"

namespace game {

void CheckSounds(const Content& content, const engine::SoundBank& bank,
                 const std::filesystem::path& assetsDir, std::vector<ContentError>& errors) {
    for (const auto& [id, ability] : content.abilities) {
        const std::string file = (assetsDir / "abilities" / (id + ".json")).generic_string();
        // A missing effect or an empty name counts as no sound and passes; only a non-empty name
        // the bank lacks is reported.
        const auto check = [&](const std::optional<EffectData>& effect, const char* field) {
            if (effect && !effect->sound.empty() && !bank.Has(effect->sound)) {
                errors.push_back({file, field, "unknown sound '" + effect->sound + "'"});
            }
        };
        const AbilityEntityData& entity = ability.entity;
        check(entity.startEffects, "entity.startEffects.sound");
        if (entity.modifier) {
            check(entity.modifier->endEffects, "entity.modifier.endEffects.sound");
        }
        check(entity.statusEffect.lingeringEffect, "entity.statusEffect.lingeringEffect.sound");
    }
    const std::string soundsFile =
        (assetsDir / engine::SoundBank::kFolder / engine::SoundBank::kSoundsFile).generic_string();
    for (const std::string_view clip : kGameClips) {
        if (bank.FindSound(clip) == nullptr) {
            errors.push_back({soundsFile, "sounds",
                              "no sound named '" + std::string(clip) + "'; the game plays it"});
        }
    }
}

std::shared_ptr<const engine::SoundBank> LoadSoundBank(engine::Runtime& runtime,
                                                       const std::filesystem::path& assetsDir,
                                                       const Content& content) {
    std::vector<engine::SoundBankError> bankErrors;
    std::optional<engine::SoundBank> bank =
        engine::SoundBank::Load(assetsDir / engine::SoundBank::kFolder, bankErrors);
    std::vector<ContentError> errors;
    for (engine::SoundBankError& error : bankErrors) {
        errors.push_back({std::move(error.file), std::move(error.field), std::move(error.message)});
    }
    if (bank) {
        CheckSounds(content, *bank, assetsDir, errors);
    }
    // A bank can load and still carry errors, so both are tested. Returning here leaves the audio
    // player's current bank as it was.
    if (!bank || !errors.empty()) {
        for (const ContentError& error : errors) {
            runtime.Logger().Error(error.Text());
        }
        return nullptr;
    }
    // From here on the bank is const, as the audio player and the caller share it.
    auto shared = std::make_shared<const engine::SoundBank>(std::move(*bank));
    engine::AudioPlayer::Of(runtime.Services()).SetSoundBank(shared);
    return shared;
}

}  // namespace game
