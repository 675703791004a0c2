// The real genomes kept (gzip-compressed) in the shared data directory,
// read into memory for tests that run the programs on real sequence.
#pragma once

#include <string>

// The decompressed text of SHARED_DATA_DIR/NAME (for example
// "lambda_virus.fa.gz"); empty when the file cannot be read.
std::string shared_fasta(const std::string& name);
