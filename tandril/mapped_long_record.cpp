#include "mapped_long_record.h"

#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "common/stored_input.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Parses the oldest piece nobody has taken while more than a few wait (so
// that the bytes found and not yet parsed stay few however busy the
// workers are).  Called with the lock held.
void parse_waiting_piece(run_queue& q, std::unique_lock<std::mutex>& guard)
{
    const size_t most_waiting =
        q.options.threads <= few_threads ? 0 : static_cast<size_t>(std::min(q.options.threads, 12)) + 4;
    if (q.unparsed_pieces.size() <= most_waiting)
        return;
    scan_entry* e = q.unparsed_pieces.front();
    q.unparsed_pieces.pop_front();
    parse_taken_piece(q, guard, *e);
}

} // namespace

// Begins a long record: its frame, with bases space for the bytes left in
// the file.  Returns 0 when the writer has ended the run.
int begin_long_record(run_queue& q, const stored_input& in, uint64_t line, uint64_t line_end,
                      std::vector<sequence_record*>& spare, long_read& r)
{
    enter_stage(stage_threads);
    sequence_record* record = take_frame(q, spare);
    if (record == nullptr)
        return 0;
    enter_stage(stage_reader);
    parse_stored_description(in.data + line, static_cast<size_t>(line_end - line), record->description);
    record->length = 0;
    record->name_seen_before = 0;
    if (!map_bases(record, in.size - line_end))
        throw std::bad_alloc();
    enter_stage(stage_threads);
    r = long_read{};
    r.record = record;
    r.from = line_end + 1;
    r.parse = new piece_parse;
    r.parse->record = record;
    r.parse->released_to = r.from;
    r.parse->chunked = new chunked_record;
    r.parse->chunked->bytes_to_input_end = in.size - r.from;
    std::unique_lock<std::mutex> guard = lock_queue(q);
    q.held_bytes += sizeof(chunked_record) + sizeof(sequence_record);
    return 1;
}

// Hands on the bytes [from, to) of a long record, holding `lines` line
// feeds and carriage returns, as a piece to parse.  A piece does not end
// between a carriage return and its line feed: the line feed goes with it.
void hand_on_piece(run_queue& q, const stored_input& in, long_read& r, uint64_t from, uint64_t to, uint64_t lines)
{
    if (r.carry) {
        r.carry = 0;
        ++from;
        --lines;
    }
    if (from >= to)
        return;
    if (to < in.size && in.data[to - 1] == '\r' && in.data[to] == '\n') {
        ++to;
        ++lines;
        r.carry = 1;
    }
    const uint64_t piece_bases = to - from - lines;
    r.piece_starts.push_back(from);
    sequence_record* record = r.record;
    piece_parse* parse = r.parse;
    std::unique_lock<std::mutex> guard = lock_queue(q);
    parse_waiting_piece(q, guard);
    scan_entry e;
    e.parse = parse;
    e.piece_index = parse->piece_ends.size();
    e.piece_from = from;
    e.piece_to = to;
    e.piece_at = r.bases;
    e.piece_bases = piece_bases;
    e.bases = to - from;
    e.held_bytes = sizeof(scan_entry);
    parse->piece_ends.push_back(r.bases + piece_bases);
    parse->piece_byte_ends.push_back(to);
    parse->piece_done.push_back(0);
    r.bases += piece_bases;
    ++parse->pieces_left;
    record->capacity = std::max(record->capacity, r.bases);
    q.held_bytes += e.held_bytes + piece_bases;
    q.held_bases += piece_bases;
    // Its place in the list first, so that no piece is in the queue that
    // the list does not hold (the list is how pieces are taken).
    q.unparsed_pieces.push_back(nullptr);
    try {
        q.entries.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        q.unparsed_pieces.pop_back();
        throw;
    }
    q.unparsed_pieces.back() = &q.entries.back();
    wake_worker(q);
}

namespace {

// The chunks handed on at the record's end, on the length its pieces
// promised, are fitted to the length it has: none reaches past its last
// start (an irregular piece, such as one with spaces, holds fewer bases).
void fit_tail(piece_parse& parse, uint64_t length)
{
    const uint64_t starts = length + 1;
    for (scan_entry* e : parse.tail) {
        e->chunk.first = std::min(e->chunk.first, starts);
        e->chunk.stop = std::min(e->chunk.stop, starts);
        e->bases = e->chunk.stop - e->chunk.first;
    }
}

} // namespace

