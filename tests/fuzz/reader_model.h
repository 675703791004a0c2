// A plain model of the input stream and of both programs' record readers,
// written from their rules, for the reader fuzzing harnesses to compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The text of a file before the text rules: the file itself, or, when it
// begins with the gzip magic bytes, its members inflated one after the other
// (by zlib, apart from the inflater of the program).  ok is 0 when the
// file is not a whole gzip file: the program must then end with status 1,
// unless a Ctrl-Z in the text ends the input before the fault is reached;
// then it may also end normally.  For a fault, bytes holds what inflated
// before it.
struct file_text {
    std::vector<uint8_t> bytes;
    int ok = 1;
    int has_ctrl_z = 0; // bytes hold a Ctrl-Z
};
file_text expected_text(const uint8_t* data, size_t size);

// The bytes the stream delivers for a text: CR LF as LF, nothing from the
// first Ctrl-Z on.
std::vector<uint8_t> expected_stream(const uint8_t* data, size_t size);

// Reads the whole delivered text through next_char and push_back_char and
// compares it with the expected bytes, the end and a pushback after it.
// For a file that is not a whole gzip file (text.ok 0) it demands the end
// with status 1 instead.
void check_stream(const char* name, const file_text& text);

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
