#pragma once

// Files that the tests lay out and read back. Plain C++: the Windows tests of the file writing
// use them too.

#include <filesystem>
#include <string>

// The bytes of a file; empty when it cannot be read (a missing file among them).
std::string Contents(const std::filesystem::path& file);

// Writes the bytes as the whole of the file; throws when they cannot be written, so that a test
// never goes on with a layout it did not get.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);
