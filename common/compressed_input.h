// A gzip file read as the text it holds: the input stream hands every raw
// block request to read_compressed once the file has shown the gzip magic
// bytes, so the text rules (line ends, Ctrl-Z) apply to the inflated text.
// Several members in a row (as cat of two .gz files, or BGZF blocks as
// bgzip writes them) read as one text.
#pragma once

// The two bytes every gzip member begins with.
constexpr unsigned char gzip_magic_first = 0x1f;
constexpr unsigned char gzip_magic_second = 0x8b;
// Bits of a member's flag byte (its fourth) that must be zero.
constexpr unsigned char gzip_reserved_flags = 0xe0;

// Starts inflating the open file.  The count bytes at `first` were already
// read from it and begin with the gzip magic; the name is for messages.
void begin_compressed(int descriptor, const char* name, const unsigned char* first, int count);

// Delivers up to capacity bytes of inflated text and returns the count;
// 0 once the last member has ended with the file (zero bytes after it are
// padding and are passed over).  A corrupt member, a file that ends inside a
// member, or bytes after the last member that neither begin another one nor
// are all zero print "error in compressed file NAME: REASON" and end the
// process with status 1 (the report written so far is kept).  REASON is one
// of a fixed set of texts, the same whichever library inflates.
int read_compressed(unsigned char* into, int capacity);

// Forgets any compressed file: the next file starts plain.
void end_compressed();
