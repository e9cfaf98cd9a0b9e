#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Runtime.h"
#include "game/units/Ability.h"
#include "game/units/ContentLoader.h"
#include "game/units/ContentTypes.h"
#include "game/units/Unit.h"

namespace game {

// Content read and checked once, for the many Runtimes of a batch of
// matches: each takes its own copy, so nothing is shared while they play.
struct LoadedContent {
    Content content;
    std::string digest;

    // Null when the folder's content has errors, each in errors with its file
    // and field.
    static std::shared_ptr<const LoadedContent> Read(const std::filesystem::path& assetsDir,
                                                     std::vector<ContentError>& errors);
};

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
    // The same from content read before.
    static Definitions& Load(engine::Runtime& runtime, const LoadedContent& loaded);

    // A digest of the content files a match plays by, so a replay is never
    // re-run on other numbers. Set by Load.
    std::string contentDigest;

  private:
    Content content_;
    std::vector<std::unique_ptr<Ability>> abilities_;
    std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace game
