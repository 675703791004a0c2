#include "common/input_stream.h"

#include "common/compressed_input.h"
#include "common/fatal_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

input_stream the_input;

void open_input(const char* file_name)
{
    int fd = ::open(file_name, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "unable to open file %s\n", file_name);
        fatal_exit(1);
    }
    // A test or a caller that opens a second file replaces the first.
    if (the_input.descriptor >= 0)
        ::close(the_input.descriptor);
    the_input.descriptor = fd;
    the_input.name = file_name;
    the_input.held_carriage_return = 0;
    the_input.stopped = 0;
    the_input.kind_known = 0;
    the_input.compressed = 0;
    end_compressed();
}

void reset_input()
{
    the_input.position = 0;
    the_input.filled = 0;
    the_input.has_pushback = 0;
    the_input.at_end = 0;
}

// Reads bytes of the file as stored, retrying interrupted reads.  Returns
// the count, 0 at the end of the file; a failure ends the process.
static int read_stored(unsigned char* into, int capacity)
{
    for (;;) {
        ssize_t n = ::read(the_input.descriptor, into, static_cast<size_t>(capacity));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        std::fprintf(stderr, "error reading file! errno = %d\n", errno);
        fatal_exit(1);
    }
}

// Reads the bytes of the text, before the text rules: the file as stored,
// or, when its first two bytes are the gzip magic, its inflated content.
// Returns the count, 0 at the end of the text.
static int read_raw(unsigned char* into, int capacity)
{
    input_stream& s = the_input;
    if (s.compressed)
        return read_compressed(into, capacity);
    if (s.kind_known)
        return read_stored(into, capacity);
    s.kind_known = 1;
    // A pipe may hand over one byte at a time: two are needed to decide.
    int count = read_stored(into, capacity);
    while (count == 1) {
        int more = read_stored(into + 1, capacity - 1);
        if (more == 0)
            break;
        count += more;
    }
    if (count < 2 || into[0] != gzip_magic_first || into[1] != gzip_magic_second)
        return count;
    s.compressed = 1;
    begin_compressed(s.descriptor, s.name, into, count);
    return read_compressed(into, capacity);
}

// Translates raw bytes into the buffer under the text rules.  Returns the
// number of bytes delivered; sets stopped at a Ctrl-Z.
static int translate(const unsigned char* raw, int count, unsigned char* out)
{
    input_stream& s = the_input;
    int produced = 0;
    int i = 0;
    if (s.held_carriage_return) {
        s.held_carriage_return = 0;
        if (count > 0 && raw[0] == '\n') {
            out[produced++] = '\n';
            i = 1;
        } else {
            out[produced++] = '\r';
        }
    }
    // Bytes before the first Ctrl-Z and between carriage returns pass
    // unchanged: they are found with memchr and copied a stretch at a time.
    const void* stop_byte = std::memchr(raw + i, 26, static_cast<size_t>(count - i));
    const int usable = stop_byte != nullptr ? static_cast<int>(static_cast<const unsigned char*>(stop_byte) - raw) : count;
    while (i < usable) {
        const void* cr = std::memchr(raw + i, '\r', static_cast<size_t>(usable - i));
        const int plain_end = cr != nullptr ? static_cast<int>(static_cast<const unsigned char*>(cr) - raw) : usable;
        std::memcpy(out + produced, raw + i, static_cast<size_t>(plain_end - i));
        produced += plain_end - i;
        i = plain_end;
        if (i == usable)
            break;
        // raw[i] is a carriage return.
        if (i + 1 < count) {
            if (raw[i + 1] == '\n') {
                out[produced++] = '\n';
                i += 2;
            } else {
                out[produced++] = '\r';
                i += 1;
            }
        } else {
            s.held_carriage_return = 1; // decided by the next block
            i += 1;
        }
    }
    if (stop_byte != nullptr)
        s.stopped = 1;
    return produced;
}

void fill_buffer()
{
    input_stream& s = the_input;
    int produced = 0;
    // A block may translate to nothing (a lone CR kept for the next block);
    // read on until bytes arrive or the file ends.
    while (produced == 0 && !s.stopped) {
        // One byte of room is kept for a carriage return held from the last block.
        int count = read_raw(s.raw, input_block_size - 1);
        if (count == 0) {
            s.stopped = 1;
            if (s.held_carriage_return) {
                s.held_carriage_return = 0;
                s.buffer[produced++] = '\r';
            }
            break;
        }
        produced = translate(s.raw, count, s.buffer);
    }
    if (produced == 0) {
        s.at_end = 1;
        return;
    }
    s.filled = produced;
    s.position = 0;
}
