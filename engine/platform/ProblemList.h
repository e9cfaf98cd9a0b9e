#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/platform/Json.h"

namespace engine {

// The problems a loader finds in one file, as "file: field: message" records
// (any struct of those three strings). A hostile file can hold thousands, so
// only the first few are listed, then one line says more follow; the file's
// name is made safe for a terminal.
template <typename Problem>
class ProblemList {
  public:
    static constexpr int kMaxListed = 25;

    ProblemList(const std::string& file, std::vector<Problem>& problems)
        : file_(ShortText(file, 200)), problems_(problems) {}

    void Add(std::string field, std::string message) {
        ++count_;
        if (count_ <= kMaxListed) {
            problems_.push_back({file_, std::move(field), std::move(message)});
        } else if (count_ == kMaxListed + 1) {
            problems_.push_back({file_, "",
                                 "more problems follow; only the first " +
                                     std::to_string(kMaxListed) + " are listed"});
        }
    }
    int Count() const { return count_; }
    const std::string& File() const { return file_; }

  private:
    std::string file_;
    std::vector<Problem>& problems_;
    int count_ = 0;
};

}  // namespace engine
