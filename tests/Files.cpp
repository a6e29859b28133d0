/*
 * Reads and writes whole files in binary mode, so no line ending is translated.
 */
#include "Files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    // A failed open or write leaves the stream failed, and flush reports it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}
