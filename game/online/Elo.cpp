#include "game/online/Elo.h"

#include <cmath>

#include "game/persistence/CloudSaver.h"

namespace game {

Elo& Elo::Of(engine::Runtime& rt) {
    if (auto* elo = rt.Services().Find<Elo>()) {
        return *elo;
    }
    return rt.Services().Emplace<Elo>(rt);
}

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

float Elo::Probability(int rating1, int rating2) {
    const float exponent = static_cast<float>(rating1 - rating2) / 400.0f;
    return 1.0f / (std::pow(10.0f, exponent) + 1.0f);
}

int Elo::RatingChange(int player1Elo, int player2Elo, bool p1Wins) {
    const float expected = Probability(player2Elo, player1Elo);
    const float score = p1Wins ? 1.0f : 0.0f;
    return static_cast<int>(
        std::floor(expected + static_cast<float>(KFactor) * (score - expected)));
}

std::string Elo::DisplayName(std::string_view userName) {
    std::string name = userName == "Uninitialized" ? "Player" : std::string(userName);
    // Counted in characters, cut before the first byte of the one past the
    // limit: a cut inside a character would leave text that is not UTF-8.
    int characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool continuation = (byte & 0xC0u) == 0x80u;
        if (!continuation && ++characters > MaxNameLength) {
            name.resize(i);
            break;
        }
    }
    return name;
}

int Elo::MyElo() {
    if (inEditor) {
        return DefaultElo;
    }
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
        CloudSaver::Of(rt_).SetInt(EloKey, change + MyElo());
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
