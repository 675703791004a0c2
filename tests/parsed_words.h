// tandril's command line parsed from a list of words, for tests.
#pragma once

#include "command_line.h"

#include <string>
#include <vector>

// Parses "tandril" followed by the words.  The result points into copies
// of the words that live as long as the test process.
command_line parse_words(const std::vector<std::string>& words);
