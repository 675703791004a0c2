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
    std::lock_guard<std::mutex> guard(q.lock);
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
    std::unique_lock<std::mutex> guard(q.lock);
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
    q.work_ready.notify_one();
}

// Ends a long record whose bytes end at `to`: once every piece is parsed
// (those nobody has taken are parsed here), hands it on whole, or (an
// error in its bases, or none) what the writer says of it.  Returns 0 when
// the run ends at the record.
int finish_long_record(run_queue& q, const stored_input& in, long_read& r, uint64_t to, run_output& out)
{
    sequence_record* record = r.record;
    piece_parse* parse = r.parse;
    const uint64_t bases = r.bases;
    {
        // The pieces no worker has taken yet are parsed here rather than
        // waited for.
        std::vector<scan_entry*> mine;
        std::unique_lock<std::mutex> guard(q.lock);
        mine.assign(q.unparsed_pieces.begin(), q.unparsed_pieces.end());
        q.unparsed_pieces.clear();
        for (scan_entry* e : mine)
            parse_taken_piece(q, guard, *e);
        q.pieces_parsed.wait(guard, [&] { return parse->pieces_left == 0; });
        // The pieces' bases were counted while they were parsed; the
        // record is counted whole from here on.
        q.held_bytes -= bases;
        q.held_bases -= bases;
    }
    // From the first irregular piece on the bytes are parsed again, here,
    // with the rules of one thread (the bases before it are right, and
    // chunks handed on may be reading them).
    stored_bases parsed;
    parsed.length = bases;
    const uint64_t limit = record_length_limit;
    const size_t irregular = parse->first_irregular;
    if (irregular != SIZE_MAX) {
        const uint64_t before = irregular == 0 ? 0 : parse->piece_ends[irregular - 1];
        if (before <= limit) {
            enter_stage(stage_reader);
            const uint64_t at = r.piece_starts[irregular];
            parse_stored_bases(in.data + at, static_cast<size_t>(to - at), record->bases + before, bases - before,
                               limit - before, parsed);
            enter_stage(stage_threads);
            parsed.length += before;
        } else {
            parsed.error = stored_too_long;
        }
    } else if (bases > limit) {
        parsed.error = stored_too_long;
    }
    chunked_record* c = parse->chunked;
    const int early_chunks = c->first_entry != nullptr;
    const uint64_t parsed_prefix = parse->parsed_pieces != 0 ? parse->piece_ends[parse->parsed_pieces - 1] : 0;
    delete parse;
    r.parse = nullptr;
    if (parsed.error == stored_ok && parsed.length != 0 &&
        record->capacity > 2 * std::max<uint64_t>(parsed.length, 1 << 16))
        release_bases_after(record, std::max<uint64_t>(parsed.length, 1 << 16));
    hold_output();
    if (parsed.error != stored_ok || parsed.length == 0) {
        // The writer says it in its turn, and ends the run at an error.
        std::lock_guard<std::mutex> guard(q.lock);
        q.held_bytes -= sizeof(chunked_record) + sizeof(sequence_record);
        if (early_chunks) {
            // Its chunks handed on are dropped: the writer passes them by.
            // A chunk that waits for the whole record is scanned again on
            // the bases parsed right, and its results are dropped.
            c->dropped = 1;
            record->length = static_cast<uint32_t>(parsed_prefix);
            c->complete = 1;
            q.record_read.notify_all();
        } else {
            delete c;
        }
        scan_entry e;
        e.record = record;
        e.stop = parsed.error != stored_ok;
        e.error = parsed.error;
        e.bad = parsed.bad;
        e.null_record = parsed.error == stored_ok;
        e.done = 1;
        e.stored_end = to;
        e.held_bytes = sizeof(scan_entry) + record_bytes(*record);
        q.held_bytes += e.held_bytes;
        q.held_bases += record->capacity;
        q.entries.push_back(std::move(e));
        q.entry_done.notify_one();
        return parsed.error == stored_ok;
    }
    record->length = static_cast<uint32_t>(parsed.length);
    hand_on(q, record, c, out, to);
    return 1;
}
