#include "stored_reader.h"

#include "common/fatal_exit.h"
#include "common/out_of_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr unsigned char end_of_text = 26; // Ctrl-Z
constexpr uint64_t page_size = 4096;

// The bases buffer grows in steps of this many bytes, as the stream's
// reader grows it.
constexpr uint64_t bases_step = 1 << 20;

// Room for at least `wanted` bases, keeping those stored.  A buffer
// mapped for bases (map_bases) has all its space already.
void make_room(sequence_record* r, uint64_t wanted)
{
    if (r->capacity >= wanted)
        return;
    const uint64_t capacity = (wanted + bases_step - 1) / bases_step * bases_step;
    void* grown = nullptr;
    if (r->mapped != 0)
        grown = capacity <= r->mapped ? r->bases : nullptr;
    else if (capacity <= SIZE_MAX)
        grown = std::realloc(r->bases, static_cast<size_t>(capacity));
    if (grown == nullptr) {
        char message[64];
        std::snprintf(message, sizeof message, "Unable to realloc to %llu bytes.\n",
                      static_cast<unsigned long long>(capacity));
        out_of_memory_saying(message);
    }
#ifdef MADV_POPULATE_WRITE
    // A long record's new room (mapped by the heap, not from its arena)
    // is about to be filled: its pages are taken in one call rather than
    // one page fault at a time (a kernel without it says no).
    const uintptr_t from = (reinterpret_cast<uintptr_t>(grown) + r->capacity + page_size - 1) & ~(page_size - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(grown) + capacity) & ~(page_size - 1);
    if (to > from && capacity >= 4 * bases_step)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    r->bases = static_cast<char*>(grown);
    r->capacity = capacity;
}

} // namespace

int open_stored_reader(stored_reader& reader)
{
    reader = stored_reader{};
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

int read_stored_record(stored_reader& reader, const char* file_name, sequence_record* r)
{
    const stored_input& in = reader.input;
    const unsigned char* data = in.data;
    if (reader.at_end)
        return 0;
    r->length = 0;
    r->name_seen_before = 0;
    if (r->capacity == 0) {
        r->bases = static_cast<char*>(std::malloc(bases_step));
        if (r->bases == nullptr)
            out_of_memory(stage_reader);
        r->capacity = bases_step;
    }
    // The description line, from its '>' up to its line feed; an input
    // that ends inside it holds no more records.
    const uint64_t line_end = find_line_end(in, reader.at, in.size);
    if (line_end == in.size || data[line_end] == end_of_text) {
        reader.at_end = 1;
        return 0;
    }
    parse_stored_description(data + reader.at, static_cast<size_t>(line_end - reader.at), r->description);
    // The bases, a stretch of bytes at a time, up to the next '>', a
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
        record_bases parsed;
        parse_record_bases(data + at, static_cast<size_t>(stop - at), r->bases + length, r->capacity - length,
                           record_length_limit - length, parsed);
        length += parsed.parsed.length;
        r->length = static_cast<uint32_t>(length);
        at += parsed.taken;
        if (parsed.parsed.error == stored_bad_char && parsed.parsed.bad == '\r' && at + 1 == stop && stop < in.size &&
            data[stop] == '\n') {
            // The stretch ended between a carriage return and its line
            // feed: the two are a line's end.
            at = stop + 1;
            release_stored_bytes_before(in, reader.pass, at);
            continue;
        }
        if (parsed.parsed.error == stored_bad_char) {
            say_bad_char(file_name, parsed.parsed.bad);
            fatal_exit(1);
        }
        if (parsed.parsed.error != stored_ok) {
            // Room was made for every byte: only the length limit is left.
            say_too_long(file_name);
            fatal_exit(1);
        }
        if (parsed.record_ended) {
            if (data[at] == end_of_text)
                reader.at_end = 1;
            break;
        }
        release_stored_bytes_before(in, reader.pass, at);
    }
    reader.at = at;
    release_stored_bytes_before(in, reader.pass, at);
    if (length == 0) {
        say_null_record(file_name, r);
        return 0;
    }
    return 1;
}

void close_stored_reader(stored_reader& reader)
{
    unmap_stored_input(reader.input);
    reader = stored_reader{};
}
