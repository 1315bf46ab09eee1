#pragma once
// Points the settings store (XDG_CONFIG_HOME) at a fresh temporary folder for the object's
// lifetime. Afterwards the folder the test process started with is put back, never the
// user's own: ctest gives every test process a home and config folder in the build tree.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class TempConfigHome {
public:
    TempConfigHome() {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) m_previous = previous;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ortaline-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_dir = pattern;
        PointAt(m_dir);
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
    std::optional<std::string> m_previous;
    std::string m_dir;
};

}  // namespace test_support
