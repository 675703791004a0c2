// Runs a program as a child process on an input file written for the test
// and collects what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

struct classic_run_result {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, or -1 when it did not exit normally
};

// A fresh file in the temporary directory holding text; removed by the
// destructor.
struct classic_temp_file {
    std::string path;
    explicit classic_temp_file(const std::string& text);
    ~classic_temp_file();
    classic_temp_file(const classic_temp_file&) = delete;
    classic_temp_file& operator=(const classic_temp_file&) = delete;
};

// Runs program with the argument vector given (its first entry becomes the
// child's argv[0]).  With out_path set, standard output goes to that file
// and out stays empty.
classic_run_result classic_run(const std::string& program, const std::vector<std::string>& arguments,
                               const char* out_path = nullptr);

// Runs tandril-classic, invoked as "tandril-classic", on a file holding input.
classic_run_result classic_run_on(const std::string& input);
