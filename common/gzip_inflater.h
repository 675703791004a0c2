// One gzip member at a time, inflated by the library chosen at configure
// time (ISA-L's igzip when present, zlib otherwise).  The member framing
// (magic bytes, several members in a row, truncation) is handled by
// compressed_input.cpp; this layer only turns deflate data into text and
// checks each member's header and trailer.
#pragma once

enum inflate_status { inflate_going = 0, inflate_member_done = 1, inflate_bad_data = -1 };

struct inflate_step {
    int consumed = 0;                 // input bytes taken
    int produced = 0;                 // output bytes written
    inflate_status status = inflate_going;
    const char* problem = nullptr;    // what was wrong, for inflate_bad_data
};

// Prepares the inflater for a new member whose first byte is the next input.
void inflater_begin_member();

// Inflates as much as the input and the room allow.
inflate_step inflater_run(const unsigned char* input, int input_count, unsigned char* output, int output_room);

// Name of the library, for the benchmark and --version.
const char* inflater_library();
