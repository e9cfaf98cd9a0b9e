#include "game/online/Elo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/platform/Json.h"
#include "game/persistence/CloudSaver.h"

namespace game {

Elo& Elo::Of(engine::Runtime& rt) {
    if (auto* elo = rt.Services().Find<Elo>()) {
        return *elo;
    }
    return rt.Services().Emplace<Elo>(rt);
}

// Tested from the highest bound down, each bound inclusive: 2100 is Master, 2099 is Expert.
std::string_view Elo::RankTitle(int elo) {
    if (elo >= 2400) {
        return GrandMaster;
    }
    if (elo >= 2100) {
        return Master;
    }
    if (elo >= 1800) {
        return Expert;
    }
    if (elo >= 1500) {
        return Adept;
    }
    return Novice;
}

// Gives the expected score of the second rating, not the first. Equal ratings give 0.5; if rating1
// is 400 higher, the result is 1 / (10 + 1), about 0.09. For a huge lead the power becomes
// infinite and the result 0.
float Elo::Probability(int rating1, int rating2) {
    // In 64 bits: an opponent's rating comes over the wire and may be any int.
    const auto difference = static_cast<std::int64_t>(rating1) - static_cast<std::int64_t>(rating2);
    const float exponent = static_cast<float>(difference) / 400.0f;
    return 1.0f / (std::pow(10.0f, exponent) + 1.0f);
}

int Elo::RatingChange(int player1Elo, int player2Elo, bool p1Wins) {
    // The ratings are passed in swapped order because Probability answers for its second argument,
    // and player 1's chance is wanted.
    const float expected = Probability(player2Elo, player1Elo);
    const float score = p1Wins ? 1.0f : 0.0f;
    return static_cast<int>(
        std::floor(expected + static_cast<float>(KFactor) * (score - expected)));
}

std::string Elo::DisplayName(std::string_view userName) {
    const std::string_view name = userName == "Uninitialized" ? "Player" : userName;
    // Counted in characters and cut between them: a cut inside a character
    // would leave text that is not UTF-8. A byte that starts no well-formed
    // character counts as one and shows as U+FFFD, so the name stays short
    // and valid whatever the platform handed over.
    std::string shown;
    std::size_t i = 0;
    for (int characters = 0; i < name.size() && characters < MaxNameLength; ++characters) {
        const auto lead = static_cast<unsigned char>(name[i]);
        // The lead byte's high bits tell the length of a UTF-8 character. Continuation bytes and
        // those from 0xF8 up give 0 and are replaced below.
        const std::size_t length = lead < 0x80u              ? 1
                                   : (lead & 0xE0u) == 0xC0u ? 2
                                   : (lead & 0xF0u) == 0xE0u ? 3
                                   : (lead & 0xF8u) == 0xF0u ? 4
                                                             : 0;
        // substr shortens at the end of the name, so the size comparison catches a character whose
        // last bytes are missing.
        const std::string_view character = name.substr(i, length);
        if (length > 0 && character.size() == length && engine::IsValidUtf8(character)) {
            shown += character;
            i += length;
        } else {
            shown += "\uFFFD";
            ++i;
        }
    }
    return shown;
}

int Elo::MyElo() {
    if (inEditor) {
        return DefaultElo;
    }
    // A stored 0 stands for no rating yet and reads as DefaultElo.
    const int stored = CloudSaver::Of(rt_).GetInt(EloKey);
    return stored == 0 ? DefaultElo : stored;
}

std::string Elo::MyName() const {
    return DisplayName(localUserName ? localUserName() : std::string("Uninitialized"));
}

void Elo::Initialize(RatingPanel& panel) {
    panel_ = &panel;
    RefreshPanel();
}

void Elo::Release(const RatingPanel& panel) {
    // Ignores a panel that is no longer the current one, so an old panel released late does not
    // detach its successor.
    if (panel_ == &panel) {
        panel_ = nullptr;
    }
}

void Elo::CalculateElo(int player1Elo, int player2Elo, bool p1Wins) {
    if (isPrivateMatch && isPrivateMatch()) {
        return;
    }
    const int change = RatingChange(player1Elo, player2Elo, p1Wins);
    if (!inEditor) {
        // A stored 0 reads as no rating at all (1200), and a damaged save can
        // hold any number: the sum is taken in 64 bits and kept from 1 up.
        const std::int64_t next = std::clamp<std::int64_t>(
            std::int64_t{change} + MyElo(), 1, std::numeric_limits<std::int32_t>::max());
        if (!CloudSaver::Of(rt_).SetInt(EloKey, static_cast<int>(next))) {
            rt_.Logger().Error("The new rating " + std::to_string(next) + " could not be saved.");
        }
    }
    RefreshPanel();
}

void Elo::RefreshPanel() {
    if (panel_ != nullptr) {
        panel_->SetNameText(MyName());
        panel_->SetRankText(MyElo());
    }
}

}  // namespace game
