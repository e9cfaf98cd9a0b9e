/*
 * Gives a running test its own scratch directory, emptied on construction and deleted on
 * destruction.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        // Null outside a running test; a second instance in the same test would get, and wipe, the
        // same folder.
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tarnhollow-") + info->test_suite_name() + "-" +
                           info->name() + "-" + std::to_string(::getpid());
        // Parameterized tests have slashes in their names, which would nest folders: Suite/0
        // becomes Suite_0.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = fs::temp_directory_path() / name;
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        // Takes the removal error, which would otherwise throw from the destructor and terminate.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace testsupport
