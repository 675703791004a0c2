// The real genomes kept (gzip-compressed) in the test data folder,
// read into memory for tests that run the programs on real sequence.
#pragma once

#include <string>

// The decompressed text of TEST_DATA_DIR/NAME (for example
// "lambda_virus.fa.gz"); empty when the file cannot be read.
std::string data_file_text(const std::string& name);
