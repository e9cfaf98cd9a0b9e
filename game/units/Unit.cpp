/*
 * Turns a unit definition into scene objects. BuildTemplate builds one shared tree per kind of
 * unit, and Initialize and BuildShowcase each instantiate it by TemplateName and adapt the copy by
 * palette, team and tier. Both find parts by child index, so the order in which the template
 * creates its children is a contract between the three. Initialize goes on to attach the
 * UnitEntity and build its abilities, while BuildShowcase stops at the model and strips what a
 * display does not need.
 */
#include "game/units/Unit.h"

#include <stdexcept>
#include <utility>

#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Animator.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateUnit.h"
#include "game/presentation/ShadowCaster.h"
#include "game/presentation/UnitFlash.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Health.h"
#include "game/units/UnitBodies.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
// Rejects only values above None. None itself passes, so a definition without a tier can exist;
// the tier switches in Initialize and BuildShowcase refuse it.
void CheckTier(UnitTier tier) {
    if (static_cast<int>(tier) > static_cast<int>(UnitTier::None)) {
        throw std::invalid_argument("tier is outside its enumeration");
    }
}

// Creates a child object carrying one mesh. The active flag is set on the child, not on the
// renderer, so a part made inactive is shown later with SetActive(true), as the team markers are.
engine::MeshRenderer& AddMesh(engine::Runtime& rt, engine::SceneObject& parent, const char* name,
                              engine::MeshShape shape, engine::Vec3 size, engine::Vec3 at,
                              engine::Color color, bool active) {
    auto& part = rt.CreateObject(name, &parent);
    part.GetTransform().SetLocalPosition(at);
    auto& mesh = part.AddComponent<engine::MeshRenderer>(shape, size, color);
    part.SetActive(active);
    return mesh;
}

// The body's trunk and every part of its build wear the team's colour.
void TintBody(engine::SceneObject& body, engine::Color tint) {
    for (engine::MeshRenderer* mesh : body.GetComponents<engine::MeshRenderer>()) {
        mesh->GetMaterial().color = tint;
    }
    for (engine::SceneObject* part : body.Children()) {
        TintBody(*part, tint);
    }
}
// Every part painted in one colour takes another: how a unit built from the
// shared template takes the palette's colours.
void Repaint(engine::SceneObject& object, engine::Color from, engine::Color to) {
    for (engine::MeshRenderer* mesh : object.GetComponents<engine::MeshRenderer>()) {
        // An exact comparison of colours. It finds the accent parts because the template hands
        // them the same accentColor value unchanged; a part built in a shade computed from the
        // accent would be missed.
        if (mesh->GetMaterial().color == from) {
            mesh->GetMaterial().color = to;
        }
    }
    for (engine::SceneObject* part : object.Children()) {
        Repaint(*part, from, to);
    }
}
}  // namespace

engine::Color Unit::TeamTint(engine::Runtime& runtime, UnitTeam team) {
    if (GameBoard::CurrentPalette(runtime) == GameBoard::Palette::ColourBlind) {
        return GameBoard::TeamColor(team, GameBoard::Palette::ColourBlind);
    }
    // Reached only outside the colour-blind palette. None, like any value without a case, drops
    // out of the switch and gets white.
    switch (team) {
        case UnitTeam::Yellow:
            return YellowTint();
        case UnitTeam::Purple:
            return PurpleTint();
        case UnitTeam::None:
            break;
    }
    return engine::Color::White();
}

// Falls back to the ordinary accent when the body defines no colour-blind one, so callers compare
// the result with accentColor to learn whether a repaint is needed.
engine::Color Unit::AccentColor(engine::Runtime& runtime, const BodyStyle& body) {
    if (GameBoard::CurrentPalette(runtime) == GameBoard::Palette::ColourBlind &&
        body.colorBlindAccentColor) {
        return *body.colorBlindAccentColor;
    }
    return body.accentColor;
}

