/*
 * Keeps waiting matches in a map and applies the filter, order and page cut of a list request.
 * List gathers pointers to the entries ListShows accepts and gives them to ListPage, which sorts
 * them and copies out one page. The pointers lead into the map, so it must not change in between.
 * Callbacks run before the call returns.
 */
#include "relay/MatchRegistry.h"

#include <algorithm>
#include <cstdlib>

namespace relay {

namespace net = engine::net;

bool ListShows(const RegistryEntry& entry, const net::ListRequestMessage& request) {
    if (!entry.listed || entry.domain != request.domain) {
        return false;
    }
    // A private match shows only to the one who names it; an empty filter
    // never names one.
    const bool named = !request.nameFilter.empty() && entry.name == request.nameFilter;
    return entry.isPrivate ? named : (request.nameFilter.empty() || named);
}

std::uint32_t ListPageSize(const net::ListRequestMessage& request) {
    // Zero and anything above the maximum both become kMaxPageSize, so the result is never 0.
    return request.pageSize == 0 || request.pageSize > net::kMaxPageSize ? net::kMaxPageSize
                                                                         : request.pageSize;
}

void InMemoryRegistry::Publish(const RegistryEntry& entry, PublishDone done) {
    entries_[entry.id] = entry;
    if (done) {
        done(RegistryResult::Ok, "");
    }
}

void InMemoryRegistry::Remove(std::uint32_t id) {
    entries_.erase(id);
}

std::vector<net::MatchEntry> ListPage(std::vector<const RegistryEntry*> found,
                                      const net::ListRequestMessage& request) {
    auto distance = [&](const RegistryEntry* entry) {
        return std::llabs(static_cast<long long>(entry->elo) - request.elo);
    };
    std::sort(found.begin(), found.end(), [&](const RegistryEntry* a, const RegistryEntry* b) {
        // An Elo of 0 in the request means none was given. With 1500 asked for, an entry at 1450
        // (distance 50) comes before one at 1600 (distance 100).
        if (request.elo != 0 && distance(a) != distance(b)) {
            return distance(a) < distance(b);
        }
        if (a->createdOrder != b->createdOrder) {
            return a->createdOrder < b->createdOrder;
        }
        // The id settles the last ties, so the order does not depend on the map's and pages fit
        // together.
        return a->id < b->id;
    });
    const std::uint64_t pageSize = ListPageSize(request);
    // Computed in 64 bits so that a huge page number cannot wrap round to an early page. With 45
    // matches and a page size of 20, page 2 starts at 40 and holds 5; page 3 is empty.
    const std::uint64_t first = static_cast<std::uint64_t>(request.page) * pageSize;
    std::vector<net::MatchEntry> page;
    for (std::uint64_t i = first; i < found.size() && i < first + pageSize; ++i) {
        const RegistryEntry& entry = *found[i];
        page.push_back({entry.id, entry.name, entry.size, 1, entry.elo});
    }
    return page;
}

void InMemoryRegistry::List(const net::ListRequestMessage& request, ListDone done) {
    std::vector<const RegistryEntry*> found;
    for (const auto& [id, entry] : entries_) {
        if (ListShows(entry, request)) {
            found.push_back(&entry);
        }
    }
    if (done) {
        done(true, "", ListPage(std::move(found), request));
    }
}

void InMemoryRegistry::Lookup(std::uint32_t id, LookupDone done) {
    const auto it = entries_.find(id);
    if (done) {
        done(true, "", it == entries_.end() ? std::nullopt : std::optional(it->second));
    }
}

}  // namespace relay