int complete_long_record(run_queue& q, std::unique_lock<std::mutex>& guard, piece_parse* parse)
{
    const memory_stage stage_before = current_stage();
    sequence_record* record = parse->record;
    const uint64_t bases = parse->piece_ends.empty() ? 0 : parse->piece_ends.back();
    const uint64_t to = parse->end_to;
    // The pieces' bases were counted while they were parsed; the record is
    // counted whole from its hand-on on (or below, at an error), and the
    // pieces' count stays until then: the reader, which may look at the
    // window meanwhile, would otherwise see room for a record more.
    chunked_record* c = parse->chunked;
    c->counted_bases = bases;
    guard.unlock();
    // From the first irregular piece on the bytes are parsed again, here,
    // with the rules of one thread (the bases before it are right, and
    // chunks handed on may be reading them).
    const stored_input& in = *q.stored;
    stored_bases parsed;
    parsed.length = bases;
    const uint64_t limit = record_length_limit;
    const size_t irregular = parse->first_irregular;
    if (irregular != SIZE_MAX) {
        const uint64_t before = irregular == 0 ? 0 : parse->piece_ends[irregular - 1];
        if (before <= limit) {
            enter_stage(stage_reader);
            const uint64_t at = parse->piece_starts[irregular];
            parse_stored_bases(in.data + at, static_cast<size_t>(to - at), record->bases + before, bases - before,
                               limit - before, parsed);
            parsed.length += before;
        } else {
            parsed.error = stored_too_long;
        }
    } else if (bases > limit) {
        parsed.error = stored_too_long;
    }
    enter_stage(stage_threads);
    // The record's bytes are all parsed: their pages go back now, not when
    // the writer is done with the record (the reader is a few records
    // ahead of it by then).
    release_stored_bytes(in, parse->released_to & ~uint64_t{4095}, to);
    const int early_chunks = c->first_entry != nullptr;
    const uint64_t parsed_prefix = parse->parsed_pieces != 0 ? parse->piece_ends[parse->parsed_pieces - 1] : 0;
    if (parsed.error == stored_ok && parsed.length != 0 &&
        record->capacity > 2 * std::max<uint64_t>(parsed.length, 1 << 16))
        release_bases_after(record, std::max<uint64_t>(parsed.length, 1 << 16));
    relock_queue(guard);
    scan_entry* last_waiting = parse->tail.empty() ? nullptr : parse->tail.back();
    if (parsed.error != stored_ok || parsed.length == 0) {
        // The writer says it in its turn, and ends the run at an error.
        q.held_bytes -= sizeof(chunked_record) + sizeof(sequence_record) + bases;
        q.held_bases -= bases;
        scan_entry* e = last_waiting;
        if (early_chunks) {
            // Its chunks handed on are dropped: the writer passes them by.
            // A chunk that waits for the whole record is scanned again on
            // the bases parsed right, and its results are dropped.
            c->dropped = 1;
            record->length = static_cast<uint32_t>(parsed_prefix);
            fit_tail(*parse, parsed_prefix);
        } else {
            delete c;
        }
        delete parse;
        if (e == nullptr) {
            q.entries.emplace_back();
            e = &q.entries.back();
            e->held_bytes = sizeof(scan_entry);
            q.held_bytes += sizeof(scan_entry);
        }
        // The last chunk handed on at the record's end, if any, becomes
        // the entry that says it (the chunks before it are dropped).
        e->chunked = nullptr;
        e->waits_for_record = 0;
        e->record = record;
        e->stop = parsed.error != stored_ok;
        e->error = parsed.error;
        e->bad = parsed.bad;
        e->null_record = parsed.error == stored_ok;
        e->done = 1;
        e->last_of_record = 1;
        e->stored_end = to;
        e->held_bytes += record_bytes(*record);
        q.held_bytes += record_bytes(*record);
        q.held_bases += record->capacity;
        if (early_chunks) {
            c->complete = 1;
            q.record_read.notify_all();
        }
        q.work_ready.notify_all();
        q.entry_done.notify_one();
        enter_stage(stage_before);
        return parsed.error == stored_ok;
    }
    record->length = static_cast<uint32_t>(parsed.length);
    fit_tail(*parse, parsed.length);
    delete parse;
    guard.unlock();
    try {
        hand_on(q, record, c, *q.begin_out, to);
    } catch (...) {
        relock_queue(guard);
        throw;
    }
    relock_queue(guard);
    enter_stage(stage_before);
    return 1;
}

// Ends a long record whose bytes end at `to`.  While some of its pieces
// are still to be parsed, its last chunks go on at once, on the length
// its pieces promise, and wait for the record, which whoever parses its
// last piece completes: the reader goes on with the next record instead
// of waiting for the workers.  Returns 0 when the run ends at the record.
int finish_long_record(run_queue& q, const stored_input& in, long_read& r, uint64_t to, run_output& out)
{
    (void)in;
    (void)out;
    piece_parse* parse = r.parse;
    r.parse = nullptr;
    parse->piece_starts = std::move(r.piece_starts);
    parse->end_to = to;
    chunked_record* c = parse->chunked;
    hold_output();
    std::unique_lock<std::mutex> guard = lock_queue(q);
    if (parse->pieces_left != 0 && r.bases <= record_length_limit) {
        const size_t before = q.entries.size();
        const uint64_t next_first = c->next_first;
        scan_entry* const first_entry = c->first_entry;
        scan_entry* const last_entry = c->last_entry;
        const uint64_t held_bytes = q.held_bytes;
        try {
            hand_on_chunks(q, parse->record, c, r.bases, true);
            parse->tail.reserve(q.entries.size() - before);
            for (size_t i = before; i < q.entries.size(); ++i) {
                q.entries[i].waits_for_record = 1;
                parse->tail.push_back(&q.entries[i]);
            }
            parse->ended = 1;
            c->ended = 1;
            q.work_ready.notify_all(); // the pieces left
            return 1;
        } catch (const std::bad_alloc&) {
            // No room for them: they go on once the record is complete,
            // as below.
            while (q.entries.size() > before)
                q.entries.pop_back();
            parse->tail.clear();
            c->next_first = next_first;
            c->first_entry = first_entry;
            c->last_entry = last_entry;
            q.held_bytes = held_bytes;
        }
    }
    // The pieces no worker has taken yet are parsed here rather than
    // waited for.
    std::vector<scan_entry*> mine(q.unparsed_pieces.begin(), q.unparsed_pieces.end());
    q.unparsed_pieces.clear();
    for (scan_entry* e : mine)
        parse_taken_piece(q, guard, *e);
    q.pieces_parsed.wait(guard, [&] { return parse->pieces_left == 0; });
    return complete_long_record(q, guard, parse);
}
