#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "game/board/BoardRegistry.h"
#include "game/board/MatchLink.h"

namespace game {

class Cell;
class Definitions;
class UnitEntity;

// The board controller: builds the 7 × 7 grid of a match and exposes the
// board's constants, colours and registries. It sits on the object named
// "Game Board".
class GameBoard : public engine::Component {
  public:
    enum class GameState {
        MainMenu = 0,
        PlayOnline = 1,
        PlayOffline = 2,
        MatchEnd = 3,
        Collection = 4,
        Lottery = 5,
        None = 6
    };

    static constexpr const char* kObjectName = "Game Board";
    static constexpr int Rows = 7;
    static constexpr int Columns = 7;
    static constexpr float OffsetAmount = 0.4f;
    static constexpr float CellPitch = 1.0f + OffsetAmount;
    static constexpr float YellowRotation = 90.0f;
    static constexpr float PurpleRotation = -90.0f;
    static constexpr int CellLayer = 8;
    static constexpr int UnitLayer = 9;
    static constexpr int BlockerLayer = 12;
    static constexpr std::uint32_t CellLayerMask = 256;
    static constexpr std::uint32_t UnitLayerMask = 512;
    static constexpr std::uint32_t BlockerLayerMask = 4096;
    static constexpr std::uint32_t UnitAndBlockerMask = UnitLayerMask | BlockerLayerMask;

    static constexpr engine::Color CellMoveColor() { return {0.0f, 0.25f, 1.0f, 0.8f}; }
    static constexpr engine::Color CellAttackColor() { return {1.0f, 0.1f, 0.0f, 0.8f}; }
    static constexpr engine::Color CellAssistColor() { return {0.1f, 0.85f, 0.1f, 0.8f}; }
    static constexpr engine::Color CellLightMoveColor() { return {0.0f, 0.5f, 1.0f, 0.8f}; }
    static constexpr engine::Color CellCrowdControlColor() { return {1.0f, 0.0f, 1.0f, 0.8f}; }
    // The highlight colour of an action type; None is fully transparent.
    static engine::Color ActionColor(ActionType type);

    // The colours a player may choose: the authored ones, or a set that
    // stays apart for red-green colour blindness.
    enum class Palette { Standard = 0, ColourBlind = 1 };
    static engine::Color ActionColor(ActionType type, Palette palette);
    // The side's colour; None is white.
    static engine::Color TeamColor(UnitTeam team, Palette palette);
    // The palette chosen on this device, Standard until the settings choose.
    static Palette CurrentPalette(engine::Runtime& runtime);
    static void SetCurrentPalette(engine::Runtime& runtime, Palette palette);
    // ActionColor in the palette chosen on this device.
    static engine::Color ActionColor(engine::Runtime& runtime, ActionType type);
    // TeamColor in the palette chosen on this device: the colour of the
    // side's panels, pips and caption words.
    static engine::Color TeamColor(engine::Runtime& runtime, UnitTeam team);

    // Builds a fresh grid: cells 0..48 under "Grid", registered as transforms
    // 0..48, centred on cell 24, corners switched off.
    void CreateGrid();

    BoardRegistry& Registry() const;
    std::vector<Cell*>& Cells() const;
    engine::SceneObject* ParentGrid() const { return parentGrid_.Get(); }
    // The cell with this index while it is on the board (by its grid child,
    // which stays even when the cell leaves the live list).
    Cell* CellAt(int index) const;

    // Templates copied for cells and floating texts.
    std::string cellTemplate = "Cell";
    std::string statusTextTemplate = "Status Text";
    // The common sounds and the volume scales their wrappers play them at.
    std::string buttonClickSound = "Click";
    std::string buttonClickSound2 = "Click2";
    // Also what a unit's death plays, at the master volume.
    std::string returnSound = "Return";
    std::string roverSound = "Rover";
    std::string victorySound = "Victory";
    std::string defeatSound = "Defeat";
    static constexpr float ButtonClickVolume = 0.35f;
    static constexpr float ButtonClick2Volume = 1.2f;  // above 1, so played at full scale
    static constexpr float ReturnVolume = 0.35f;
    static constexpr float RoverVolume = 0.5f;
    void PlayButtonClickedSound();
    void PlayButtonClickedSound2();
    void PlayReturnSound();
    void PlayRoverSound();
    void PlayVictorySound();
    void PlayDefeatSound();
    // Experience for a Purple unit killed offline; none until progression is wired.
    std::function<int(UnitEntity&)> experienceForKill;

    // Read freely; enter a state only through EnterState, which tells the
    // flow so that it shows and hides the screens of that state.
    GameState CurrentGameState = GameState::None;
    void EnterState(GameState state);
    engine::Event<GameState>& StateEntered() { return stateEntered_; }
    bool TutorialInProgress = false;
    // The first-egg guidance runs: the egg shop sets it when it hands out the
    // free egg, and the collection's army-slot step clears it.
    bool MenuTutorialInProgress = false;
    // The one cell the battle tutorial lets the player choose, or -1.
    int TutorialAllowedCell = -1;

    // The match object of the current match, if any.
    IMatch* Match() const { return match_; }
    void SetMatch(IMatch* match) { match_ = match; }
    LocalSide& Side() const;

    float totalOffsetX = 0.0f;
    float totalOffsetZ = 0.0f;

    // The board controller of a runtime, found by the object's name.
    static GameBoard* Find(engine::Runtime& runtime);

  protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

  private:
    void AlignToCenter();
    void PlayCommon(const std::string& clip, float volumeScale);

    engine::Ref<engine::SceneObject> parentGrid_;
    IMatch* match_ = nullptr;
    engine::Event<GameState> stateEntered_;
};

}  // namespace game
