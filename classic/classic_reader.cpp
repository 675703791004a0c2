#include "classic/classic_reader.h"

#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

[[noreturn]] void no_memory()
{
    out_of_memory(stage_reader);
}

// Doubles the storage of the bases, keeping them.  A record whose length
// would pass the 32-bit count cannot be kept whole and counts as a lack of
// memory.
void grow_bases(classic_record* r)
{
    uint64_t capacity = r->capacity * 2;
    if (capacity > UINT32_MAX)
        capacity = UINT32_MAX;
    if (capacity <= r->capacity || capacity > SIZE_MAX)
        no_memory();
    void* grown = std::realloc(r->bases, static_cast<size_t>(capacity));
    if (grown == nullptr)
        no_memory();
    r->bases = static_cast<char*>(grown);
    r->capacity = capacity;
}

[[noreturn]] void bad_char(const char* file_name, unsigned char c)
{
    // The byte goes out as it is, a zero byte included.
    std::fprintf(stderr, "bad char in sequence, file %s: ", file_name);
    std::fputc(c, stderr);
    std::fputc('\n', stderr);
    fatal_exit(1);
}

// Appends bases until a '>' (given back for the next description) or the
// end of the input.
void read_bases(classic_record* r, const char* file_name)
{
    unsigned char c;
    while (!the_input.at_end) {
        if (!next_char(&c))
            return;
        if (c == '>') {
            push_back_char(c);
            return;
        }
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - ('a' - 'A'));
        if (c >= 'A' && c <= 'Z') {
            if (r->length == r->capacity)
                grow_bases(r);
            r->bases[r->length++] = static_cast<char>(c);
        } else if (c != '\n' && c != ' ' && c != '\t') {
            bad_char(file_name, c);
        }
#ifdef __SSE2__
        // Then the letters that follow in the current block, sixteen at a
        // time while all sixteen are letters (nearly every byte of a line):
        // upper-cased and stored as the loop above would.
        input_stream& in = the_input;
        if (in.has_pushback)
            continue;
        const unsigned char* at = in.buffer + in.position;
        const unsigned char* block_end = in.buffer + in.filled;
        uint64_t length = r->length;
        const uint64_t capacity = r->capacity;
        while (block_end - at >= 16 && capacity - length >= 16) {
            // A byte is a letter exactly when, with bit 5 cleared, it lies
            // in 'A'..'Z' (bytes from 0x80 compare as negative).
            const __m128i upper = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                                _mm_set1_epi8(static_cast<char>(0xDF)));
            const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(upper, _mm_set1_epi8('A' - 1)),
                                                 _mm_cmplt_epi8(upper, _mm_set1_epi8('Z' + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r->bases + length), upper);
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(letter));
            if (mask == 0xFFFFu) {
                length += 16;
                at += 16;
                continue;
            }
            // The letters before the first other byte are kept; that byte
            // goes the byte-by-byte way unless it is a line feed.
            const int leading = std::countr_zero(~mask & 0xFFFFu);
            length += static_cast<uint64_t>(leading);
            at += leading;
            if (*at != '\n')
                break;
            ++at; // a line feed between letters is passed over here
        }
        r->length = static_cast<uint32_t>(length);
        in.position = static_cast<int>(at - in.buffer);
#endif
    }
}

} // namespace

void classic_add_description_char(unsigned char c, classic_record* record, int* count)
{
    if (*count < classic_description_size) {
        record->description[(*count)++] = static_cast<char>(c);
        return;
    }
    std::fputs("warning: description line truncated\n", stderr);
}

int classic_read_description(classic_record* record)
{
    int count = 0;
    int started = 0;
    unsigned char c;
    while (!the_input.at_end) {
        if (!next_char(&c))
            break;
        if (c == '\n') {
            if (started)
                return 1;
            continue;
        }
        if (!started) {
            if (c == ' ' || c == '\t')
                continue;
            started = 1;
        }
        classic_add_description_char(c, record, &count);
    }
    return 0;
}

int classic_description_length(const classic_record& record)
{
    const void* zero = std::memchr(record.description, 0, classic_description_size);
    return zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - record.description)
                           : classic_description_size;
}

int classic_read_record_into(const char* file_name, classic_record* r)
{
    if (the_input.at_end)
        return 0;
    // An earlier description may hold zero bytes inside its text: all of
    // it is cleared.  Bytes of the bases buffer past the length are never
    // read: no need to clear them (clearing 800 KiB for every record of a
    // file of short records costs more than their scan).
    std::memset(r->description, 0, classic_description_size);
    r->length = 0;
    if (r->capacity == 0) {
        r->bases = static_cast<char*>(std::malloc(classic_base_capacity));
        if (r->bases == nullptr)
            no_memory();
        r->capacity = classic_base_capacity;
    }
    if (!classic_read_description(r))
        return 0;
    if (r->description[0] != '>') {
        std::fputs("format error in input file:  missing '>'\n", stderr);
        fatal_exit(1);
    }
    read_bases(r, file_name);
    if (r->length == 0) {
        std::fprintf(stderr, "? Null sequence encountered in file %s (ignored)\n", file_name);
        std::fprintf(stderr, "  %.*s\n", classic_description_length(*r), r->description);
        return 0;
    }
    return 1;
}

classic_record* classic_new_record()
{
    auto* r = static_cast<classic_record*>(std::calloc(1, sizeof(classic_record)));
    if (r == nullptr)
        no_memory();
    return r;
}

classic_record* classic_read_record(const char* file_name)
{
    if (the_input.at_end)
        return nullptr;
    classic_record* r = classic_new_record();
    if (!classic_read_record_into(file_name, r)) {
        classic_free_record(r);
        return nullptr;
    }
    return r;
}

void classic_free_record(classic_record* record)
{
    if (record == nullptr)
        return;
    std::free(record->bases);
    std::free(record);
}
