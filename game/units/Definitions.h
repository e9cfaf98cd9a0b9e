#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Runtime.h"
#include "game/units/Ability.h"
#include "game/units/ContentTypes.h"
#include "game/units/Unit.h"

namespace game {

// The unit and ability definitions made from the content, and the templates
// they are built from. One per Runtime, kept in its services.
class Definitions {
  public:
    // The content must already be validated (LoadContent).
    explicit Definitions(Content content);

    const Content& GetContent() const { return content_; }
    const Unit* FindUnit(std::string_view name) const;
    const Ability* FindAbility(std::string_view id) const;
    const std::vector<std::unique_ptr<Unit>>& Units() const { return units_; }
    // The five ranks of one proc skill array (blastOnHit = 0 ... hasteOnMove = 5).
    std::vector<const Ability*> ProcAbilities(std::size_t skillArray) const;

    static std::string ProjectileTemplateName(const Ability& ability);

    // Registers the cell, floating text, unit, ability, effect and projectile
    // templates.
    void RegisterTemplates(engine::Runtime& runtime) const;

    // Loads the content of an assets folder into the runtime's services and
    // registers the templates; every problem is logged at error level with its
    // file and field, and nothing is registered when there is one.
    static Definitions* Load(engine::Runtime& runtime, const std::filesystem::path& assetsDir);

    // A digest of the content files a match plays by, so a replay is never
    // re-run on other numbers. Set by Load.
    std::string contentDigest;

  private:
    Content content_;
    std::vector<std::unique_ptr<Ability>> abilities_;
    std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace game
