// Runs tandril-classic on an input file written for the test.
#pragma once

#include "subprocess.h"

#include <string>

// The program, invoked as "tandril-classic", on a file named in.fa that
// holds input, in a scratch directory that is its working directory; so
// messages that name the file name "in.fa".
program_result classic_run_on(const std::string& input);
