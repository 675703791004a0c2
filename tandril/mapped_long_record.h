// A long record of a mapped input while the reader hands on its bytes as
// pieces for the workers to parse, and then the record whole.
#pragma once

#include "run_queue.h"

#include <cstdint>
#include <vector>

// A long record of a mapped input while the reader hands on its pieces.
struct long_read {
    sequence_record* record = nullptr;
    piece_parse* parse = nullptr;
    std::vector<uint64_t> piece_starts; // where each piece's bytes begin
    uint64_t bases = 0;  // the bases of the pieces handed on, if every byte but the line ends is a base
    uint64_t from = 0;   // the record's first byte of bases
    int carry = 0;       // the next piece's first byte, a line feed, went with the piece before
};

// Begins a long record: its frame, with bases space for the bytes left in the file.
int begin_long_record(run_queue& q, const stored_input& in, uint64_t line, uint64_t line_end,
                      std::vector<sequence_record*>& spare, long_read& r);
// Hands on the bytes [from, to) of a long record as a piece to parse.
void hand_on_piece(run_queue& q, const stored_input& in, long_read& r, uint64_t from, uint64_t to, uint64_t lines);
// Ends a long record whose bytes end at `to`, once every piece is parsed.
int finish_long_record(run_queue& q, const stored_input& in, long_read& r, uint64_t to, run_output& out);
