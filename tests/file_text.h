// Whole files read and written as text, for tests.
#pragma once

#include <string>
#include <vector>

// Every byte of the file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Creates or empties the file and writes the bytes.
void write_file(const std::string& path, const std::string& content);

// The lines of the text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
