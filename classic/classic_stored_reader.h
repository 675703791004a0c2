// The classic program's reading of a plain file that is mapped
// (common/stored_input.h): each record is parsed straight from the file's
// pages into the caller's frame, with the rules, messages and exit
// statuses of classic_read_record_into, instead of being copied through
// the input stream a block at a time.
#pragma once

#include "classic/classic_reader.h"
#include "common/stored_input.h"

#include <cstdint>

struct classic_stored_reader {
    stored_input input;
    uint64_t at = 0; // the next record's '>', or input.size once nothing follows
    stored_pass pass;
    int at_end = 0;  // no record follows
};

// Widest vector, in bytes, that the letters are taken with (64 or 32, as
// the processor allows; 0 without vectors): a variable so that tests can
// lower it and check every width on one machine.
extern int classic_stored_vector_bytes;

// Maps the open input, of which nothing has been read, for reading here.
// Returns 0, leaving the input to the stream, where the stream must read
// it: not a regular plain file, or a file whose first bytes are not blanks
// and a '>' (the stream's reader says what is wrong).
int classic_open_stored(classic_stored_reader& reader);

// classic_read_record_into on the mapped input: 1 when a record with bases
// was read into the frame; 0 at the end of the input (at_end set), when it
// ends inside a description line, and for a record without bases (said on
// standard error).  A bad character and no memory print their message and
// end the process with status 1.
int classic_read_stored_record(classic_stored_reader& reader, const char* file_name, classic_record* record);

void classic_close_stored(classic_stored_reader& reader);
