/*
 * Gathers report bytes in one static buffer and writes them to descriptor 1 in call order.
 */
#include "common/output_stream.h"

#include "common/replaced_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t output_buffer_size = 1 << 16;
char output_buffer[output_buffer_size];
size_t output_used = 0;

[[noreturn]] void write_failed(int error)
{
    std::fprintf(stderr, "error writing output: %s\n", std::strerror(error));
    remove_uncommitted_files();
    // Not fatal_exit: that would call out_flush and write to the failed descriptor again.
    std::_Exit(1);
}

void write_all(const char* data, size_t count)
{
    while (count > 0) {
        ssize_t n = ::write(1, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            write_failed(errno);
        }
        // write may take only part of the data; the rest goes round again.
        data += n;
        count -= static_cast<size_t>(n);
    }
}

} // namespace

void out_write(const char* text, size_t count)
{
    // Text of 65536 bytes or more skips the buffer; bytes held from earlier calls go first to keep
    // the order.
    if (count >= output_buffer_size) {
        out_flush();
        write_all(text, count);
        return;
    }
    if (output_used + count > output_buffer_size)
        out_flush();
    std::memcpy(output_buffer + output_used, text, count);
    output_used += count;
}

void out_flush()
{
    size_t count = output_used;
    output_used = 0;
    write_all(output_buffer, count);
}
