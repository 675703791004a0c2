#include "fasta_reader.h"

#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#ifdef __SSE2__
#include <immintrin.h>
#endif

uint64_t record_length_limit = UINT32_MAX;

namespace {

constexpr uint64_t base_buffer_step = 1048576;

// What a sequence byte becomes.  Letters map to themselves (A, C, G, T) or
// to N; the other classes are marked by codes below 'A'.
enum : unsigned char { byte_bad = 0, byte_skip = 1, byte_end = 2 };

constexpr unsigned char end_of_input_mark = 26; // Ctrl-Z

struct base_table {
    unsigned char code[256];
    base_table()
    {
        for (int c = 0; c < 256; ++c)
            code[c] = byte_bad;
        for (int c = 'A'; c <= 'Z'; ++c) {
            unsigned char base = 'N';
            if (c == 'A' || c == 'C' || c == 'G' || c == 'T')
                base = static_cast<unsigned char>(c);
            code[c] = base;
            code[c + 'a' - 'A'] = base;
        }
        code['X'] = code['x'] = byte_skip;
        code['-'] = code['*'] = 'N';
        code['\n'] = code[' '] = code['\t'] = byte_skip;
        code['>'] = byte_end;
    }
};

const base_table bases_of;
const unsigned char* const base_codes = bases_of.code; // for code outside this namespace

[[noreturn]] void bad_char(const char* file_name, unsigned char c)
{
    say_bad_char(file_name, c);
    fatal_exit(1);
}

[[noreturn]] void too_long(const char* file_name)
{
    say_too_long(file_name);
    fatal_exit(1);
}

void grow_bases(sequence_record* r)
{
    uint64_t capacity = r->capacity + base_buffer_step;
    void* grown = nullptr;
    if (r->mapped != 0)
        grown = capacity <= r->mapped ? r->bases : nullptr; // the space is there; its pages come on use
    else if (capacity <= SIZE_MAX)
        grown = std::realloc(r->bases, static_cast<size_t>(capacity));
    if (grown == nullptr) {
        char message[64];
        std::snprintf(message, sizeof message, "Unable to realloc to %llu bytes.\n",
                      static_cast<unsigned long long>(capacity));
        out_of_memory_saying(message);
    }
    // A mapped buffer stays where it is, and its pointer is not written:
    // other threads read it while the record grows.
    if (r->mapped == 0)
        r->bases = static_cast<char*>(grown);
#ifdef MADV_POPULATE_WRITE
    // The new step of a long record's buffer (mapped, not from the heap)
    // will be filled with bases: map its pages in one call rather than one
    // page fault at a time (a kernel without it says no).
    const uintptr_t page = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(grown) + r->capacity + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(grown) + capacity) & ~(page - 1);
    if (to > from && capacity >= 4 * base_buffer_step)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    r->capacity = capacity;
}

// Reads the description line into the field.  Returns 1 when its line feed
// was read, 0 when the input ended first.
int read_description(char* description)
{
    int stored = 0;
    int seen_text = 0;
    unsigned char c;
    while (!the_input.at_end) {
        if (!next_char(&c))
            break;
        if (c == '\n') {
            if (seen_text)
                return 1;
            continue;
        }
        if (!seen_text) {
            if (c == ' ' || c == '\t')
                continue;
            seen_text = 1;
        }
        if (stored < description_size)
            description[stored++] = static_cast<char>(c);
        // The rest of the line in the current block at once: up to its line
        // feed (left for the next call) or the block's end.
        input_stream& in = the_input;
        if (in.has_pushback)
            continue;
        const unsigned char* at = in.buffer + in.position;
        const size_t left = static_cast<size_t>(in.filled - in.position);
        const void* line_feed = std::memchr(at, '\n', left);
        const size_t count = line_feed != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(line_feed) - at) : left;
        const size_t kept = std::min(count, static_cast<size_t>(description_size - stored));
        std::memcpy(description + stored, at, kept);
        stored += static_cast<int>(kept);
        in.position += static_cast<int>(count);
    }
    return 0;
}

constexpr uint64_t every_byte_high = 0x8080808080808080ull;

// 0x80 in every byte of v that is zero, 0 in the others (exact: no carry
// crosses from one byte into the next).
inline uint64_t zero_bytes(uint64_t v)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & low7) + low7) | v | low7);
}

