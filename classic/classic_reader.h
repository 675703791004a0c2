// The record reader of tandril-classic: one FASTA record per call, every
// letter kept (upper-cased), any other byte in the sequence part fatal.
#pragma once

#include <cstdint>

constexpr int classic_description_size = 1024;

// Bases obtained for a record at first.  A longer record makes the storage
// double as often as needed, so every base is kept and searched; no base is
// ever written beyond the storage obtained.
constexpr uint32_t classic_base_capacity = 819200;

struct classic_record {
    char description[classic_description_size]; // from its '>'; zero bytes after the text
    char* bases;                                 // length bytes, each a letter A to Z; no terminator
    uint32_t length;                             // bases stored; at least 1 in a record handed out
    uint64_t capacity;                           // bytes obtained for bases
};

// Stores c at position count of the description while count is below
// classic_description_size and counts it; otherwise drops it with the
// truncation warning on standard error.
void classic_add_description_char(unsigned char c, classic_record* record, int* count);

// Reads a description line: leading blank lines, blanks and tabs are passed
// over; the line feed that ends it is not stored.  Returns 1 when a line
// feed ended the line, 0 when the input ended first.
int classic_read_description(classic_record* record);

// Reads the next record from the input stream; file_name serves the
// messages only.  Returns nullptr at the end of the input, when the input
// ends inside a description line, and for a record without bases (reported
// on standard error).  No memory, a missing '>' and a bad character print
// their message and end the process with status 1.
classic_record* classic_read_record(const char* file_name);

// A new zero-filled record frame without bases (they come with the first
// read into it).  No memory prints its message and ends the process.
classic_record* classic_new_record();

// The same as classic_read_record into a frame of the caller's, new or
// holding an earlier record: its bases buffer is used again with the
// capacity it has (doubled when a record needs more).  Returns 1 when a
// record with bases was read, 0 where classic_read_record returns nullptr;
// the frame stays the caller's either way.
int classic_read_record_into(const char* file_name, classic_record* record);

// Releases the bases, then the record.
void classic_free_record(classic_record* record);

// Number of characters of the description up to its first zero byte.
int classic_description_length(const classic_record& record);
