// Every test program runs in a home of its own: an empty folder made as the program starts
// and removed as it ends, given as HOME and the XDG folders. Whether ctest runs the program
// or a developer runs it by itself, nothing it (or a program it starts) reads or writes there
// is the user's, and no run sees what an earlier one left.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace {

class OwnHome {
public:
    OwnHome() : m_owner(::getpid()) {
        m_dir = test_support::MakeTempFolder("ortaline-test-home");
        if (m_dir.empty()) {
            // Running in the user's home instead is what this folder is for avoiding.
            std::fprintf(stderr, "cannot make a test home: %s\n", std::strerror(errno));
            std::exit(1);
        }
        ::setenv("HOME", m_dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_dir + "/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_dir + "/.cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_dir + "/.local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_dir + "/.local/state").c_str(), 1);
    }
    ~OwnHome() {
        // A forked child that exits leaves the folder to the program that made it.
        if (::getpid() != m_owner) return;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

private:
    pid_t m_owner;
    std::string m_dir;
};

// Made before any other object of the program, so before anything reads the home, and
// removed after all of them.
__attribute__((init_priority(101))) OwnHome g_ownHome;

}  // namespace