// 0x80 in every byte of the word that is A, C, G or T.
inline uint64_t acgt_bytes(uint64_t word)
{
    const uint64_t ones = 0x0101010101010101ull;
    return zero_bytes(word ^ ('A' * ones)) | zero_bytes(word ^ ('C' * ones)) | zero_bytes(word ^ ('G' * ones)) |
           zero_bytes(word ^ ('T' * ones));
}

#ifndef __SSE2__
} // namespace

int reader_vector_bytes = 0;

namespace {
#else
int widest_vector()
{
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"))
        return 64;
    return __builtin_cpu_supports("avx2") ? 32 : 16;
}

} // namespace

int reader_vector_bytes = widest_vector();

namespace {

// Stores the bytes from at, upper-cased, while they are a, c, g, t or n in
// either case, dropping the line feeds among them, a vector of 32 bytes at
// a time while 32 bytes of input and of room remain.  Stops before any
// other byte (and sets stopped) or when either runs short.  Returns the
// bases stored; at moves past the bytes taken.  Bytes are written past the
// bases stored, within room.
__attribute__((target("avx2"))) uint64_t take_plain_bases_avx2(const unsigned char*& at, const unsigned char* end,
                                                                char* out, uint64_t room, bool& stopped)
{
    const __m256i case_bit = _mm256_set1_epi8(static_cast<char>(0xDF));
    const __m256i a = _mm256_set1_epi8('A'), c = _mm256_set1_epi8('C'), g = _mm256_set1_epi8('G');
    const __m256i t = _mm256_set1_epi8('T'), n = _mm256_set1_epi8('N');
    const unsigned char* p = at;
    uint64_t stored = 0;
    while (end - p >= 32 && room - stored >= 32) {
        const __m256i upper = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), case_bit);
        const __m256i good = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(upper, a), _mm256_cmpeq_epi8(upper, c)),
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(upper, g), _mm256_cmpeq_epi8(upper, t)),
                            _mm256_cmpeq_epi8(upper, n)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + stored), upper);
        const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(good));
        if (mask == 0xFFFFFFFFu) {
            stored += 32;
            p += 32;
            continue;
        }
        const int leading = std::countr_zero(~mask);
        stored += static_cast<uint64_t>(leading);
        p += leading;
        if (*p != '\n') {
            stopped = true;
            break;
        }
        ++p;
    }
    at = p;
    return stored;
}

// The same 64 bytes at a time on processors that can compress a vector:
// the line feeds are squeezed out of it, so a line of bases ending inside
// the vector costs no extra step.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) uint64_t
take_plain_bases_avx512(const unsigned char*& at, const unsigned char* end, char* out, uint64_t room, bool& stopped)
{
    const __m512i case_bit = _mm512_set1_epi8(static_cast<char>(0xDF));
    const __m512i a = _mm512_set1_epi8('A'), c = _mm512_set1_epi8('C'), g = _mm512_set1_epi8('G');
    const __m512i t = _mm512_set1_epi8('T'), n = _mm512_set1_epi8('N'), line_feed = _mm512_set1_epi8('\n');
    const unsigned char* p = at;
    uint64_t stored = 0;
    while (end - p >= 64 && room - stored >= 64) {
        const __m512i raw = _mm512_loadu_si512(p);
        const __m512i upper = _mm512_and_si512(raw, case_bit);
        const __mmask64 good = _mm512_cmpeq_epi8_mask(upper, a) | _mm512_cmpeq_epi8_mask(upper, c) |
                               _mm512_cmpeq_epi8_mask(upper, g) | _mm512_cmpeq_epi8_mask(upper, t) |
                               _mm512_cmpeq_epi8_mask(upper, n);
        const __mmask64 known = good | _mm512_cmpeq_epi8_mask(raw, line_feed);
        if (known == ~__mmask64{0}) {
            _mm512_storeu_si512(out + stored, _mm512_maskz_compress_epi8(good, upper));
            stored += static_cast<uint64_t>(std::popcount(good));
            p += 64;
            continue;
        }
        // The bases before the first other byte are kept; that byte goes
        // the byte-by-byte way.
        const int leading = std::countr_zero(~known);
        const __mmask64 kept = good & ((__mmask64{1} << leading) - 1);
        _mm512_storeu_si512(out + stored, _mm512_maskz_compress_epi8(kept, upper));
        stored += static_cast<uint64_t>(std::popcount(kept));
        p += leading;
        stopped = true;
        break;
    }
    at = p;
    return stored;
}

