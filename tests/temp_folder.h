#pragma once
// New, empty folders of this user's in the temporary folder, for tests.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_support {

// A folder named `prefix`-XXXXXX, or empty (errno says why) when it cannot be made.
inline std::string MakeTempFolder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    std::string pattern = (temp / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace test_support
