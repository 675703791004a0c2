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

// One thread's way through a mapped input, in order: the pages of the
// bytes about to be parsed are mapped in a stretch at a time (one call
// instead of a page fault every few pages), and those parsed are given
// back a stretch at a time (so that the file counts only a few MiB in the
// run's memory).
struct stored_pass {
    uint64_t released_to = 0; // the pages before this have been given back
    uint64_t mapped_to = 0;   // and those from there up to this are mapped in
};

// Bytes a one-thread reader parses at a time, and maps in or gives back.
constexpr uint64_t stored_stretch = 1 << 20;

// A pass that begins at the byte `from`.
stored_pass begin_stored_pass(uint64_t from);

// The bytes before `to` are about to be parsed: their pages, and a stretch
// past them, are mapped in.
void map_stored_bytes_before(const stored_input& input, stored_pass& pass, uint64_t to);

// The bytes before `to` are parsed: their pages go back once a stretch of
// them is.
void release_stored_bytes_before(const stored_input& input, stored_pass& pass, uint64_t to);
