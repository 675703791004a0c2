// The FASTA record reader of tandril: one record per call, its bases
// normalised to A, C, G, T and N.
#pragma once

#include "engine/search_params.h"

#include <cstddef>
#include <cstdint>

constexpr int description_size = 1024;

struct sequence_record {
    char description[description_size]; // the description line from its '>'; zero-filled after the text
    char* bases;                         // length bytes, each A, C, G, T or N; no terminator
    uint32_t length;                     // number of bases, at least 1
    uint64_t capacity;                   // bytes obtained for bases
    uint64_t mapped;                     // bytes of address space mapped for bases (map_bases); 0: on the heap
    uint32_t name_seen_before;           // earlier records of the run with the same name (output/record_names.h); 0 from the reader
};

// Longest record accepted; a longer one ends the run with a message.  A
// variable so that tests can check the limit without a 4 GiB file.
extern uint64_t record_length_limit;

// Widest vector, in bytes, that the reader stores bases with (64, 32 or 16,
// as the processor allows; 0 without vectors): a variable so that tests can
// lower it and check every width on one machine.
extern int reader_vector_bytes;

// Reads the next record from the input stream.  Returns nullptr at the end
// of the input, when the input ends inside a description line, and for a
// record without bases (reported on standard error).  Fatal conditions
// (missing '>', a bad character, no memory, a record too long) print their
// message and end the process with status 1.
sequence_record* read_record(const char* file_name);

// The same into a frame of the caller's: a new one (zero-filled) or one
// that held an earlier record, whose bases buffer is used again with its
// capacity (grown in the same 1 MiB steps when the record needs more, and
// not shrunk afterwards), so that a run of records costs no fresh memory
// per record.  Returns 1 when a record with bases was read, 0 where
// read_record returns nullptr; the frame stays the caller's either way.
int read_record_into(const char* file_name, sequence_record* record);

// read_record_into in three steps, for a reader that hands a long record's
// first bases on while it reads the rest: begin_record clears the frame and
// reads the description (0 where read_record_into returns 0 before any
// bases); read_more_bases reads bases until the record ends (returns 1) or,
// at the end of an input block, holds at least `until` bases (returns 0);
// end_record reports a record without bases (returns 0) and returns 1 for
// any other.
int begin_record(sequence_record* record);
int read_more_bases(const char* file_name, sequence_record* record, uint64_t until);
int end_record(const char* file_name, const sequence_record* record);

// The messages of the reader's conditions, on standard error (the caller
// ends the run after the first two).
void say_bad_char(const char* file_name, unsigned char c);
void say_too_long(const char* file_name);
void say_null_record(const char* file_name, const sequence_record* record);

// Parsing of a record's bytes as stored in a plain file, for readers that
// find the records of a mapped file themselves.  The rules are those of
// read_record_into on the same bytes: a carriage return directly before a
// line feed is part of the line's end; the caller has cut the input at its
// first Ctrl-Z.
//
// The description from its line: size bytes from the '>' up to (not
// including) the line feed.
void parse_stored_description(const unsigned char* line, size_t size, char* description);

enum stored_error { stored_ok = 0, stored_bad_char, stored_too_long, stored_no_room };

struct stored_bases {
    uint64_t length = 0;   // bases stored (before the error, if any)
    stored_error error = stored_ok;
    unsigned char bad = 0; // the bad character, under stored_bad_char
};

// The bases of size bytes that hold no '>' (the bytes between a
// description line and the next '>' or the end of the input, or a stretch
// of them that does not end inside a carriage return and line feed) into
// out, writing nothing past its first room bytes.  Stops at the first bad
// character, at the base past limit (stored_too_long; record_length_limit
// for a whole record), or at a base that finds no room (stored_no_room:
// room was less than the bytes that are neither line feeds nor carriage
// returns).
void parse_stored_bases(const unsigned char* raw, size_t size, char* out, uint64_t room, uint64_t limit,
                        stored_bases& result);

// The same for bytes that run on past the record's bases: a '>' or a
// Ctrl-Z among them ends the record there (record_ended set; taken is the
// bytes before it).  Otherwise taken is the bytes parsed before the error,
// or all size bytes (which must not end between a carriage return and its
// line feed unless the input ends there).
struct record_bases {
    stored_bases parsed;
    size_t taken = 0;
    int record_ended = 0;
};
void parse_record_bases(const unsigned char* raw, size_t size, char* out, uint64_t room, uint64_t limit,
                        record_bases& result);

// Moves the bases into address space mapped for the longest record
// accepted (or most_bases, when fewer), so that the buffer never moves
// again as the record grows (its pages are taken as bases are written).
// Returns 0, leaving the buffer as it is, when the space cannot be had (or
// the buffer is mapped already with less space).
int map_bases(sequence_record* record, uint64_t most_bases = UINT64_MAX);

// Gives back the pages of a mapped buffer past its first keep bytes (the
// capacity shrinks to about keep; the space stays mapped).
void release_bases_after(sequence_record* record, uint64_t keep);

// Shrinks the bases buffer to the record's length (a failed shrink keeps
// the larger buffer; a mapped buffer is left alone).
void fit_bases(sequence_record* record);

// Releases the bases, then the record.
void free_record(sequence_record* record);

// Number of characters of the description up to its first zero byte.
int description_text_length(const char* description);

// The record's bases as the search reads them.
inline base_sequence bases_of(const sequence_record& record)
{
    return base_sequence{record.bases, record.length};
}
