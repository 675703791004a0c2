// The open input read in place: a regular file that is not compressed is
// mapped whole, so that the threads of a run can parse its records in
// parallel instead of one thread copying it through the input stream.
// The text rules of input_stream.h hold on it: the first Ctrl-Z ends it,
// and a carriage return directly before a line feed is part of the line's
// end (the parsing of fasta_reader.h applies the latter).
#pragma once

#include <cstdint>
#include <vector>

struct stored_input {
    const unsigned char* data = nullptr; // the file's bytes
    uint64_t size = 0;                   // bytes mapped (the whole file)
};

// Maps the open input when it is a regular, non-empty file that is not
// gzip and of which nothing has been read yet; returns 0, leaving the
// input as it was, otherwise (it is then read through the stream).
int map_stored_input(stored_input& input);

void unmap_stored_input(stored_input& input);

// Gives back the pages of the mapping that lie wholly inside [from, to):
// bytes already parsed (the page cache keeps them; the process no longer
// counts them as its own).
void release_stored_bytes(const stored_input& input, uint64_t from, uint64_t to);

// Where the records begin: the offset of the first '>' after the blank
// bytes (line feeds, spaces, tabs, carriage returns before line feeds) that
// may come first; input.size when nothing else comes (or a Ctrl-Z ends
// the input first); UINT64_MAX when another byte comes first.
uint64_t first_record_offset(const stored_input& input);

// The offset of the first '>' or Ctrl-Z in [from, to), or to when there is
// none; line_bytes gains the number of line feeds and carriage returns
// before it.
uint64_t find_sequence_end(const stored_input& input, uint64_t from, uint64_t to, uint64_t& line_bytes);

// The offset of the first line feed or Ctrl-Z in [from, to), or to.
uint64_t find_line_end(const stored_input& input, uint64_t from, uint64_t to);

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
