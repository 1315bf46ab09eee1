/*
 * Records which device each COM number names, in the settings store, and opens ports by number;
 * MapPort must come before OpenPort for that number, and all mappings share one temporary store.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "serial/device_map.h"
#include "temp_config_home.h"

namespace serialtest {

// The static store is made on the first call and kept for the rest of the test program, so every
// mapping lands in the same temporary folder.
void UseTemporarySettingsStore() {
    static const test_support::TempConfigHome home;
    ASSERT_FALSE(home.Path().empty());
}

void MapPort(int n, const std::string& device) {
    UseTemporarySettingsStore();
    ASSERT_TRUE(registry::WriteString(HKEY_CURRENT_USER, serial::kDeviceMapKey,
                                      "COM" + std::to_string(n), device));
}

HANDLE OpenPort(int n) {
    const std::string path = "\\\\.\\COM" + std::to_string(n);
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

}  // namespace serialtest
