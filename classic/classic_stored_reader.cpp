#include "classic/classic_stored_reader.h"

#include "common/fatal_exit.h"
#include "common/out_of_memory.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace {

constexpr unsigned char end_of_text = 26; // Ctrl-Z

// Room for at least `wanted` bases, keeping those stored: the storage
// doubles as the stream's reader doubles it, up to what a 32-bit length
// counts (a record longer than that counts as a lack of memory once a
// letter finds no room).
void make_room(classic_record* r, uint64_t wanted)
{
    uint64_t capacity = r->capacity;
    while (capacity < wanted && capacity < UINT32_MAX)
        capacity = std::min<uint64_t>(capacity * 2, UINT32_MAX);
    if (capacity == r->capacity)
        return;
    void* grown = capacity <= SIZE_MAX ? std::realloc(r->bases, static_cast<size_t>(capacity)) : nullptr;
    if (grown == nullptr)
        out_of_memory(stage_reader);
    r->bases = static_cast<char*>(grown);
    r->capacity = capacity;
}

// How the letters of a stretch ended.
enum letters_end { letters_taken, letters_record_end, letters_bad, letters_no_room };

struct letters_read {
    uint64_t stored = 0;
    uint64_t taken = 0; // bytes parsed before the end
    letters_end end = letters_taken;
};

#ifdef __SSE2__
// Stores the bytes while they are letters, upper-cased, dropping the line
// feeds among them, 32 bytes at a time while 32 bytes of input and of room
// remain.  Stops before any other byte, or when either runs short; at
// moves past the bytes taken.  Bytes are written past the letters stored,
// within room.
__attribute__((target("avx2"))) uint64_t take_letters_avx2(const unsigned char*& at, const unsigned char* end,
                                                            char* out, uint64_t room)
{
    const __m256i case_bit = _mm256_set1_epi8(static_cast<char>(0xDF));
    const __m256i before_a = _mm256_set1_epi8('A' - 1), after_z = _mm256_set1_epi8('Z' + 1);
    const unsigned char* p = at;
    uint64_t stored = 0;
    while (end - p >= 32 && room - stored >= 32) {
        // A byte is a letter exactly when, with bit 5 cleared, it lies in
        // 'A'..'Z' (bytes from 0x80 compare as negative).
        const __m256i upper = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), case_bit);
        const __m256i letter =
            _mm256_and_si256(_mm256_cmpgt_epi8(upper, before_a), _mm256_cmpgt_epi8(after_z, upper));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + stored), upper);
        const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(letter));
        if (mask == 0xFFFFFFFFu) {
            stored += 32;
            p += 32;
            continue;
        }
        const int leading = std::countr_zero(~mask);
        stored += static_cast<uint64_t>(leading);
        p += leading;
        if (*p != '\n')
            break;
        ++p;
    }
    at = p;
    return stored;
}

// The same 64 bytes at a time on processors that can compress a vector:
// the line feeds are squeezed out of it, so a line ending inside the
// vector costs no extra step.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) uint64_t
take_letters_avx512(const unsigned char*& at, const unsigned char* end, char* out, uint64_t room)
{
    const __m512i case_bit = _mm512_set1_epi8(static_cast<char>(0xDF));
    const __m512i first = _mm512_set1_epi8('A'), last = _mm512_set1_epi8('Z');
    const __m512i line_feed = _mm512_set1_epi8('\n');
    const unsigned char* p = at;
    uint64_t stored = 0;
    while (end - p >= 64 && room - stored >= 64) {
        const __m512i raw = _mm512_loadu_si512(p);
        const __m512i upper = _mm512_and_si512(raw, case_bit);
        // Unsigned compares: bytes from 0x80 are never letters.
        const __mmask64 letter = _mm512_cmpge_epu8_mask(upper, first) & _mm512_cmple_epu8_mask(upper, last);
        const __mmask64 known = letter | _mm512_cmpeq_epi8_mask(raw, line_feed);
        if (known == ~__mmask64{0}) {
            _mm512_storeu_si512(out + stored, _mm512_maskz_compress_epi8(letter, upper));
            stored += static_cast<uint64_t>(std::popcount(letter));
            p += 64;
            continue;
        }
        // The letters before the first other byte are kept; that byte goes
        // the byte-by-byte way.
        const int leading = std::countr_zero(~known);
        const __mmask64 kept = letter & ((__mmask64{1} << leading) - 1);
        _mm512_storeu_si512(out + stored, _mm512_maskz_compress_epi8(kept, upper));
        stored += static_cast<uint64_t>(std::popcount(kept));
        p += leading;
        break;
    }
    at = p;
    return stored;
}

int widest_vector()
{
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"))
        return 64;
    return __builtin_cpu_supports("avx2") ? 32 : 0;
}
#else
int widest_vector()
{
    return 0;
}
#endif