// The same sixteen bytes at a time, for processors without AVX2.
uint64_t take_plain_bases_sse2(const unsigned char*& at, const unsigned char* end, char* out, uint64_t room,
                               bool& stopped)
{
    const __m128i case_bit = _mm_set1_epi8(static_cast<char>(0xDF));
    const __m128i a = _mm_set1_epi8('A'), c = _mm_set1_epi8('C'), g = _mm_set1_epi8('G');
    const __m128i t = _mm_set1_epi8('T'), n = _mm_set1_epi8('N');
    const unsigned char* p = at;
    uint64_t stored = 0;
    while (end - p >= 16 && room - stored >= 16) {
        const __m128i upper = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), case_bit);
        const __m128i good =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(upper, a), _mm_cmpeq_epi8(upper, c)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(upper, g), _mm_cmpeq_epi8(upper, t)),
                                      _mm_cmpeq_epi8(upper, n)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stored), upper);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(good));
        if (mask == 0xFFFFu) {
            stored += 16;
            p += 16;
            continue;
        }
        const int leading = std::countr_zero(~mask & 0xFFFFu);
        stored += static_cast<uint64_t>(leading);
        p += leading;
        if (*p != '\n') {
            stopped = true;
            break;
        }
        ++p;
    }
    at = p;
    return stored;
}
#endif

// Appends bases until a '>' (given back) or the end of the input, and
// returns 1 then; or returns 0 at the end of a block once the record holds
// at least `until` bases.  Works on the stream's buffer a block at a time;
// the byte rules are those of one next_char call per byte, and the buffer
// grows before each byte is read whenever it is full.
int read_bases(sequence_record* r, const char* file_name, uint64_t until)
{
    input_stream& in = the_input;
    const unsigned char* code_of = bases_of.code;
    const uint64_t limit = record_length_limit;
    unsigned char c;
    for (;;) {
        if (r->length >= until)
            return 0;
        if (r->length == r->capacity)
            grow_bases(r);
        // One byte through next_char: it takes a pushed-back byte and refills.
        if (!next_char(&c))
            return 1;
        // Then the rest of the current block in a loop that keeps the
        // length and the buffer in registers (a store of a base could
        // otherwise alias them and force a reload per byte).
        char* bases = r->bases;
        uint64_t length = r->length;
        const uint64_t capacity = r->capacity;
        const unsigned char* at = in.buffer + in.position;
        const unsigned char* block_end = in.buffer + in.filled;
        for (;;) {
            unsigned char code = code_of[c];
            if (code >= 'A') {
                if (length == limit) {
                    r->length = static_cast<uint32_t>(length);
                    too_long(file_name);
                }
                bases[length++] = static_cast<char>(code);
            } else if (code == byte_end) {
                r->length = static_cast<uint32_t>(length);
                in.position = static_cast<int>(at - in.buffer);
                push_back_char(c);
                return 1;
            } else if (code == byte_bad) {
                r->length = static_cast<uint32_t>(length);
                bad_char(file_name, c);
            }
            // Whole vectors, then eight bytes at a time while they are a, c,
            // g, t or n in either case (nearly every byte of a genome):
            // upper-cased and stored; line feeds between them are dropped.
            bool stopped_at_other = false;
#ifdef __SSE2__
            {
                const uint64_t room = std::min(capacity - length, limit - length);
                const uint64_t before = length;
                const int width = reader_vector_bytes;
                if (width >= 64)
                    length += take_plain_bases_avx512(at, block_end, bases + length, room, stopped_at_other);
                if (!stopped_at_other && width >= 32)
                    length += take_plain_bases_avx2(at, block_end, bases + length, room - (length - before),
                                                    stopped_at_other);
                if (!stopped_at_other && width >= 16)
                    length += take_plain_bases_sse2(at, block_end, bases + length, room - (length - before),
                                                    stopped_at_other);
            }
#endif
            while (!stopped_at_other && block_end - at >= 8 && capacity - length >= 8 && limit - length >= 8) {
                uint64_t word;
                std::memcpy(&word, at, 8);
                const uint64_t upper = word & 0xDFDFDFDFDFDFDFDFull;
                const uint64_t good = acgt_bytes(upper);
                std::memcpy(bases + length, &upper, 8); // bytes past the good ones are overwritten later
                if (good == every_byte_high) {
                    length += 8;
                    at += 8;
                    continue;
                }
                // Keep the good bytes before the first other one (in memory
                // order, which is bit order on a little-endian machine); that
                // one goes the byte-by-byte way.
                if constexpr (std::endian::native == std::endian::little) {
                    const int leading = std::countr_zero(~good & every_byte_high) / 8;
                    length += static_cast<uint64_t>(leading);
                    at += leading;
                }
                break;
            }
            if (at == block_end || length == capacity)
                break;
            c = *at++;
        }
        r->length = static_cast<uint32_t>(length);
        in.position = static_cast<int>(at - in.buffer);
    }
}

} // namespace

