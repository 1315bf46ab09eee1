#pragma once
// Points the settings store (XDG_CONFIG_HOME) at a fresh temporary folder for the object's
// lifetime. Afterwards the folder the test program started with is put back, never the
// user's own: every test program runs in a home of its own (test_home.cpp).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "temp_folder.h"

namespace test_support {

class TempConfigHome {
public:
    TempConfigHome() {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) m_previous = previous;
        m_dir = MakeTempFolder("ortaline-test");
        if (!m_dir.empty()) {
            PointAt(m_dir);
        } else {
            // The test fails; meanwhile its store is one nobody can write, never the home's.
            ADD_FAILURE() << "cannot make a temporary config folder: " << std::strerror(errno);
            PointAt(kNoFolder);
        }
    }
    ~TempConfigHome() {
        if (m_previous) {
            ::setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    const std::string& Path() const { return m_dir; }
    // Points the store elsewhere (restored like the temporary folder).
    static void PointAt(const std::string& folder) {
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

private:
    static constexpr char kNoFolder[] = "/proc/self/no-config-folder";
    std::optional<std::string> m_previous;
    std::string m_dir;
};

}  // namespace test_support