Unit::Unit(const UnitData& data, std::vector<const Ability*> abilities)
    : data_(data), abilities_(std::move(abilities)) {
    CheckTier(data_.tier);
    // Each step down from King allows one more copy and halves both values: King 1, 160 and 40;
    // Knight 2, 80 and 20; Pawn 3, 40 and 10. The disenchant value is thus a quarter of the craft
    // value in each of these tiers. None leaves both values at 0.
    switch (data_.tier) {
        case UnitTier::King:
            maxQuantity_ = 1;
            craftValue_ = 160;
            disenchantValue_ = 40;
            break;
        case UnitTier::Knight:
            maxQuantity_ = 2;
            craftValue_ = 80;
            disenchantValue_ = 20;
            break;
        case UnitTier::Pawn:
            maxQuantity_ = 3;
            craftValue_ = 40;
            disenchantValue_ = 10;
            break;
        case UnitTier::None:
            maxQuantity_ = static_cast<int>(UnitTier::None) + 1;
            break;
    }
}

void Unit::BuildTemplate(engine::SceneObject& root, const UnitData& data) {
    auto& rt = root.GetRuntime();
    root.SetName(data.name);
    root.SetLayer(GameBoard::UnitLayer);
    // Both Initialize and BuildShowcase switch this root animator off on their copies; the one on
    // "Body" below is separate and carries the action states.
    auto& rootAnimator = root.AddComponent<engine::Animator>();
    rootAnimator.AddState("Idle");
    // Makes the unit's shadow on its first frame, then waits for it to act.
    root.AddComponent<ShadowCaster>();
    root.AddComponent<engine::SphereCollider>(engine::Vec3{}, 0.5f);

    // Must stay the root's first child: the copies reach it as Child(0).
    auto& model = rt.CreateObject("Model", &root);
    model.AddComponent<Health>();
    const engine::Color accent = data.body.accentColor;
    const engine::Color cloth{0.85f, 0.85f, 0.85f, 1.0f};

    // Children by index: 0 animated body, 1 default body, 2 Purple marker,
    // 3 Yellow marker, 4 King body, 5 Knight body; then the base parts.
    auto& body = rt.CreateObject("Body", &model);
    auto& attack = body.AddComponent<engine::Animator>();
    attack.AddState("Idle");
    for (const char* state : {"Move", "Leap", "Teleport", "Cast", "Attack", "Shoot", "QuickCast"}) {
        attack.AddState(state);
    }
    const HeadPlace head = HeadOf(data.body.shape);
    AddMesh(rt, body, "Head", engine::MeshShape::Sphere, {head.size, head.size, head.size}, head.at,
            accent, true);
    // The prop hangs under "Body" beside the head, so it moves with the animated object and not
    // with the tier bodies.
    BuildProp(rt, body, data.body.prop, data.body.shape, accent);
    // The three builds share the unit's shape; the King's and the Knight's
    // are a little fuller. Each is the tint target of its tier.
    auto& pawnBody = rt.CreateObject("Default Body", &model);
    // The trunk's renderer is made here to give it the cloth colour. BuildTorso reuses an existing
    // renderer and sets only its shape and size, so the colour survives.
    pawnBody.AddComponent<engine::MeshRenderer>().GetMaterial().color = cloth;
    BuildTorso(rt, pawnBody, data.body.shape, 1.0f, cloth);
    // The height depends on the prop as well as the shape, so that the marker clears tall
    // headgear. Both markers start hidden.
    const engine::Vec3 marker{0.0f, MarkerHeight(data.body.shape, data.body.prop), 0.0f};
    AddMesh(rt, model, "Purple Marker", engine::MeshShape::Cone, {0.2f, 0.2f, 0.2f}, marker,
            Unit::PurpleTint(), false);
    AddMesh(rt, model, "Yellow Marker", engine::MeshShape::Cone, {0.2f, 0.2f, 0.2f}, marker,
            Unit::YellowTint(), false);
    // King before Knight gives them indices 4 and 5. They start hidden while "Default Body" stays
    // active, which is why a Pawn needs no body switch.
    for (const auto& [name, grow] :
         {std::pair{"King Body", 1.06f}, std::pair{"Knight Body", 1.03f}}) {
        auto& tierBody = rt.CreateObject(name, &model);
        tierBody.AddComponent<engine::MeshRenderer>().GetMaterial().color = cloth;
        BuildTorso(rt, tierBody, data.body.shape, grow, cloth);
        tierBody.SetActive(false);
    }
    // The three base parts are stacked by height: the first disc tops out at 0.045, the second
    // spans 0.04 to 0.08 and the small box sits on it from 0.08 to 0.10. The box lies off centre
    // towards positive z, the unit's forward side.
    AddMesh(rt, model, "Base", engine::MeshShape::Cylinder, {0.8f, 0.05f, 0.8f},
            {0.0f, 0.02f, 0.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, true);
    AddMesh(rt, model, "Cylinder", engine::MeshShape::Cylinder, {0.7f, 0.04f, 0.7f},
            {0.0f, 0.06f, 0.0f}, accent, true);
    AddMesh(rt, model, "Cube", engine::MeshShape::Box, {0.15f, 0.02f, 0.15f}, {0.0f, 0.09f, 0.3f},
            accent, true);
}

UnitEntity& Unit::Initialize(GameBoard& board, engine::Vec3 startPosition, float yRot,
                             UnitTeam unitTeam, std::uint8_t unitId,
                             const std::vector<const Ability*>* procAbilities) const {
    // Checked before Instantiate, so a bad team leaves no object in the scene.
    if (static_cast<int>(unitTeam) > static_cast<int>(UnitTeam::None)) {
        throw std::invalid_argument("unitTeam is outside its enumeration");
    }
    CheckTier(data_.tier);
    auto& rt = board.GetRuntime();
    engine::SceneObject& root = rt.Instantiate(TemplateName());
    root.GetTransform().SetPosition(startPosition);
    root.GetTransform().SetRotation(engine::Quat::Euler(0.0f, yRot, 0.0f));
    lastBuilt_ = root.SelfRef();
    engine::SceneObject& model = root.Child(0);
    // The Pawn's body is the starting tint target; the tier switch below replaces it for a Knight
    // or King.
    engine::MeshRenderer* tintTarget = model.Child(1).GetComponent<engine::MeshRenderer>();

    model.AddComponent<AnimateUnit>();
    model.AddComponent<UnitFlash>();
    auto& entity = root.AddComponent<UnitEntity>();
    // Done before the abilities are built, since each of them is initialized with this entity as
    // its owner.
    entity.Initialize(*this, board, unitTeam, unitId);

    // The template is shared and built once; a palette chosen since then
    // repaints this copy.
    const engine::Color accent = AccentColor(rt, data_.body);
    if (accent != data_.body.accentColor) {
        // Has to come before the team colours are applied. Repaint matches by colour alone, so a
        // marker or cloth part that happens to equal the accent is changed too, and the tinting
        // below then puts it right.
        Repaint(model, data_.body.accentColor, accent);
    }
    for (const auto& [marker, team] :
         {std::pair{2, UnitTeam::Purple}, std::pair{3, UnitTeam::Yellow}}) {
        if (auto* mesh = model.Child(marker).GetComponent<engine::MeshRenderer>()) {
            mesh->GetMaterial().color = TeamTint(rt, team);
        }
    }
    if (unitTeam == UnitTeam::Yellow) {
        model.Child(3).SetActive(true);
    } else if (unitTeam == UnitTeam::Purple) {
        model.Child(2).SetActive(true);
    }

    switch (data_.tier) {
        case UnitTier::Pawn:
            brawlValue_ = 1;
            // The numbering runs from the top: tier1Scale is the King's, tier3Scale the Pawn's.
            // Only the model is scaled, so the collider on the root keeps its own size.
            model.GetTransform().SetLocalScale(data_.tier3Scale);
            break;
        case UnitTier::Knight:
            brawlValue_ = 2;
            model.GetTransform().SetLocalScale(data_.tier2Scale);
            model.Child(1).SetActive(false);
            model.Child(5).SetActive(true);
            tintTarget = model.Child(5).GetComponent<engine::MeshRenderer>();
            break;
        case UnitTier::King:
            brawlValue_ = 3;
            model.GetTransform().SetLocalScale(data_.tier1Scale);
            model.Child(1).SetActive(false);
            model.Child(4).SetActive(true);
            tintTarget = model.Child(4).GetComponent<engine::MeshRenderer>();
            break;
        case UnitTier::None:
            throw std::invalid_argument("tier must be King, Knight or Pawn to spawn");
    }
    // A unit with no team keeps the template's cloth colour and shows no marker.
    if (tintTarget != nullptr && unitTeam != UnitTeam::None) {
        TintBody(tintTarget->Object(), TeamTint(rt, unitTeam));
    }

    // Created after the template's children, so the model remains Child(0).
    auto& abilityHolder = rt.CreateObject("Abilities", &root);
    abilityHolder.GetTransform().SetLocalPosition(engine::Vec3::Zero());
    if (auto* animator = root.GetComponent<engine::Animator>()) {
        animator->SetEnabled(false);
    }

    std::vector<AbilityEntity*> abilities;
    for (const Ability* ability : abilities_) {
        // Empty entries are dropped, not kept as gaps: abilities {A, null, B} give a list of two
        // in which B moves from index 2 to index 1.
        if (ability != nullptr) {
            abilities.push_back(&ability->Initialize(entity, abilityHolder));
        }
    }
    // Proc abilities are built under the same holder and owner but kept in their own list, which
    // stays empty when the caller passes null.
    std::vector<AbilityEntity*> procs;
    if (procAbilities != nullptr) {
        for (const Ability* ability : *procAbilities) {
            if (ability != nullptr) {
                procs.push_back(&ability->Initialize(entity, abilityHolder));
            }
        }
    }
    entity.SetAbilities(std::move(abilities));
    entity.SetProcAbilities(std::move(procs));
    return entity;
}

engine::SceneObject& Unit::BuildShowcase(engine::Runtime& rt, engine::SceneObject* parent,
                                         UnitTeam unitTeam) const {
    CheckTier(data_.tier);
    if (static_cast<int>(unitTeam) > static_cast<int>(UnitTeam::None)) {
        throw std::invalid_argument("unitTeam is outside its enumeration");
    }
    engine::SceneObject& root = rt.Instantiate(TemplateName(), parent);
    // Off before its first frame, so no shadow plane is ever made.
    if (auto* shadow = root.GetComponent<ShadowCaster>()) {
        shadow->SetEnabled(false);
        shadow->Destroy();
    }
    if (auto* animator = root.GetComponent<engine::Animator>()) {
        animator->SetEnabled(false);
    }
    engine::SceneObject& model = root.Child(0);
    const engine::Color accent = AccentColor(rt, data_.body);
    if (accent != data_.body.accentColor) {
        Repaint(model, data_.body.accentColor, accent);
    }
    // Looked up by name and not by index, so a template lacking one of these parts is simply
    // skipped.
    for (const char* base : {"Base", "Cylinder", "Cube"}) {
        if (engine::SceneObject* part = model.FindChild(base)) {
            part->SetActive(false);
        }
    }
    engine::MeshRenderer* tintTarget = model.Child(1).GetComponent<engine::MeshRenderer>();
    // The same body choice as in Initialize, without touching brawlValue_. A change to the child
    // order or to a tier's scale has to be made in both switches.
    switch (data_.tier) {
        case UnitTier::Pawn:
            model.GetTransform().SetLocalScale(data_.tier3Scale);
            break;
        case UnitTier::Knight:
            model.GetTransform().SetLocalScale(data_.tier2Scale);
            model.Child(1).SetActive(false);
            model.Child(5).SetActive(true);
            tintTarget = model.Child(5).GetComponent<engine::MeshRenderer>();
            break;
        case UnitTier::King:
            model.GetTransform().SetLocalScale(data_.tier1Scale);
            model.Child(1).SetActive(false);
            model.Child(4).SetActive(true);
            tintTarget = model.Child(4).GetComponent<engine::MeshRenderer>();
            break;
        case UnitTier::None:
            throw std::invalid_argument("tier must be King, Knight or Pawn to show");
    }
    if (unitTeam != UnitTeam::None) {
        if (tintTarget != nullptr) {
            TintBody(tintTarget->Object(), TeamTint(rt, unitTeam));
        }
        // None is already excluded here, so anything but Yellow is Purple; 3 and 2 are the marker
        // indices fixed by BuildTemplate.
        const int marker = unitTeam == UnitTeam::Yellow ? 3 : 2;
        if (auto* mesh = model.Child(marker).GetComponent<engine::MeshRenderer>()) {
            mesh->GetMaterial().color = TeamTint(rt, unitTeam);
        }
        model.Child(marker).SetActive(true);
    }
    return root;
}

}  // namespace game
