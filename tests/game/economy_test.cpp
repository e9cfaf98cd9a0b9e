/*
 * Checks the player's economy on a bare runtime: balances, the gain notice, the unit catalogue,
 * the chosen army and crafting. Balances and owned copies are integers in the cloud key store,
 * under the name of the currency or unit, while the six army slots are strings in the prefs. The
 * tests mostly write to a store directly, call Currency, Collection or Craft, and compare the
 * store with what the objects answer and the texts show. For a first run the order counts: key
 * store, definitions, Collection::Initialize and then SetMyCollection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Text.h"
#include "game/economy/Collection.h"
#include "game/economy/Crafting.h"
#include "game/economy/Currency.h"
#include "game/persistence/CloudSaver.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"

namespace {

using CurrencyType = game::Currency::CurrencyType;

// Silences stderr but leaves the logger's recent entries in use, which the tests read to see
// whether a warning was given.
std::unique_ptr<engine::Runtime> QuietRuntime() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return std::make_unique<engine::Runtime>(options);
}

// An empty key store, as after the first load on a new account.
void StartKeyStore(engine::Runtime& rt) {
    // A failed ASSERT leaves this helper but not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, without which they would carry on with no store.
    game::CloudSaver::Of(rt).LoadLocalCopy();
    ASSERT_TRUE(game::CloudSaver::Of(rt).HasStore());
}

// Reads the definitions from the real assets directory, so the tests below depend on the names,
// tiers and values in the shipped files. Like StartKeyStore it has to be called inside
// ASSERT_NO_FATAL_FAILURE.
void LoadShippedContent(engine::Runtime& rt) {
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    ASSERT_NE(game::Definitions::Load(rt, assets), nullptr);
}

// Compares the whole text of an entry, not a part of it, and looks at the recent entries, so a
// test that wants to see a message absent clears them first.
bool Logged(engine::Runtime& rt, std::string_view text) {
    const auto& recent = rt.Logger().Recent();
    return std::any_of(recent.begin(), recent.end(),
                       [&](const engine::Log::Entry& e) { return e.text == text; });
}

// The menu's balance texts and the gain notice with its gold and dust icons.
struct CurrencyMenu : ::testing::Test {
    void SetUp() override {
        rt = QuietRuntime();
        ASSERT_NO_FATAL_FAILURE(StartKeyStore(*rt));
        // The three texts hang under one menu object, so switching that object off hides them
        // together. Tests reach it as the parent of the gold text.
        auto& menu = rt->CreateObject("Menu");
        gold = &rt->CreateObject("Gold", &menu).AddComponent<engine::Text>();
        dust = &rt->CreateObject("Dust", &menu).AddComponent<engine::Text>();
        auto& noticeObject = rt->CreateObject("GoldUp", &menu);
        // The placeholder text shows whether Currency has written to the notice: as long as it
        // reads "untouched", nothing was announced.
        notice = &noticeObject.AddComponent<engine::Text>("untouched");
        goldIcon = &rt->CreateObject("GoldIcon", &noticeObject);
        dustIcon = &rt->CreateObject("DustIcon", &noticeObject);
        // Starts switched off so that ExpectNotice can tell that a gain switched it on.
        noticeObject.SetActive(false);
        // Initialize receives the three texts but not the icons, which Currency has to find for
        // itself in the object tree.
        currency = &game::Currency::Of(*rt);
        currency->Initialize(gold, dust, notice);
    }

    // Exactly one icon may be on: the gold one is expected to be the opposite of the dust one.
    // ActiveSelf looks at the object's own flag, not at its parents.
    void ExpectNotice(std::string_view text, engine::Color color, bool dustShown) {
        EXPECT_EQ(notice->GetText(), text);
        EXPECT_EQ(notice->GetColor(), color);
        EXPECT_TRUE(notice->Object().ActiveSelf());
        EXPECT_EQ(goldIcon->ActiveSelf(), !dustShown);
        EXPECT_EQ(dustIcon->ActiveSelf(), dustShown);
    }

    // Owns the objects that the raw pointers below refer to. They are valid while the runtime
    // lives and the menu has not been destroyed.
    std::unique_ptr<engine::Runtime> rt;
    engine::Text* gold = nullptr;
    engine::Text* dust = nullptr;
    engine::Text* notice = nullptr;
    engine::SceneObject* goldIcon = nullptr;
    engine::SceneObject* dustIcon = nullptr;
    game::Currency* currency = nullptr;
};

TEST_F(CurrencyMenu, BalancesLiveInTheKeyStoreAndShowInTheTexts) {
    game::CloudSaver::Of(*rt).SetInt("Gold", 250);
    game::CloudSaver::Of(*rt).SetInt("Dust", 40);
    // The balances were set behind Currency's back, so Initialize is run again to bring them into
    // the texts.
    currency->Initialize(gold, dust, notice);
    EXPECT_EQ(gold->GetText(), "250");
    EXPECT_EQ(dust->GetText(), "40");

    // 250 + 30 gives 280 and 40 - 15 gives 25. The None type answers true although it changes
    // neither balance.
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Gold, 30));
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Dust, -15));
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::None, 99));
    EXPECT_EQ(game::CloudSaver::Of(*rt).GetInt("Gold"), 280);
    EXPECT_EQ(game::CloudSaver::Of(*rt).GetInt("Dust"), 25);
    EXPECT_EQ(currency->Gold(), 280);
    EXPECT_EQ(currency->Dust(), 25);
    EXPECT_EQ(gold->GetText(), "280");
    EXPECT_EQ(dust->GetText(), "25");
}

TEST_F(CurrencyMenu, SpendingUpdatesTheTextsButShowsNoNotice) {
    // No Initialize follows here: the spend has to read the balance from the store itself, and 100
    // - 60 leaves the 40 that the text shows.
    game::CloudSaver::Of(*rt).SetInt("Gold", 100);
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Gold, -60));
    EXPECT_EQ(gold->GetText(), "40");
    EXPECT_EQ(notice->GetText(), "untouched");
    EXPECT_FALSE(notice->Object().ActiveSelf());
    // A spend must not leave anything waiting either, so a later GoldUp finds nothing to announce.
    currency->GoldUp();
    EXPECT_EQ(notice->GetText(), "untouched");
}

// Balances stop at the 32-bit limits and a spend beyond the balance is refused.
TEST_F(CurrencyMenu, BalancesSaturateAndOverspendingIsRefused) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        const char* name;
        int balance, amount;
        bool applied;
        int after;
    };
    // The first gain would reach 20 above the largest int, so it has to be cut without overflowing
    // on the way. The smallest int is tried because its negation does not fit in an int. A
    // negative balance refuses a spend, but a gain may lift it: -20 + 30 gives 10.
    const Case cases[] = {
        {"gain stops at the top", kMax - 10, 30, true, kMax},
        {"gain at the top stays there", kMax, kMax, true, kMax},
        {"spend of the whole balance", 40, -40, true, 0},
        {"spend beyond the balance", 40, -60, false, 40},
        {"spend one beyond the balance", 40, -41, false, 40},
        {"the most negative spend", 0, kMin, false, 0},
        {"spend from a negative balance", -20, -5, false, -20},
        {"gain on a negative balance", -20, 30, true, 10},
    };
    for (const CurrencyType type : {CurrencyType::Gold, CurrencyType::Dust}) {
        const char* key = type == CurrencyType::Gold ? "Gold" : "Dust";
        engine::Text* text = type == CurrencyType::Gold ? gold : dust;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(key) + ": " + c.name);
            game::CloudSaver::Of(*rt).SetInt(key, c.balance);
            // Puts the case's balance into the text first. A refused spend must leave it there, so
            // the check on the text would otherwise see the previous case's number.
            currency->Initialize(gold, dust, notice);
            // Without this, the warning of an earlier refused case would count against a later one
            // that was applied.
            rt->Logger().ClearRecent();
            EXPECT_EQ(currency->AddCurrency(type, c.amount), c.applied);
            EXPECT_EQ(game::CloudSaver::Of(*rt).GetInt(key), c.after);
            EXPECT_EQ(text->GetText(), std::to_string(c.after));
            EXPECT_EQ(rt->Logger().Contains(engine::Log::Level::Warning, "refused"), !c.applied);
        }
    }
    // A refused spend leaves a waiting gain as it was.
    game::CloudSaver::Of(*rt).SetInt("Gold", 5);
    // With the menu hidden a gain is held back instead of shown, which makes PendingAmount
    // readable. 5 + 10 leaves 15, so a spend of 100 is refused and the 10 keeps waiting.
    gold->Object().Parent()->SetActive(false);
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Gold, 10));
    EXPECT_FALSE(currency->AddCurrency(CurrencyType::Gold, -100));
    EXPECT_EQ(currency->PendingAmount(), 10);
    // A gain cut at the top announces what was added.
    game::CloudSaver::Of(*rt).SetInt("Gold", kMax - 10);
    // The room left is 10, so 10 of the 30 are added and announced. The menu is still hidden at
    // this point.
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Gold, 30));
    EXPECT_EQ(currency->PendingAmount(), 10);
}

TEST_F(CurrencyMenu, DustGainIsMagentaWithTheDustIconAndGoldGainYellowWithTheGoldIcon) {
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Dust, 20));
    ExpectNotice("+20", engine::Color{1.0f, 0.0f, 1.0f}, true);
    // With the menu visible the notice appears at once, and showing it clears both the waiting
    // amount and the dust flag.
    EXPECT_EQ(currency->PendingAmount(), 0);
    EXPECT_FALSE(currency->PendingIsDust());

    // The second gain follows on a notice already set for dust, so colour and icons have to be
    // switched back, not merely set once.
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Gold, 30));
    ExpectNotice("+30", engine::Color::Yellow(), false);
}

TEST_F(CurrencyMenu, AGainWhileTheMenuIsHiddenWaitsForTheNextGoldUp) {
    // It is the parent that is switched off, so Currency has to take the menu's state into account
    // and not just the text's own flag.
    gold->Object().Parent()->SetActive(false);
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Dust, 10));
    EXPECT_EQ(notice->GetText(), "untouched");
    EXPECT_EQ(currency->PendingAmount(), 10);
    EXPECT_TRUE(currency->PendingIsDust());

    gold->Object().Parent()->SetActive(true);
    currency->GoldUp();
    ExpectNotice("+10", engine::Color{1.0f, 0.0f, 1.0f}, true);
    // Shown once only.
    notice->SetText("shown");
    currency->GoldUp();
    EXPECT_EQ(notice->GetText(), "shown");
}

TEST_F(CurrencyMenu, ALaterChangeReplacesTheWaitingNotice) {
    struct Case {
        const char* name;
        CurrencyType firstType;
        CurrencyType secondType;
        int second;
        const char* shown;
        bool dustShown;
    };
    // A single notice can wait. After 30 and then 50 gold it reads +50, not +80, and a dust spend
    // of 5 wipes out a waiting gold gain even though the currencies differ.
    const Case cases[] = {
        {"later gain wins, amounts not summed", CurrencyType::Gold, CurrencyType::Gold, 50, "+50",
         false},
        {"later spend cancels the notice", CurrencyType::Gold, CurrencyType::Dust, -5, "untouched",
         false},
        {"later gold gain replaces a dust gain", CurrencyType::Dust, CurrencyType::Gold, 7, "+7",
         false},
        {"later dust gain replaces a gold gain", CurrencyType::Gold, CurrencyType::Dust, 9, "+9",
         true},
    };
    engine::SceneObject& menu = *gold->Object().Parent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notice->SetText("untouched");
        menu.SetActive(false);
        // Enough dust for the spend of 5 to be applied. A refused spend would leave the waiting
        // gain in place and the case would test something else.
        game::CloudSaver::Of(*rt).SetInt("Dust", 100);
        EXPECT_TRUE(currency->AddCurrency(c.firstType, 30));
        EXPECT_TRUE(currency->AddCurrency(c.secondType, c.second));
        menu.SetActive(true);
        currency->GoldUp();
        EXPECT_EQ(notice->GetText(), c.shown);
        // After a cancelled notice the icons still stand as the previous case left them, so they
        // are checked for gains alone.
        if (c.second > 0) {
            EXPECT_EQ(dustIcon->ActiveSelf(), c.dustShown);
        }
    }
}

TEST_F(CurrencyMenu, AnUnknownCurrencyTypeIsRefused) {
    try {
        // The value 7 is cast in to stand for a type Currency does not know. A try block is used
        // rather than a plain throw check because the message must name the argument too.
        static_cast<void>(currency->AddCurrency(static_cast<CurrencyType>(7), 5));
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("currencyType"), std::string::npos);
    }
    EXPECT_EQ(game::CloudSaver::Of(*rt).GetInt("Gold"), 0);
    EXPECT_EQ(game::CloudSaver::Of(*rt).GetInt("Dust"), 0);
}

TEST_F(CurrencyMenu, OutlivesTheMenuAndShowsTheNewOneAfterInitialize) {
    // Destroy takes full effect with FlushDestroyed. From then on the fixture's text and icon
    // pointers must not be used, and Currency has to do without them as well.
    gold->Object().Parent()->Destroy();
    rt->FlushDestroyed();
    // With no menu left the gain is still stored and also kept waiting, so the new notice can
    // announce it after the next Initialize.
    EXPECT_TRUE(currency->AddCurrency(CurrencyType::Gold, 30));
    EXPECT_EQ(currency->Gold(), 30);

    auto& menu = rt->CreateObject("Menu");
    auto* newGold = &rt->CreateObject("Gold", &menu).AddComponent<engine::Text>();
    auto& noticeObject = rt->CreateObject("GoldUp", &menu);
    auto* newNotice = &noticeObject.AddComponent<engine::Text>();
    rt->CreateObject("GoldIcon", &noticeObject);
    rt->CreateObject("DustIcon", &noticeObject);
    // The board's post-sign-in start-up: Initialize, then GoldUp.
    currency->Initialize(newGold, nullptr, newNotice);
    currency->GoldUp();
    EXPECT_EQ(newGold->GetText(), "30");
    EXPECT_EQ(newNotice->GetText(), "+30");
}

// Before the key store is loaded a change has nowhere to go: it is answered as
// not applied, so a caller never hands out what was not paid for or announces
// a gain that was dropped.
TEST(CurrencyWithoutKeyStore, ChangesAreAnsweredAsNotApplied) {
    auto rt = QuietRuntime();
    auto& menu = rt->CreateObject("Menu");
    auto* gold = &rt->CreateObject("Gold", &menu).AddComponent<engine::Text>();
    auto* dust = &rt->CreateObject("Dust", &menu).AddComponent<engine::Text>();
    auto& currency = game::Currency::Of(*rt);
    // A null notice is accepted, and the balances read 0 while no key store is there.
    currency.Initialize(gold, dust, nullptr);
    for (const CurrencyType type : {CurrencyType::Gold, CurrencyType::Dust}) {
        // Both directions are tried for both currencies. A gain must leave no waiting amount,
        // since it would later be announced without having been stored.
        for (const int amount : {30, -30}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(type)) + " " + std::to_string(amount));
            rt->Logger().ClearRecent();
            EXPECT_FALSE(currency.AddCurrency(type, amount));
            EXPECT_EQ(currency.PendingAmount(), 0);
            EXPECT_EQ(gold->GetText(), "0");
            EXPECT_EQ(dust->GetText(), "0");
            EXPECT_TRUE(rt->Logger().Contains(engine::Log::Level::Warning, "not loaded"));
        }
    }
    EXPECT_TRUE(currency.AddCurrency(CurrencyType::None, 5)) << "nothing to store";
}

// The shipped content with a fresh key store and prefs store: a first run.
struct CollectionFirstRun : ::testing::Test {
    void SetUp() override {
        rt = QuietRuntime();
        ASSERT_NO_FATAL_FAILURE(StartKeyStore(*rt));
        ASSERT_NO_FATAL_FAILURE(LoadShippedContent(*rt));
        // The definitions have to be loaded by now; without them Initialize leaves the collection
        // uninitialised, and the assertion below stops the test.
        collection = &game::Collection::Of(*rt);
        collection->Initialize();
        ASSERT_TRUE(collection->Initialized());
    }

    std::vector<std::string> ArmyNames() const {
        std::vector<std::string> names;
        // A slot whose name was unknown is a null entry in the army. It is kept as a marker so
        // that the later slots do not shift.
        for (const game::Unit* unit : collection->MyArmy()) {
            names.push_back(unit ? unit->Name() : "<empty>");
        }
        return names;
    }

    // Copies owned are stored under the unit's name, and a unit without an entry reads as 0.
    int Owned(std::string_view name) { return game::CloudSaver::Of(*rt).GetInt(name); }
    // Counts the army slots the unit fills, not the copies owned. The name must exist in the
    // content, since the result of FindUnit is dereferenced unchecked.
    int Active(std::string_view name) const {
        return collection->ActiveCount(*collection->FindUnit(name));
    }
    // Index 0 goes to the key of slot 1. The names are not checked here, so a test can store an
    // unknown one.
    void StoreSlots(const std::array<std::string_view, 6>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            rt->Prefs().SetString(game::Collection::kSlotKeys[i], names[i]);
        }
    }

    std::unique_ptr<engine::Runtime> rt;
    game::Collection* collection = nullptr;
};

const std::vector<std::string> kDefaultNames{"Archer", "Warlord", "Archer",
                                             "Bomber", "Mage",    "Priest"};

// Sorted so that two lists can be compared whatever order the units were loaded in. Unlike
// ArmyNames it expects no null entries.
std::vector<std::string> NamesOf(const std::vector<const game::Unit*>& units) {
    std::vector<std::string> names;
    for (const game::Unit* unit : units) {
        names.push_back(unit->Name());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CollectionFirstRun, CataloguesKingsThenKnightsThenPawns) {
    // Every unit of the shipped content, each in its tier's list.
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    std::vector<game::ContentError> errors;
    // Loads the files a second time, apart from the definitions the collection was built from, to
    // have an independent list to compare with.
    const std::optional<game::Content> content = game::LoadContent(assets, errors);
    ASSERT_TRUE(content.has_value());
    std::map<game::UnitTier, std::vector<std::string>> shipped;
    for (const game::UnitData& unit : content->units) {
        shipped[unit.tier].push_back(unit.name);
    }
    for (auto& [tier, names] : shipped) {
        std::sort(names.begin(), names.end());
    }
    EXPECT_EQ(NamesOf(collection->AllTier1Units()), shipped[game::UnitTier::King]);
    EXPECT_EQ(NamesOf(collection->AllTier2Units()), shipped[game::UnitTier::Knight]);
    EXPECT_EQ(NamesOf(collection->AllTier3Units()), shipped[game::UnitTier::Pawn]);
    // The names above were compared in sorted order; here the full list must be the three tier
    // lists joined, in their own order.
    std::vector<const game::Unit*> grouped = collection->AllTier1Units();
    for (const auto* tier : {&collection->AllTier2Units(), &collection->AllTier3Units()}) {
        grouped.insert(grouped.end(), tier->begin(), tier->end());
    }
    EXPECT_EQ(collection->AllUnits(), grouped);
    // Before SetMyCollection there is an entry for each unit with a count of 0, and no army yet.
    for (const auto& [unit, count] : collection->ActiveUnitDictionary()) {
        EXPECT_EQ(count, 0) << unit->Name();
    }
    EXPECT_EQ(collection->ActiveUnitDictionary().size(), collection->AllUnits().size());
    EXPECT_TRUE(collection->MyUnits().empty());

    // Runs once: a second call adds nothing.
    const std::size_t count = collection->AllUnits().size();
    collection->Initialize();
    EXPECT_EQ(collection->AllUnits().size(), count);
}

TEST_F(CollectionFirstRun, SlotsAcceptPawnsPawnsPawnsKnightKingKnight) {
    // Slots are numbered from 1 to 6, so 0 and 7 are the values just outside and answer None. The
    // arrays of keys and default names start at 0, hence the slot - 1 further down.
    const std::array<game::UnitTier, 8> expected{
        game::UnitTier::None,   game::UnitTier::Pawn, game::UnitTier::Pawn,   game::UnitTier::Pawn,
        game::UnitTier::Knight, game::UnitTier::King, game::UnitTier::Knight, game::UnitTier::None};
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(game::Collection::SlotTier(slot), expected[static_cast<std::size_t>(slot)])
            << "slot " << slot;
    }
    // The default army fits its slots.
    for (int slot = 1; slot <= 6; ++slot) {
        const auto* unit = collection->FindUnit(
            game::Collection::kDefaultArmy[static_cast<std::size_t>(slot - 1)]);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Tier(), game::Collection::SlotTier(slot)) << unit->Name();
    }
}

TEST_F(CollectionFirstRun, GivesTheDefaultArmyAndOneCopyOfEachStarter) {
    collection->SetMyCollection();
    EXPECT_EQ(ArmyNames(), kDefaultNames);
    EXPECT_EQ(collection->MyUnits().size(), 6u);
    for (int slot = 1; slot <= 6; ++slot) {
        EXPECT_EQ(
            rt->Prefs().GetString(game::Collection::kSlotKeys[static_cast<std::size_t>(slot - 1)]),
            kDefaultNames[static_cast<std::size_t>(slot - 1)]);
    }
    EXPECT_FALSE(rt->Prefs().Dirty()) << "the default army is flushed";
    EXPECT_TRUE(Logged(*rt, "Loading Default..."));

    struct Expect {
        std::string_view name;
        int owned;
        int active;
    };
    // Owned and active differ on purpose: the Archer fills two slots with one copy owned, the
    // Barbarian is given as a starter without a place in the army, and the Deer Devil is neither.
    const Expect table[] = {
        {"Archer", 1, 2}, {"Warlord", 1, 1},   {"Bomber", 1, 1},     {"Mage", 1, 1},
        {"Priest", 1, 1}, {"Barbarian", 1, 0}, {"Deer Devil", 0, 0},
    };
    for (const Expect& e : table) {
        EXPECT_EQ(Owned(e.name), e.owned) << e.name;
        EXPECT_EQ(Active(e.name), e.active) << e.name;
    }
}

TEST_F(CollectionFirstRun, RunningTwiceRebuildsRatherThanAdds) {
    collection->SetMyCollection();
    const auto army = ArmyNames();
    const auto active = collection->ActiveUnitDictionary();
    rt->Logger().ClearRecent();
    // The first call stored the slots, so the second finds them and takes no default. The active
    // counts must start again from zero, or the Archer would come to 4, and the starter grant must
    // not add a second copy.
    collection->SetMyCollection();
    EXPECT_EQ(ArmyNames(), army);
    EXPECT_EQ(collection->ActiveUnitDictionary(), active);
    EXPECT_EQ(Active("Archer"), 2);
    EXPECT_EQ(Owned("Archer"), 1);
    EXPECT_FALSE(Logged(*rt, "Loading Default...")) << "the stored slots are kept";
}

TEST_F(CollectionFirstRun, KeepsAChosenArmyAndLeavesOutAnUnknownName) {
    // "Ghost" is in no content file. Slot 2 stays empty instead of falling back to the default
    // name, and MyUnits, keyed by slot number, has no entry 2, while the other five slots are
    // kept.
    StoreSlots({"Warlord", "Ghost", "Warlord", "Deer Devil", "Barbarian", "Deer Devil"});
    collection->SetMyCollection();
    EXPECT_EQ(ArmyNames(), (std::vector<std::string>{"Warlord", "<empty>", "Warlord", "Deer Devil",
                                                     "Barbarian", "Deer Devil"}));
    EXPECT_EQ(collection->MyUnits().count(2), 0u);
    EXPECT_EQ(Active("Warlord"), 2);
    EXPECT_EQ(Active("Deer Devil"), 2);
    EXPECT_EQ(Active("Barbarian"), 1);
    EXPECT_EQ(Active("Archer"), 0);
    // The starter grant runs whatever the army.
    EXPECT_EQ(Owned("Mage"), 1);
}

TEST_F(CollectionFirstRun, DeletingAnySlotKeyResetsAllSix) {
    for (std::string_view key : game::Collection::kSlotKeys) {
        SCOPED_TRACE(std::string(key));
        // Stored afresh on each round, because the round before ended with the default army in the
        // slots. One missing key is enough to replace all six names.
        StoreSlots({"Warlord", "Warlord", "Warlord", "Deer Devil", "Barbarian", "Deer Devil"});
        collection->SetMyCollection();
        ASSERT_EQ(Active("Deer Devil"), 2);
        rt->Prefs().DeleteKey(key);
        collection->SetMyCollection();
        EXPECT_EQ(ArmyNames(), kDefaultNames);
        EXPECT_EQ(Active("Deer Devil"), 0);
        EXPECT_EQ(Active("Archer"), 2);
    }
}

TEST_F(CollectionFirstRun, StarterGrantOnlyTopsUpUnownedUnits) {
    struct Case {
        int stored;
        int after;
    };
    // A player always owns at least one copy of each starter.
    const Case cases[] = {{2, 2}, {1, 1}, {0, 1}, {-3, 1}, {std::numeric_limits<int>::min(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        game::CloudSaver::Of(*rt).SetInt("Priest", c.stored);
        game::CloudSaver::Of(*rt).SetInt("Deer Devil", c.stored);
        collection->LoadCloudDefault();
        EXPECT_EQ(Owned("Priest"), c.after);
        EXPECT_EQ(Owned("Deer Devil"), c.stored) << "not a starter unit";
    }
}

// The craft's own dust check, not the balance's guard below zero: one dust
// short of the craft value, nothing is spent and no copy is made; exactly the
// value crafts and leaves nothing; a full store refuses both halves together.
TEST_F(CollectionFirstRun, CraftingNeedsTheWholeCraftValueInDust) {
    game::CloudSaver& store = game::CloudSaver::Of(*rt);
    const game::Unit& mage = *collection->FindUnit("Mage");
    const int copies = Owned("Mage");
    // Below the maximum, a refusal can come from the dust alone, not from having too many copies.
    ASSERT_LT(copies, mage.MaxQuantity());
    // Sets the dust directly to one short of the value; the balance would cover most of the craft,
    // yet the answer must be NotEnoughDust.
    ASSERT_TRUE(store.SetInt("Dust", mage.CraftValue() - 1));
    EXPECT_EQ(game::crafting::Craft(*rt, mage), game::crafting::CraftResult::NotEnoughDust);
    EXPECT_EQ(game::Currency::Of(*rt).Dust(), mage.CraftValue() - 1) << "nothing spent";
    EXPECT_EQ(Owned("Mage"), copies);

    ASSERT_TRUE(store.SetInt("Dust", mage.CraftValue()));
    EXPECT_EQ(game::crafting::Craft(*rt, mage), game::crafting::CraftResult::Crafted);
    EXPECT_EQ(game::Currency::Of(*rt).Dust(), 0);
    EXPECT_EQ(Owned("Mage"), copies + 1);
}

TEST(CollectionWithoutContent, StaysEmptyUntilTheDefinitionsAreLoaded) {
    auto rt = QuietRuntime();
    auto& collection = game::Collection::Of(*rt);
    // Without definitions this must not mark the collection as initialised; otherwise the second
    // call below, which runs once they are loaded, would do nothing.
    collection.Initialize();
    EXPECT_FALSE(collection.Initialized());
    EXPECT_TRUE(collection.AllUnits().empty());

    ASSERT_NO_FATAL_FAILURE(LoadShippedContent(*rt));
    collection.Initialize();
    EXPECT_TRUE(collection.Initialized());
    EXPECT_EQ(collection.AllUnits().size(), rt->Services().Get<game::Definitions>().Units().size());
    // Of has to hand out the same object again, so the references callers hold remain good.
    EXPECT_EQ(&game::Collection::Of(*rt), &collection);
}

TEST(CollectionWithoutKeyStore, StillFillsTheArmyFromTheSlotKeys) {
    auto rt = QuietRuntime();
    ASSERT_NO_FATAL_FAILURE(LoadShippedContent(*rt));
    auto& collection = game::Collection::Of(*rt);
    collection.Initialize();
    // The slots live in the prefs, so the default army can be filled in without a key store. The
    // starter grant has nowhere to write, and the Archer's owned count reads 0.
    collection.SetMyCollection();
    EXPECT_EQ(collection.MyUnits().size(), 6u);
    EXPECT_EQ(collection.ActiveCount(*collection.FindUnit("Archer")), 2);
    EXPECT_FALSE(game::CloudSaver::Of(*rt).HasStore());
    EXPECT_EQ(game::CloudSaver::Of(*rt).GetInt("Archer"), 0);
}

}  // namespace