int description_text_length(const char* description)
{
    const void* zero = std::memchr(description, 0, description_size);
    return zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - description) : description_size;
}

int begin_record(sequence_record* r)
{
    if (the_input.at_end)
        return 0;
    // The whole description is cleared (an earlier one may hold zero bytes
    // inside its text); bytes of the bases buffer past the length are never
    // read.
    std::memset(r->description, 0, description_size);
    r->length = 0;
    r->name_seen_before = 0;
    if (r->capacity == 0) {
        r->bases = static_cast<char*>(std::malloc(base_buffer_step));
        if (r->bases == nullptr) {
            out_of_memory(stage_reader);
        }
        r->capacity = base_buffer_step;
    }
    if (!read_description(r->description))
        return 0;
    if (r->description[0] != '>') {
        std::fputs("format error in input file:  missing '>'\n", stderr);
        fatal_exit(1);
    }
    return 1;
}

int read_more_bases(const char* file_name, sequence_record* r, uint64_t until)
{
    return read_bases(r, file_name, until);
}

int end_record(const char* file_name, const sequence_record* r)
{
    if (r->length == 0) {
        say_null_record(file_name, r);
        return 0;
    }
    return 1;
}

void say_bad_char(const char* file_name, unsigned char c)
{
    std::fprintf(stderr, "bad char in sequence, file %s: ", file_name);
    std::fputc(c, stderr);
    std::fputc('\n', stderr);
}

void say_too_long(const char* file_name)
{
    std::fprintf(stderr, "sequence too long in file %s: more than %llu bases\n", file_name,
                 static_cast<unsigned long long>(record_length_limit));
}

void say_null_record(const char* file_name, const sequence_record* r)
{
    std::fprintf(stderr, "? Null sequence encountered in file %s (ignored)\n", file_name);
    std::fprintf(stderr, "  %.*s\n", description_text_length(r->description), r->description);
}

void parse_stored_description(const unsigned char* line, size_t size, char* description)
{
    std::memset(description, 0, description_size);
    // A carriage return before the line feed belongs to the line's end.
    if (size != 0 && line[size - 1] == '\r')
        --size;
    std::memcpy(description, line, std::min(size, static_cast<size_t>(description_size)));
}

namespace {

// The loop of parse_stored_bases and parse_record_bases: with stop_at_mark,
// a '>' or a Ctrl-Z ends the bytes parsed (record_ended set) instead of
// counting as bad.  Returns the bytes taken.
size_t parse_bases_of(const unsigned char* raw, size_t size, char* out, uint64_t room, uint64_t limit,
                      stored_bases& result, bool stop_at_mark, int& record_ended)
{
    const unsigned char* code_of = base_codes;
    const unsigned char* at = raw;
    const unsigned char* const end = raw + size;
    uint64_t length = 0;
    result.error = stored_ok;
    result.bad = 0;
    record_ended = 0;
    while (at != end) {
        bool stopped_at_other = false;
#ifdef __SSE2__
        {
            const uint64_t left = std::min(room - length, limit - length);
            const uint64_t before = length;
            const int width = reader_vector_bytes;
            if (width >= 64)
                length += take_plain_bases_avx512(at, end, out + length, left, stopped_at_other);
            if (!stopped_at_other && width >= 32)
                length += take_plain_bases_avx2(at, end, out + length, left - (length - before), stopped_at_other);
            if (!stopped_at_other && width >= 16)
                length += take_plain_bases_sse2(at, end, out + length, left - (length - before), stopped_at_other);
        }
#endif
        // The byte the vectors stopped at, or the few bytes they leave at
        // the end, one at a time with the rules of read_bases.
        const unsigned char* const stop = stopped_at_other ? at + 1 : end;
        while (at != stop) {
            const unsigned char c = *at++;
            const unsigned char code = code_of[c];
            if (code >= 'A') {
                if (length == limit || length == room) {
                    result.error = length == limit ? stored_too_long : stored_no_room;
                    result.length = length;
                    return static_cast<size_t>(at - 1 - raw);
                }
                out[length++] = static_cast<char>(code);
            } else if (stop_at_mark && (code == byte_end || c == end_of_input_mark)) {
                record_ended = 1;
                result.length = length;
                return static_cast<size_t>(at - 1 - raw);
            } else if (code != byte_skip && !(c == '\r' && at != end && *at == '\n')) {
                // A carriage return counts only as part of a line's end;
                // without stop_at_mark, '>' and Ctrl-Z never reach here (they
                // end the bytes given).
                result.error = stored_bad_char;
                result.bad = c;
                result.length = length;
                return static_cast<size_t>(at - 1 - raw);
            }
        }
    }
    result.length = length;
    return size;
}

} // namespace

