// The saved-game payload as the platform hands it over: bytes that must be
// UTF-8 text holding the key store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/persistence/CloudData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto text = game::FromBytes(bytes);
    if (!text) {
        return 0;
    }
    if (game::ToBytes(*text) != bytes) {
        fuzz::Fail("the payload's text does not give back its bytes");
    }
    std::string error;
    if (const auto loaded = game::CloudData::FromJson(*text, &error)) {
        const auto again = game::CloudData::FromJson(loaded->ToJson(), &error);
        if (!again || again->CloudKeyValues != loaded->CloudKeyValues) {
            fuzz::Fail("the key store does not read back what it wrote", loaded->ToJson());
        }
    }
    return 0;
}
