#include "common/compressed_input.h"

#include "common/fatal_exit.h"
#include "common/gzip_inflater.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Large blocks keep the per-call cost of the inflater small; the inflated
// text is then handed out in the input stream's own block size.
constexpr int compressed_block_size = 1 << 17;
constexpr int inflated_block_size = 1 << 18;

struct compressed_file {
    int descriptor = -1;
    const char* name = nullptr;
    unsigned char input[compressed_block_size];
    int input_start = 0;   // first unused byte of input
    int input_end = 0;     // one past the last valid byte of input
    int file_ended = 0;    // a read found the end of the file
    int in_member = 0;     // 1 between a member's first byte and its trailer
    int finished = 0;      // the last member and the file have ended
    unsigned char output[inflated_block_size];
    int output_start = 0;
    int output_end = 0;
};

compressed_file the_file;

[[noreturn]] void compressed_fault(const char* reason)
{
    std::fprintf(stderr, "error in compressed file %s: %s\n", the_file.name, reason);
    fatal_exit(1);
}

// Moves the unused input to the front and reads more behind it.  Returns
// the number of new bytes; 0 marks the end of the file.
int read_more_input()
{
    compressed_file& f = the_file;
    int unused = f.input_end - f.input_start;
    if (f.input_start > 0) {
        std::memmove(f.input, f.input + f.input_start, static_cast<size_t>(unused));
        f.input_start = 0;
        f.input_end = unused;
    }
    for (;;) {
        ssize_t n = ::read(f.descriptor, f.input + f.input_end, static_cast<size_t>(compressed_block_size - f.input_end));
        if (n > 0) {
            f.input_end += static_cast<int>(n);
            return static_cast<int>(n);
        }
        if (n == 0) {
            f.file_ended = 1;
            return 0;
        }
        if (errno == EINTR)
            continue;
        std::fprintf(stderr, "error reading file! errno = %d\n", errno);
        fatal_exit(1);
    }
}

// Zero bytes after the last member are padding (tape blocks, archives
// rounded up to a record size), which gzip ignores too: every byte up to the
// end of the file must then be zero, and anything else is trailing data.
void skip_zero_padding()
{
    compressed_file& f = the_file;
    for (;;) {
        const unsigned char* at = f.input + f.input_start;
        const int left = f.input_end - f.input_start;
        for (int i = 0; i < left; ++i) {
            if (at[i] != 0)
                compressed_fault("data after the last gzip member");
        }
        f.input_start = f.input_end;
        if (f.file_ended || read_more_input() == 0) {
            f.finished = 1;
            return;
        }
    }
}

// Between members: the file must end here, hold the next member's magic,
// or hold nothing but zero bytes up to its end.
void start_next_member()
{
    compressed_file& f = the_file;
    while (f.input_end - f.input_start < 2 && !f.file_ended)
        read_more_input();
    int left = f.input_end - f.input_start;
    if (left == 0) {
        f.finished = 1;
        return;
    }
    const unsigned char* at = f.input + f.input_start;
    if (at[0] == 0) {
        skip_zero_padding();
        return;
    }
    if (left < 2 || at[0] != gzip_magic_first || at[1] != gzip_magic_second)
        compressed_fault("data after the last gzip member");
    // A member whose reserved flag bits are set is not gzip (RFC 1952): zlib
    // refuses it, and igzip would inflate it, so the test is made here for both.
    while (f.input_end - f.input_start < 4 && !f.file_ended)
        read_more_input();
    if (f.input_end - f.input_start >= 4 && (f.input[f.input_start + 3] & gzip_reserved_flags) != 0)
        compressed_fault("invalid gzip header");
    inflater_begin_member();
    f.in_member = 1;
}

// Fills the output block with the next inflated text, or sets finished.
void inflate_more()
{
    compressed_file& f = the_file;
    f.output_start = f.output_end = 0;
    while (f.output_end == 0 && !f.finished) {
        if (!f.in_member) {
            start_next_member();
            continue;
        }
        if (f.input_start == f.input_end) {
            if (f.file_ended || read_more_input() == 0)
                compressed_fault("unexpected end of file (truncated)");
        }
        inflate_step step = inflater_run(f.input + f.input_start, f.input_end - f.input_start,
                                         f.output + f.output_end, inflated_block_size - f.output_end);
        f.input_start += step.consumed;
        f.output_end += step.produced;
        if (step.status == inflate_bad_data)
            compressed_fault(step.problem);
        if (step.status == inflate_member_done) {
            f.in_member = 0;
        } else if (step.consumed == 0 && step.produced == 0) {
            // Stalled with input in hand: the inflater needs more bytes than are buffered.
            if (f.file_ended || read_more_input() == 0)
                compressed_fault("unexpected end of file (truncated)");
        }
    }
}

} // namespace

void begin_compressed(int descriptor, const char* name, const unsigned char* first, int count)
{
    compressed_file& f = the_file;
    f.descriptor = descriptor;
    f.name = name;
    std::memcpy(f.input, first, static_cast<size_t>(count));
    f.input_start = 0;
    f.input_end = count;
    f.file_ended = 0;
    f.in_member = 0;
    f.finished = 0;
    f.output_start = f.output_end = 0;
}

int read_compressed(unsigned char* into, int capacity)
{
    compressed_file& f = the_file;
    if (f.output_start == f.output_end) {
        if (f.finished)
            return 0;
        inflate_more();
        if (f.output_end == 0)
            return 0;
    }
    int count = f.output_end - f.output_start;
    if (count > capacity)
        count = capacity;
    std::memcpy(into, f.output + f.output_start, static_cast<size_t>(count));
    f.output_start += count;
    return count;
}

void end_compressed()
{
    the_file.descriptor = -1;
    the_file.input_start = the_file.input_end = 0;
    the_file.output_start = the_file.output_end = 0;
    the_file.in_member = 0;
    the_file.finished = 0;
    the_file.file_ended = 0;
}
