// The content loader over a copy of the shipped assets with one file
// replaced: "units/archer.json" (or any other content file's path) on the
// first line, its new contents after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/units/ContentLoader.h"

namespace {

struct Assets {
    fuzz::ScratchDir dir{"content"};
    fuzz::fs::path root = dir.path() / "assets";
    std::vector<std::string> names;      // paths under root, sorted
    std::vector<std::string> originals;  // their shipped contents

    Assets() {
        fuzz::fs::create_directories(root);
        for (const char* folder : {"units", "abilities"}) {
            fuzz::fs::copy(fuzz::ShippedAssets() / folder, root / folder);
            for (const auto& entry : fuzz::fs::directory_iterator(root / folder)) {
                names.push_back(std::string(folder) + "/" + entry.path().filename().string());
            }
        }
        fuzz::fs::copy(fuzz::ShippedAssets() / "procskills.json", root / "procskills.json");
        names.push_back("procskills.json");
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            originals.push_back(fuzz::ReadAll(root / name));
        }
    }
};

// The copy lives as long as the fuzzing process.
Assets& Shared() {
    static Assets assets;
    return assets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Assets& assets = Shared();
    const fuzz::NamedInput input = fuzz::SplitNamedInput(
        std::string_view(reinterpret_cast<const char*>(data), size), assets.names);
    const fuzz::fs::path file = assets.root / assets.names[input.file];
    fuzz::WriteAll(file, input.contents);

    std::vector<game::ContentError> errors;
    const auto content = game::LoadContent(assets.root, errors);
    if (content.has_value() != errors.empty()) {
        fuzz::Fail("content loaded with errors, or failed without one");
    }
    for (const game::ContentError& error : errors) {
        fuzz::CheckErrorLine(error.Text());
    }
    fuzz::WriteAll(file, assets.originals[input.file]);
    return 0;
}
