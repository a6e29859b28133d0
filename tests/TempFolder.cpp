/*
 * Creates a uniquely named folder below the system's temporary folder, trying random names up to
 * 100 times, and removes it with all its contents when destroyed.
 */
#include "TempFolder.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

TempFolder::TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("focalith-test-" + std::to_string(random()));
        // Answers false for a name already taken, so the loop tries another.
        if (std::filesystem::create_directory(candidate))
            path_ = candidate;
    }
    if (path_.empty())
        throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
