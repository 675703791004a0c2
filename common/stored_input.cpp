/*
 * Maps an unread regular file into memory, finds record and line boundaries in it by offset, and
 * controls which of its pages stay resident. A successful map_stored_input comes first and also
 * installs a process-wide SIGBUS handler; a refusal leaves the stream usable from its start. The
 * scanning functions only read the mapping and keep no state, so threads can share it. Each pass
 * carries its own page-aligned bounds: it is begun, then pages are mapped ahead of the parsing and
 * released behind it. Unmapping comes last, once no thread reads the bytes.
 */
#include "common/stored_input.h"

#include "common/compressed_input.h"
#include "common/input_stream.h"
#include "common/replaced_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace {

constexpr unsigned char end_of_text = 26; // Ctrl-Z
// The rounding below masks with page_size - 1, which needs a power of two.
constexpr uint64_t page_size = 4096;

// Adds to line_bytes instead of setting it, so a caller can sum over several calls. A CR LF pair
// counts as two: for "AC\r\nG>" from 0 the result is 5 and line_bytes grows by 2.
uint64_t find_sequence_end_bytes(const unsigned char* data, uint64_t from, uint64_t to, uint64_t& line_bytes)
{
    uint64_t lines = 0;
    uint64_t i = from;
    for (; i < to; ++i) {
        const unsigned char c = data[i];
        if (c == '>' || c == end_of_text)
            break;
        lines += c == '\n' || c == '\r';
    }
    line_bytes += lines;
    return i;
}

#ifdef __SSE2__
// The same 64 bytes at a time: one test for the two bytes that end the
// bases, and the line bytes counted from their masks.
__attribute__((target("avx2"))) uint64_t find_sequence_end_avx2(const unsigned char* data, uint64_t from,
                                                                 uint64_t to, uint64_t& line_bytes)
{
    const __m256i greater = _mm256_set1_epi8('>'), stop = _mm256_set1_epi8(static_cast<char>(end_of_text));
    const __m256i line_feed = _mm256_set1_epi8('\n'), carriage_return = _mm256_set1_epi8('\r');
    uint64_t lines = 0;
    uint64_t i = from;
    // The difference is unsigned, so from must not exceed to; a wrapped value would send the loads
    // past the range.
    while (to - i >= 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
        // Each mask goes through uint32_t first: a set top bit would otherwise sign-extend over
        // the upper half.
        const uint64_t ends =
            static_cast<uint32_t>(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_cmpeq_epi8(low, greater), _mm256_cmpeq_epi8(low, stop)))) |
            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_cmpeq_epi8(high, greater), _mm256_cmpeq_epi8(high, stop)))))
                << 32;
        uint64_t line_mask =
            static_cast<uint32_t>(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_cmpeq_epi8(low, line_feed), _mm256_cmpeq_epi8(low, carriage_return)))) |
            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
                _mm256_cmpeq_epi8(high, line_feed), _mm256_cmpeq_epi8(high, carriage_return)))))
                << 32;
        if (ends != 0) {
            const int first = std::countr_zero(ends);
            // Keeps the line bytes before the end byte only. With first = 5 the mask is 0b11111,
            // bytes 0 to 4; first is at most 63, so the shift is defined.
            line_mask &= (uint64_t{1} << first) - 1;
            line_bytes += lines + static_cast<uint64_t>(std::popcount(line_mask));
            return i + static_cast<uint64_t>(first);
        }
        lines += static_cast<uint64_t>(std::popcount(line_mask));
        i += 64;
    }
    line_bytes += lines;
    // Fewer than 64 bytes remain, and the bytewise scan adds their line bytes to the sum.
    return find_sequence_end_bytes(data, i, to, line_bytes);
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

namespace {

// A mapped file cut short while the run reads it raises SIGBUS at the first
// page past its new end.  The run then ends as a failed read ends, with the
// read error's message and status 1 and its side files' temporaries
// removed, instead of dying of the signal.
static_assert(EIO == 5, "the message below spells out EIO");

void on_mapped_input_fault(int)
{
    // Must come before _exit, which runs no exit handlers that could still remove the temporaries.
    remove_uncommitted_files();
    // Spelled out in full because the printf family may not be called in a signal handler.
    static const char message[] = "error reading file! errno = 5\n";
    const ssize_t written = write(2, message, sizeof message - 1);
    (void)written;
    // Returning would repeat the faulting read and raise the signal again.
    _exit(1);
}

// Installed whatever the disposition was: a fault on a mapped page ends
// the process even when the signal is ignored, so no earlier choice is
// lost.
void catch_mapped_input_faults()
{
    struct sigaction handler {};
    handler.sa_handler = on_mapped_input_fault;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGBUS, &handler, nullptr);
}

} // namespace

