// One thread's reading of a plain file that is mapped (stored_input.h):
// each record is parsed straight from the file's pages into the caller's
// frame, with the rules, messages and exit statuses of read_record_into,
// instead of being copied through the input stream a block at a time.
#pragma once

#include "fasta_reader.h"
#include "common/stored_input.h"

#include <cstdint>

struct stored_reader {
    stored_input input;
    uint64_t at = 0;          // the next record's '>', or input.size once nothing follows
    stored_pass pass;
    int at_end = 0;           // no record follows
};

// Maps the open input, of which nothing has been read, for this thread to
// read.  Returns 0, leaving the input to the stream, where the stream must
// read it: not a regular plain file, or a file whose first bytes are not
// blanks and a '>' (the stream's reader says what is wrong).
int open_stored_reader(stored_reader& reader);

// read_record_into on the mapped input: 1 when a record with bases was
// read into the frame; 0 at the end of the input (at_end set), when it
// ends inside a description line, and for a record without bases (said on
// standard error).  A bad character and a record too long print their
// message and end the process with status 1.
int read_stored_record(stored_reader& reader, const char* file_name, sequence_record* record);

void close_stored_reader(stored_reader& reader);