// The letters of size bytes up to a '>' or a Ctrl-Z (the record's end), a
// byte that is none of a letter, a line feed, a blank, a tab or a carriage
// return before a line feed (bad), or a letter that finds no room.
letters_read take_letters(const unsigned char* raw, size_t size, char* out, uint64_t room)
{
    letters_read read;
    const unsigned char* at = raw;
    const unsigned char* const end = raw + size;
    uint64_t stored = 0;
    while (at != end) {
#ifdef __SSE2__
        if (classic_stored_vector_bytes >= 64)
            stored += take_letters_avx512(at, end, out + stored, room - stored);
        if (classic_stored_vector_bytes >= 32)
            stored += take_letters_avx2(at, end, out + stored, room - stored);
        if (at == end)
            break;
#endif
        unsigned char c = *at;
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - ('a' - 'A'));
        if (c >= 'A' && c <= 'Z') {
            if (stored == room) {
                read.end = letters_no_room;
                break;
            }
            out[stored++] = static_cast<char>(c);
        } else if (c == '>' || c == end_of_text) {
            read.end = letters_record_end;
            break;
        } else if (c != '\n' && c != ' ' && c != '\t' && !(c == '\r' && at + 1 != end && at[1] == '\n')) {
            read.end = letters_bad;
            break;
        }
        ++at;
    }
    read.stored = stored;
    read.taken = static_cast<uint64_t>(at - raw);
    return read;
}

[[noreturn]] void bad_char(const char* file_name, unsigned char c)
{
    // The byte goes out as it is, a zero byte included.
    std::fprintf(stderr, "bad char in sequence, file %s: ", file_name);
    std::fputc(c, stderr);
    std::fputc('\n', stderr);
    fatal_exit(1);
}

} // namespace

int classic_stored_vector_bytes = widest_vector();

int classic_open_stored(classic_stored_reader& reader)
{
    reader = classic_stored_reader{};
    if (!map_stored_input(reader.input))
        return 0;
    const uint64_t first = first_record_offset(reader.input);
    if (first == UINT64_MAX) {
        unmap_stored_input(reader.input);
        return 0;
    }
    reader.at = first;
    reader.pass = begin_stored_pass(first);
    reader.at_end = first == reader.input.size;
    return 1;
}

int classic_read_stored_record(classic_stored_reader& reader, const char* file_name, classic_record* r)
{
    const stored_input& in = reader.input;
    const unsigned char* data = in.data;
    if (reader.at_end)
        return 0;
    std::memset(r->description, 0, classic_description_size);
    r->length = 0;
    if (r->capacity == 0) {
        r->bases = static_cast<char*>(std::malloc(classic_base_capacity));
        if (r->bases == nullptr)
            out_of_memory(stage_reader);
        r->capacity = classic_base_capacity;
    }
    // The description line, from its '>' up to its line feed (a carriage
    // return before it belongs to the line's end); an input that ends
    // inside it holds no more records.
    const uint64_t line_end = find_line_end(in, reader.at, in.size);
    uint64_t line = line_end - reader.at;
    if (line_end == in.size || data[line_end] == end_of_text) {
        // Its characters were still read one by one before the input
        // ended, so those beyond the stored ones are still warned about (a
        // carriage return at the very end is one of them).
        for (uint64_t dropped = classic_description_size; dropped < line; ++dropped)
            std::fputs("warning: description line truncated\n", stderr);
        reader.at_end = 1;
        return 0;
    }
    if (line != 0 && data[line_end - 1] == '\r')
        --line;
    std::memcpy(r->description, data + reader.at, static_cast<size_t>(std::min<uint64_t>(line, classic_description_size)));
    for (uint64_t dropped = classic_description_size; dropped < line; ++dropped)
        std::fputs("warning: description line truncated\n", stderr);
    // The letters, a stretch of bytes at a time, up to the next '>', a
    // Ctrl-Z or the end of the file.
    uint64_t at = line_end + 1;
    uint64_t length = 0;
    for (;;) {
        if (at == in.size) {
            reader.at_end = 1;
            break;
        }
        const uint64_t stop = in.size - at > stored_stretch ? at + stored_stretch : in.size;
        make_room(r, length + (stop - at));
        map_stored_bytes_before(in, reader.pass, stop);
        const letters_read read =
            take_letters(data + at, static_cast<size_t>(stop - at), r->bases + length, r->capacity - length);
        length += read.stored;
        r->length = static_cast<uint32_t>(length);
        at += read.taken;
        if (read.end == letters_bad) {
            if (data[at] == '\r' && at + 1 == stop && stop < in.size && data[stop] == '\n') {
                // The stretch ended between a carriage return and its line
                // feed: the two are a line's end.
                at = stop + 1;
                release_stored_bytes_before(in, reader.pass, at);
                continue;
            }
            bad_char(file_name, data[at]);
        }
        if (read.end == letters_no_room)
            out_of_memory(stage_reader);
        if (read.end == letters_record_end) {
            if (data[at] == end_of_text)
                reader.at_end = 1;
            break;
        }
        release_stored_bytes_before(in, reader.pass, at);
    }
    reader.at = at;
    release_stored_bytes_before(in, reader.pass, at);
    if (length == 0) {
        std::fprintf(stderr, "? Null sequence encountered in file %s (ignored)\n", file_name);
        std::fprintf(stderr, "  %.*s\n", classic_description_length(*r), r->description);
        return 0;
    }
    return 1;
}

void classic_close_stored(classic_stored_reader& reader)
{
    unmap_stored_input(reader.input);
    reader = classic_stored_reader{};
}
