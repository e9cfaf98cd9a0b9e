// The key store's JSON as the cloud save and its local copy hold it: any text
// is read or refused with a reason, and what was read writes out and reads
// back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "game/persistence/CloudData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto loaded = game::CloudData::FromJson(text, &error);
    if (!loaded) {
        if (error.empty()) {
            fuzz::Fail("refused without a reason");
        }
        return 0;
    }
    const std::string written = loaded->ToJson();
    const auto again = game::CloudData::FromJson(written, &error);
    if (!again || again->CloudKeyValues != loaded->CloudKeyValues) {
        fuzz::Fail("the key store does not read back what it wrote", written);
    }
    return 0;
}
