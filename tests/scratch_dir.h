// A fresh directory under /tmp for the files one test writes, removed with
// everything in it when the test ends.
#pragma once

#include <string>

struct scratch_dir {
    std::string path;

    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    // Writes bytes to the named file inside the directory and returns its
    // full path.
    std::string write(const std::string& name, const std::string& bytes) const;
};
