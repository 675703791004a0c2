#include "run_queue.h"
#include "common/stored_input.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Parses a piece of a long record's bytes into its place among the
// bases (its pages go back in parse_taken_piece, once the lock is
// taken and let go again).  Returns 1 when it held bases and line ends
// only.
int parse_piece(run_queue& q, const scan_entry& e)
{
    const stored_input& in = *q.stored;
    stored_bases parsed;
    parse_stored_bases(in.data + e.piece_from, static_cast<size_t>(e.piece_to - e.piece_from),
                       e.parse->record->bases + e.piece_at, e.piece_bases, UINT64_MAX, parsed);
    return parsed.error == stored_ok && parsed.length == e.piece_bases;
}

// Under the lock, once a piece is parsed: the chunks whose bases (and the
// lead behind them) are parsed now go on.  Returns the bytes parsed from
// the first piece on that are due to be given back (by the caller, once it
// has let go of the lock).
parsed_bytes piece_parsed(run_queue& q, scan_entry& e, int regular)
{
    piece_parse& p = *e.parse;
    if (!regular)
        p.first_irregular = std::min(p.first_irregular, e.piece_index);
    p.piece_done[e.piece_index] = 1;
    const size_t before = p.parsed_pieces;
    while (p.parsed_pieces < p.piece_done.size() && p.parsed_pieces < p.first_irregular &&
           p.piece_done[p.parsed_pieces])
        ++p.parsed_pieces;
    // Without memory for the entries the chunks wait for the reader, which
    // hands on the rest once the record is whole.
    try {
        if (p.parsed_pieces != before &&
            hand_on_chunks(q, p.record, p.chunked, p.piece_ends[p.parsed_pieces - 1], false) != 0)
            q.work_ready.notify_all();
    } catch (const std::bad_alloc&) {
    }
    parsed_bytes release;
    if (--p.pieces_left == 0) {
        q.pieces_parsed.notify_one();
        if (p.ended)
            release.completes = &p;
    }
    if (e.piece_index >= p.parsed_pieces) {
        // Only the pages wholly its own go (release_stored_bytes): those
        // at its ends go with the pieces beside it.
        release.own_from = e.piece_from;
        release.own_to = e.piece_to;
    }
    if (p.parsed_pieces != 0 && p.piece_byte_ends[p.parsed_pieces - 1] >= p.released_to + release_step) {
        release.from = p.released_to & ~uint64_t{4095};
        release.to = p.piece_byte_ends[p.parsed_pieces - 1];
        p.released_to = release.to;
    }
    return release;
}

// Room in a batch for the bases of its records: no more than their bytes.
void reserve_batch_bases(record_batch& b)
{
    if (b.capacity >= b.stored_bytes)
        return;
    char* grown = static_cast<char*>(std::realloc(b.bases, static_cast<size_t>(b.stored_bytes)));
    if (grown == nullptr)
        throw std::bad_alloc();
    b.bases = grown;
    b.capacity = b.stored_bytes;
}

// Parses the records of a batch into its frames, up to the first with an
// error (readable of them).
void parse_batch(const run_queue& q, record_batch& b)
{
    const stored_input& in = *q.stored;
    reserve_batch_bases(b);
    if (b.records.size() < b.stored.size())
        b.records.resize(b.stored.size());
    b.readable = 0;
    b.error = stored_ok;
    uint64_t at = 0;
    for (size_t i = 0; i < b.stored.size(); ++i) {
        const stored_record& s = b.stored[i];
        sequence_record& r = b.records[i];
        parse_stored_description(in.data + s.line, static_cast<size_t>(s.line_end - s.line), r.description);
        stored_bases parsed;
        parse_stored_bases(in.data + s.from, static_cast<size_t>(s.to - s.from), b.bases + at, b.capacity - at,
                           record_length_limit, parsed);
        if (parsed.error != stored_ok) {
            b.error = parsed.error;
            b.bad = parsed.bad;
            break;
        }
        r.bases = b.bases + at;
        r.length = static_cast<uint32_t>(parsed.length);
        r.capacity = parsed.length;
        r.mapped = 0;
        r.name_seen_before = 0;
        at += parsed.length;
        b.readable = i + 1;
    }
    b.parse_done = 1;
}

void give_back_written(run_queue& q, std::unique_lock<std::mutex>& guard)
{
    if (q.stored == nullptr || q.release_due < q.released_to + release_step)
        return;
    const uint64_t from = q.released_to & ~uint64_t{4095};
    const uint64_t to = q.release_due;
    q.released_to = to;
    guard.unlock();
    release_stored_bytes(*q.stored, from, to);
    relock_queue(guard);
}

void parse_taken_piece(run_queue& q, std::unique_lock<std::mutex>& guard, scan_entry& e)
{
    guard.unlock();
    const int regular = parse_piece(q, e);
    relock_queue(guard);
    e.done = 1;
    const parsed_bytes release = piece_parsed(q, e, regular);
    q.entry_done.notify_one();
    if (release.to != 0 || release.own_from < release.own_to) {
        guard.unlock();
        if (release.to != 0)
            release_stored_bytes(*q.stored, release.from, release.to);
        if (release.own_from < release.own_to)
            release_stored_bytes(*q.stored, release.own_from, release.own_to);
        relock_queue(guard);
    }
    if (release.completes != nullptr)
        complete_long_record(q, guard, release.completes);
}
