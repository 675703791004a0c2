// Running the programs under test, and the tools users feed their output
// to, through /bin/sh: standard output and standard error captured whole,
// the exit status decoded.
#pragma once

#include "file_text.h"
#include "subprocess.h"

#include <string>

// Runs the command line with /bin/sh -c and empty standard input, as
// run_program runs any program.
program_result run_shell(const std::string& command);

// The text quoted for /bin/sh.
std::string shell_quote(const std::string& text);

// A path in a directory of this test process, made on first use and
// removed when the process ends.
std::string scratch_path(const std::string& name);

// 1 when the command name is found on PATH.
int have_tool(const std::string& name);

// The file NAME.gz of the test data folder inflated into the scratch directory
// once; returns its path.
std::string plain_data_file(const std::string& name);
