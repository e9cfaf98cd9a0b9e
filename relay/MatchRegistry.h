#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/Protocol.h"

// Where a relay keeps the matches that wait for a client, so that a list
// request can find them: in this process alone, or shared by several relays.
namespace relay {

// One waiting match as the registry holds it.
struct RegistryEntry {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t size = 2;
    bool listed = true;
    bool isPrivate = false;
    std::int32_t elo = 0;
    std::uint32_t domain = 0;
    // Which relay hosts it, and the address that relay was told to hand out.
    std::string instance;
    std::string address;
    // Ties in a list go to the older match.
    std::uint64_t createdOrder = 0;
};

enum class RegistryResult { Ok, Taken, Unreachable };

// The list rules every registry keeps: only listed matches of the request's
// domain; a private match only for a request naming it exactly; a name filter
// keeps that name alone; nearest Elo first when the request gives one, then
// the oldest; pages of at most kMaxPageSize.
bool ListShows(const RegistryEntry& entry, const engine::net::ListRequestMessage& request);
std::uint32_t ListPageSize(const engine::net::ListRequestMessage& request);
// Orders what a list may show by those rules and cuts the request's page.
std::vector<engine::net::MatchEntry> ListPage(std::vector<const RegistryEntry*> shown,
                                              const engine::net::ListRequestMessage& request);

class MatchRegistry {
  public:
    using PublishDone = std::function<void(RegistryResult result, const std::string& why)>;
    using ListDone = std::function<void(bool ok, const std::string& why,
                                        std::vector<engine::net::MatchEntry> matches)>;
    using LookupDone =
        std::function<void(bool ok, const std::string& why, std::optional<RegistryEntry> entry)>;

    virtual ~MatchRegistry() = default;

    // Adds or replaces this relay's entry. Each callback runs once, maybe
    // inside the call itself.
    virtual void Publish(const RegistryEntry& entry, PublishDone done) = 0;
    virtual void Remove(std::uint32_t id) = 0;
    virtual void List(const engine::net::ListRequestMessage& request, ListDone done) = 0;
    virtual void Lookup(std::uint32_t id, LookupDone done) = 0;
    // For the health line.
    virtual std::string Describe() const = 0;
};

// The registry of a single relay: entries in a map, every answer at once.
class InMemoryRegistry final : public MatchRegistry {
  public:
    void Publish(const RegistryEntry& entry, PublishDone done) override;
    void Remove(std::uint32_t id) override;
    void List(const engine::net::ListRequestMessage& request, ListDone done) override;
    void Lookup(std::uint32_t id, LookupDone done) override;
    std::string Describe() const override { return "in memory"; }

  private:
    std::unordered_map<std::uint32_t, RegistryEntry> entries_;
};

}  // namespace relay