int map_stored_input(stored_input& input)
{
    input_stream& in = the_input;
    if (in.descriptor < 0 || in.kind_known || in.position != in.filled || in.has_pushback || in.at_end)
        return 0;
    struct stat about;
    if (fstat(in.descriptor, &about) != 0 || !S_ISREG(about.st_mode) || about.st_size <= 0)
        return 0;
    // The mapping starts at byte 0, so a descriptor handed over partly read would give bytes again
    // that were already consumed.
    if (lseek(in.descriptor, 0, SEEK_CUR) != 0)
        return 0;
    const uint64_t size = static_cast<uint64_t>(about.st_size);
    if (size > SIZE_MAX)
        return 0;
    void* space = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, in.descriptor, 0);
    if (space == MAP_FAILED)
        return 0;
    const auto* data = static_cast<const unsigned char*>(space);
    // Reading through the mapping does not move the file offset, so the stream still starts at the
    // first byte after this refusal.
    if (size >= 2 && data[0] == gzip_magic_first && data[1] == gzip_magic_second) {
        munmap(space, static_cast<size_t>(size));
        return 0;
    }
    catch_mapped_input_faults();
    input.data = data;
    input.size = size;
    return 1;
}

void unmap_stored_input(stored_input& input)
{
    if (input.data != nullptr)
        munmap(const_cast<unsigned char*>(input.data), static_cast<size_t>(input.size));
    input.data = nullptr;
    input.size = 0;
}

void release_stored_bytes(const stored_input& input, uint64_t from, uint64_t to)
{
    // Start rounds up and stop rounds down, so pages shared with unparsed neighbours stay. From
    // 5000 to 13000 gives 8192 to 12288, one page. Released bytes remain readable: a later access
    // loads them from the file again.
    const uint64_t start = (from + page_size - 1) & ~(page_size - 1);
    const uint64_t stop = to & ~(page_size - 1);
    if (stop > start)
        madvise(const_cast<unsigned char*>(input.data) + start, static_cast<size_t>(stop - start), MADV_DONTNEED);
}

uint64_t first_record_offset(const stored_input& input)
{
    const unsigned char* data = input.data;
    for (uint64_t i = 0; i < input.size; ++i) {
        const unsigned char c = data[i];
        if (c == '>')
            return i;
        if (c == end_of_text)
            return input.size;
        if (c == '\n' || c == ' ' || c == '\t')
            continue;
        // Only the carriage return is skipped here; the next turn takes its line feed. One
        // followed by anything else, or ending the file, counts as a foreign byte.
        if (c == '\r' && i + 1 < input.size && data[i + 1] == '\n')
            continue;
        return UINT64_MAX;
    }
    return input.size;
}

uint64_t find_sequence_end(const stored_input& input, uint64_t from, uint64_t to, uint64_t& line_bytes)
{
#ifdef __SSE2__
    if (has_avx2)
        return find_sequence_end_avx2(input.data, from, to, line_bytes);
#endif
    return find_sequence_end_bytes(input.data, from, to, line_bytes);
}

uint64_t find_line_end(const stored_input& input, uint64_t from, uint64_t to)
{
    if (from >= to)
        return to;
    const auto* begin = input.data + from;
    const size_t count = static_cast<size_t>(to - from);
    const void* line_feed = std::memchr(begin, '\n', count);
    const size_t line = line_feed != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(line_feed) - begin) : count;
    // Searched only up to the line feed, so that a call costs one line and not the whole range.
    // For "ab", Ctrl-Z, "cd\n" the line is 5 bytes and the result is from + 2.
    const void* stop = std::memchr(begin, end_of_text, line);
    const size_t end = stop != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(stop) - begin) : line;
    return from + end;
}

stored_pass begin_stored_pass(uint64_t from)
{
    stored_pass pass;
    // Rounded down so that the page holding from belongs to the pass: 5000 gives 4096.
    pass.released_to = from & ~(page_size - 1);
    pass.mapped_to = pass.released_to;
    return pass;
}

void map_stored_bytes_before(const stored_input& input, stored_pass& pass, uint64_t to)
{
    if (to <= pass.mapped_to)
        return;
    const uint64_t end = (input.size + page_size - 1) & ~(page_size - 1);
    const uint64_t from = pass.mapped_to;
    // From a fresh pass at 0, to = 5000 gives 8192 + 1048576 = 1056768, and calls up to that
    // offset return at once. The cap is the end of the file's last page.
    pass.mapped_to = std::min(end, ((to + page_size - 1) & ~(page_size - 1)) + stored_stretch);
#ifdef MADV_POPULATE_READ
    // A kernel without it says no, and the pages come as they are read.
    madvise(const_cast<unsigned char*>(input.data) + from, static_cast<size_t>(pass.mapped_to - from),
            MADV_POPULATE_READ);
#endif
}

void release_stored_bytes_before(const stored_input& input, stored_pass& pass, uint64_t to)
{
    if (to < pass.released_to + stored_stretch)
        return;
    release_stored_bytes(input, pass.released_to, to);
    // Rounded down as in release_stored_bytes, so a partly parsed page is kept and begins the next
    // release.
    pass.released_to = to & ~(page_size - 1);
}
