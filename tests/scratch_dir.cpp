/*
 * Makes a uniquely named directory on construction, writes files into it on request and deletes
 * the whole tree on destruction.
 */
#include "scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

scratch_dir::scratch_dir()
{
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/tandril-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("cannot create a scratch directory");
    path = pattern;
}

scratch_dir::~scratch_dir()
{
    // With an error code remove_all reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string scratch_dir::write(const std::string& name, const std::string& bytes) const
{
    std::string full = path + "/" + name;
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + full);
    return full;
}
