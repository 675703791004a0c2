// A plain model of the input stream and of both programs' record readers,
// written from their rules, for the reader fuzzing harnesses to compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes the stream delivers for a file: CR LF as LF, nothing from the
// first Ctrl-Z on.
std::vector<uint8_t> expected_stream(const uint8_t* data, size_t size);

// Reads the whole delivered text through next_char and push_back_char and
// compares it with the expected bytes, the end and a pushback after it.
void check_stream(const char* name, const std::vector<uint8_t>& expected);

enum class reader_rules {
    tandril, // A C G T kept, X dropped, other letters, '-' and '*' as N
    classic, // every letter kept upper-cased; '-' and '*' are bad
};

struct model_record {
    std::vector<char> description; // 1024 bytes, zero after the text
    std::vector<char> bases;
};

// Reads every record of the delivered bytes by the readers' rules.  Records
// longer than limit bases end the run (tandril's record limit).  Returns
// the exit status: 0, or 1 for a missing '>', a bad character or a record
// too long.
int model_read(const std::vector<uint8_t>& bytes, reader_rules rules, uint64_t limit,
               std::vector<model_record>& records);