void parse_stored_bases(const unsigned char* raw, size_t size, char* out, uint64_t room, uint64_t limit,
                        stored_bases& result)
{
    int record_ended = 0;
    parse_bases_of(raw, size, out, room, limit, result, false, record_ended);
}

void parse_record_bases(const unsigned char* raw, size_t size, char* out, uint64_t room, uint64_t limit,
                        record_bases& result)
{
    result.taken = parse_bases_of(raw, size, out, room, limit, result.parsed, true, result.record_ended);
}

int read_record_into(const char* file_name, sequence_record* r)
{
    if (!begin_record(r))
        return 0;
    read_bases(r, file_name, UINT64_MAX);
    return end_record(file_name, r);
}

int map_bases(sequence_record* r, uint64_t most_bases)
{
    const uint64_t size = (std::min(most_bases, record_length_limit) / base_buffer_step + 2) * base_buffer_step;
    if (r->mapped != 0)
        return r->mapped >= size;
    // Room for the longest record accepted and the step its buffer grows
    // past it; pages are taken only as bases are written.
    if (size > SIZE_MAX || size < r->capacity)
        return 0;
    void* space = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (space == MAP_FAILED)
        return 0;
#ifdef MADV_HUGEPAGE
    // Large pages where the system offers them: a long record then costs a
    // page fault per 2 MiB of bases instead of one per 4 KiB (refused
    // where they are off, which changes nothing else).
    madvise(space, static_cast<size_t>(size), MADV_HUGEPAGE);
#endif
    std::memcpy(space, r->bases, r->length);
    std::free(r->bases);
    r->bases = static_cast<char*>(space);
    r->mapped = size;
    return 1;
}

void release_bases_after(sequence_record* r, uint64_t keep)
{
    if (r->mapped == 0 || keep >= r->capacity)
        return;
    const uint64_t page = 4096;
    const uint64_t from = (keep + page - 1) & ~(page - 1);
    if (from < r->capacity && madvise(r->bases + from, static_cast<size_t>(r->capacity - from), MADV_DONTNEED) != 0)
        return;
    r->capacity = std::max(from, keep);
}

sequence_record* read_record(const char* file_name)
{
    if (the_input.at_end)
        return nullptr;
    auto* r = static_cast<sequence_record*>(std::calloc(1, sizeof(sequence_record)));
    if (r == nullptr) {
        out_of_memory(stage_reader);
    }
    if (!read_record_into(file_name, r)) {
        free_record(r);
        return nullptr;
    }
    fit_bases(r);
    return r;
}

void fit_bases(sequence_record* r)
{
    // A failed shrink keeps the larger buffer, which still holds every base.
    if (r->capacity == r->length || r->mapped != 0)
        return;
    if (void* shrunk = std::realloc(r->bases, r->length)) {
        r->bases = static_cast<char*>(shrunk);
        r->capacity = r->length;
    }
}

void free_record(sequence_record* record)
{
    if (record == nullptr)
        return;
    if (record->mapped != 0)
        munmap(record->bases, static_cast<size_t>(record->mapped));
    else
        std::free(record->bases);
    std::free(record);
}
