/*
 * Builds and centres the cell grid of a match, picks highlight and team colours, and plays the
 * common sounds. The registry, the local side and the palette choice live in the runtime's
 * services rather than in the board, so other code on the same runtime shares the same instances.
 * Creating the board resets the registry. CreateGrid later runs the registered hooks, fills the
 * cell list, registers the transforms, and only then shifts the grid and switches off its corners.
 */
#include "game/board/GameBoard.h"

#include <string>

#include "engine/audio/Audio.h"
#include "game/board/Cell.h"
#include "game/board/GridHooks.h"
#include "game/board/MusicPlayer.h"
#include "game/board/Settings.h"

namespace game {

// There is no default case, so a compiler can warn when an action type is added without a colour.
// None, like a value outside the enumeration, leaves the switch and gets alpha 0.
engine::Color GameBoard::ActionColor(ActionType type) {
    switch (type) {
        case ActionType::Move:
            return CellMoveColor();
        case ActionType::Attack:
            return CellAttackColor();
        case ActionType::Assist:
            return CellAssistColor();
        case ActionType::LightMove:
            return CellLightMoveColor();
        case ActionType::CrowdControl:
            return CellCrowdControlColor();
        case ActionType::None:
            break;
    }
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

namespace {

// The device's palette choice, one per runtime.
struct PaletteChoice {
    GameBoard::Palette palette = GameBoard::Palette::Standard;
};

// Apart in lightness as well as hue, so every pair of action and team
// colours stays clearly different without red-green vision (checked under
// deuteranopia and protanopia).
constexpr engine::Color kColourBlindMove{0.07f, 0.0f, 1.0f, 0.8f};
constexpr engine::Color kColourBlindAttack{0.7f, 0.0f, 0.0f, 0.8f};
constexpr engine::Color kColourBlindAssist{0.75f, 0.89f, 0.5f, 0.8f};
constexpr engine::Color kColourBlindLightMove{0.0f, 0.86f, 0.89f, 0.8f};
constexpr engine::Color kColourBlindCrowdControl{0.4f, 0.28f, 0.36f, 0.8f};

constexpr engine::Color kYellowTeam{1.0f, 0.922f, 0.016f, 1.0f};
constexpr engine::Color kPurpleTeam{0.55f, 0.15f, 0.85f, 1.0f};
constexpr engine::Color kColourBlindYellowTeam{1.0f, 1.0f, 0.01f, 1.0f};
constexpr engine::Color kColourBlindPurpleTeam{0.2f, 0.25f, 0.66f, 1.0f};

}  // namespace

// Any palette value other than ColourBlind falls back to the authored colours. Attack, for
// example, is {0.7, 0, 0, 0.8} for ColourBlind and {1, 0.1, 0, 0.8} otherwise.
engine::Color GameBoard::ActionColor(ActionType type, Palette palette) {
    if (palette != Palette::ColourBlind) {
        return ActionColor(type);
    }
    switch (type) {
        case ActionType::Move:
            return kColourBlindMove;
        case ActionType::Attack:
            return kColourBlindAttack;
        case ActionType::Assist:
            return kColourBlindAssist;
        case ActionType::LightMove:
            return kColourBlindLightMove;
        case ActionType::CrowdControl:
            return kColourBlindCrowdControl;
        case ActionType::None:
            break;
    }
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

engine::Color GameBoard::TeamColor(UnitTeam team, Palette palette) {
    const bool safe = palette == Palette::ColourBlind;
    switch (team) {
        case UnitTeam::Yellow:
            return safe ? kColourBlindYellowTeam : kYellowTeam;
        case UnitTeam::Purple:
            return safe ? kColourBlindPurpleTeam : kPurpleTeam;
        case UnitTeam::None:
            break;
    }
    return engine::Color::White();
}

// Only looks the choice up: asking before one has been made adds no service and gives Standard.
GameBoard::Palette GameBoard::CurrentPalette(engine::Runtime& runtime) {
    const auto* choice = runtime.Services().Find<PaletteChoice>();
    return choice != nullptr ? choice->palette : Palette::Standard;
}

// The first call creates the entry and later calls overwrite it. Colours are returned by value, so
// code that already holds one has to ask again to get the new palette.
void GameBoard::SetCurrentPalette(engine::Runtime& runtime, Palette palette) {
    if (auto* choice = runtime.Services().Find<PaletteChoice>()) {
        choice->palette = palette;
    } else {
        runtime.Services().Emplace<PaletteChoice>().palette = palette;
    }
}

engine::Color GameBoard::ActionColor(engine::Runtime& runtime, ActionType type) {
    return ActionColor(type, CurrentPalette(runtime));
}

engine::Color GameBoard::TeamColor(engine::Runtime& runtime, UnitTeam team) {
    return TeamColor(team, CurrentPalette(runtime));
}

// Creates the registry on first use. The method can be const and still return a mutable reference
// because the registry belongs to the runtime's services, not to the board.
BoardRegistry& GameBoard::Registry() const {
    auto& services = GetRuntime().Services();
    if (auto* registry = services.Find<BoardRegistry>()) {
        return *registry;
    }
    return services.Emplace<BoardRegistry>();
}

LocalSide& GameBoard::Side() const {
    auto& services = GetRuntime().Services();
    if (auto* side = services.Find<LocalSide>()) {
        return *side;
    }
    return services.Emplace<LocalSide>();
}

std::vector<Cell*>& GameBoard::Cells() const {
    return Registry().Cells();
}

// Gives null both when no object has the name and when that object carries no GameBoard.
GameBoard* GameBoard::Find(engine::Runtime& runtime) {
    engine::SceneObject* object = runtime.Find(kObjectName);
    return object ? object->GetComponent<GameBoard>() : nullptr;
}

// Applies the saved sound volume before the board plays anything, and resets the registry so that
// it starts without entries of an earlier board.
void GameBoard::OnCreate() {
    engine::Runtime& rt = GetRuntime();
    engine::AudioPlayer::Of(rt.Services()).SetMasterVolume(SettingsUI::SoundVolume(rt.Prefs()));
    Registry().Reset();
}

// The state is stored before the event is raised, so listeners that read CurrentGameState already
// see the new one. Entering the current state again raises the event again.
void GameBoard::EnterState(GameState state) {
    CurrentGameState = state;
    stateEntered_.Raise(state);
}

// Only sets the flag. The running MusicPlayer reads it on its next update and raises the volume
// gradually.
void GameBoard::OnStart() {
    MusicState::Of(GetRuntime()).FadeIn = true;
}

void GameBoard::PlayCommon(const std::string& clip, float volumeScale) {
    engine::AudioPlayer::Of(GetRuntime().Services()).PlayOneShot(clip, volumeScale);
}

void GameBoard::PlayButtonClickedSound() {
    PlayCommon(buttonClickSound, ButtonClickVolume);
}

void GameBoard::PlayButtonClickedSound2() {
    PlayCommon(buttonClickSound2, ButtonClick2Volume);
}

void GameBoard::PlayReturnSound() {
    PlayCommon(returnSound, ReturnVolume);
}

void GameBoard::PlayRoverSound() {
    PlayCommon(roverSound, RoverVolume);
}

void GameBoard::PlayVictorySound() {
    PlayCommon(victorySound, engine::AudioPlayer::kMasterVolume);
}

void GameBoard::PlayDefeatSound() {
    PlayCommon(defeatSound, engine::AudioPlayer::kMasterVolume);
}

void GameBoard::OnDestroy() {
    Registry().Drop();
}

// Looks in the grid's children, not in the registry's list, so the index keeps its meaning when
// cells leave that list. With 49 children, 0 to 48 are valid; -1, 49 or a board without a grid
// give null.
Cell* GameBoard::CellAt(int index) const {
    engine::SceneObject* grid = parentGrid_.Get();
    if (grid == nullptr || index < 0 || static_cast<std::size_t>(index) >= grid->ChildCount()) {
        return nullptr;
    }
    return grid->Child(static_cast<std::size_t>(index)).GetComponent<Cell>();
}

// Creates the cells row by row, so cell (r, c) gets id 7 * r + c: row 2, column 3 is 17. Child
// order in the grid, order in the list and id all agree, which CellAt and AlignToCenter depend on.
void GameBoard::CreateGrid() {
    auto& runtime = GetRuntime();
    // A new board starts without falling stones of the last one.
    if (auto* hooks = runtime.Services().Find<GridHooks>()) {
        // The hooks run before the cell list is cleared, so they can still reach the previous
        // board's cells through the registry.
        for (const auto& hook : hooks->beforeGrid) {
            hook(*this);
        }
    }
    BoardRegistry& registry = Registry();
    registry.Cells().clear();
    std::uint8_t id = 0;

    auto& grid = runtime.CreateObject("Grid");
    parentGrid_ = grid.SelfRef();
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            auto& object = runtime.Instantiate(cellTemplate);
            object.GetTransform().SetPosition(
                {totalOffsetX + static_cast<float>(r), 0.1f, totalOffsetZ + static_cast<float>(c)});
            object.GetTransform().SetRotation(engine::Quat::Identity());
            object.SetName(std::to_string(id));
            Cell* cell = object.GetComponent<Cell>();
            if (cell == nullptr) {
                // Stops at the first bad copy, because the list filled below is later dereferenced
                // without null checks.
                throw std::logic_error("cell template '" + cellTemplate + "' has no Cell");
            }
            cell->Initialize(*this, id);
            object.SetParent(&grid, true);
            registry.Cells().push_back(cell);
            // The running offset adds the gap between cells to the whole-number column: column 2
            // lies at 0.8 + 2 = 2.8, a pitch of 1.4.
            totalOffsetZ += OffsetAmount;
            ++id;
        }
        // Each row starts again at z = 0, while x keeps growing: row 6 lies at 2.4 + 6 = 8.4.
        totalOffsetZ = 0.0f;
        totalOffsetX += OffsetAmount;
    }
    // The offsets are members, so x must go back to 0 or the next grid would start displaced. The
    // loop has already reset z.
    totalOffsetX = 0.0f;

    for (Cell* cell : registry.Cells()) {
        registry.AddTransform(cell->GetTransform());
    }
    AlignToCenter();
}

// Needs parentGrid_ set and all 49 children present, so it runs at the end of CreateGrid.
void GameBoard::AlignToCenter() {
    engine::SceneObject& grid = *parentGrid_.Get();
    const engine::Vec3 p0 = grid.Child(0).GetTransform().Position();
    const engine::Vec3 p48 = grid.Child(48).GetTransform().Position();
    const engine::Vec3 span = p48 - p0;
    // Direction times half the length is half the diagonal. Cells 0 and 48 are (8.4, 0, 8.4)
    // apart, so the grid moves by (-4.2, 0, -4.2) and cell 24, built at x = z = 4.2, lands at x =
    // z = 0.
    grid.GetTransform().Translate(-span.Normalized() * (span.Magnitude() * 0.5f), true);
    // The corners are deactivated rather than removed, so the children after them keep their
    // indices.
    for (std::size_t corner : {0u, 6u, 42u, 48u}) {
        grid.Child(corner).SetActive(false);
    }
}

}  // namespace game
