// Runs a program as a child process and collects what it wrote and how it
// ended, for tests whose observable is the program's output and status.
#pragma once

#include <string>
#include <vector>

struct program_result {
    int status = -1;  // exit status, or 128 + signal number when killed by a signal
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// Runs the program at path with the argument vector argv (argv[0] is the
// name the program sees as its own).  The child starts in working_directory
// when it is not empty; its standard input is /dev/null.
program_result run_program(const std::string& path, const std::vector<std::string>& argv,
                           const std::string& working_directory = "");
