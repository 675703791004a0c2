// The one input file of a run, read in blocks and handed out a byte at a
// time with room to give one byte back.  Both programs read their FASTA
// file only through these procedures.
//
// Text rules applied to the bytes of the file:
//   - a carriage return directly followed by a line feed (also across two
//     blocks) is delivered as one line feed;
//   - any other carriage return is delivered unchanged;
//   - the first Ctrl-Z (byte 26) ends the input: neither it nor anything
//     behind it is ever delivered;
//   - every other byte, zero included, is delivered unchanged.
//
// A file that begins with the gzip magic bytes is inflated on the fly
// (compressed_input.h) and the rules above apply to the inflated text.
#pragma once

#include <cstddef>

constexpr int input_block_size = 10240;

struct input_stream {
    int descriptor = -1;                    // the open file, read only
    unsigned char buffer[input_block_size]; // translated bytes of the last block
    int position = 0;                       // index of the next byte to deliver
    int filled = 0;                         // valid bytes in buffer
    unsigned char pushback = 0;             // byte given back by push_back_char
    int has_pushback = 0;                   // 1 while pushback is pending
    int at_end = 0;                         // 1 once a read found no more input

    // Translation state carried between blocks.
    unsigned char raw[input_block_size];    // untranslated bytes as read
    int held_carriage_return = 0;           // a block ended in CR: is LF next?
    int stopped = 0;                        // Ctrl-Z or end of file seen
    int kind_known = 0;                     // the first bytes have shown plain or gzip
    int compressed = 0;                     // 1 for a gzip file: raw bytes come inflated
    const char* name = nullptr;             // file name, for messages
};

extern input_stream the_input;

// Opens the file for reading; on failure prints "unable to open file NAME"
// and ends the process with status 1.  Whether it is gzip is decided by
// its first bytes, at the first read.
void open_input(const char* file_name);

// Empties the buffer, drops any pushback and clears at_end.
void reset_input();

// Reads the next block into the buffer.  A failed read prints
// "error reading file! errno = N" and ends the process with status 1.
// A read that delivers nothing sets at_end.
void fill_buffer();

// Delivers one byte into *c and returns 1, or returns 0 at end of input.
inline int next_char(unsigned char* c)
{
    input_stream& s = the_input;
    if (s.has_pushback) {
        *c = s.pushback;
        s.has_pushback = 0;
        return 1;
    }
    if (s.position == s.filled)
        fill_buffer();
    if (s.at_end)
        return 0;
    *c = s.buffer[s.position++];
    return 1;
}

// Gives one byte back; the next next_char delivers it.  Only one byte is
// kept: a second call before next_char replaces the first.
inline void push_back_char(unsigned char c)
{
    the_input.pushback = c;
    the_input.has_pushback = 1;
}
