// The summary of one block of a mapped input, made by a worker so that the
// reader of a threaded run only stitches the blocks together.
#pragma once

#include "common/stored_input.h"

#include <cstdint>
#include <vector>

// What a block of the mapped input holds, found by a worker so that the
// reader only stitches the blocks together.  Whatever came before it, the
// block is in a record's bases once its first line feed has passed (a
// description line ends at its line feed), so from there on its '>' marks
// are certain; before it, the reader decides by what the block before
// ended in.
struct description_mark {
    uint64_t greater;        // the '>'
    uint64_t line_end;       // its line feed, or the block's end when the line goes on past it
    uint64_t lines_before;   // line feeds and carriage returns between the bases before it and it
};

struct block_summary {
    uint64_t start = 0;
    uint64_t end = 0;              // the block's bytes [start, end), cut at a Ctrl-Z
    int input_ends = 0;            // a Ctrl-Z or the file's end is at end
    uint64_t line_feed = 0;        // its first line feed; end when there is none
    uint64_t head_end = 0;         // read as bases: the first '>' before line_feed, else past line_feed (or end)
    uint64_t head_lines = 0;       // line bytes in [start, head_end)
    std::vector<description_mark> marks; // the descriptions begun after line_feed
    uint64_t tail_lines = 0;       // line bytes after the last mark's line (or line_feed) up to end
};

// Summarises the bytes [start, end) of the input (end at most its size).
void summarize_block(const stored_input& input, uint64_t start, uint64_t end, block_summary& summary);
