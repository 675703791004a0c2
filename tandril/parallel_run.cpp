#include "parallel_run.h"

#include "chunked_scan.h"
#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "common/output_stream.h"
#include "fasta_reader.h"
#include "output/catalog_formats.h"
#include "output/side_outputs.h"
#include "record_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What the chunks of one long record share: the true scan that joins
// them, and whether the record is read whole.  A record's chunks are
// handed on while the rest of it is still being read, each scanned on the
// bases read by then; the writer joins them once the record is whole.
struct chunked_record {
    record_join join;
    int complete = 0;            // the record is read whole: its length is final
    uint64_t next_first = 0;     // first start of the next chunk to hand on
    uint64_t counted_bases = 0;  // capacity counted in the window while the record was read
    struct scan_entry* first_entry = nullptr; // carries the format's record start
};

// One piece of work: a whole short record, or one chunk of a long one.
struct scan_entry {
    sequence_record* record = nullptr;
    chunked_record* chunked = nullptr; // null for a whole record
    chunk_scan chunk;                  // the chunk of a long record
    uint64_t readable = 0;             // bases of the record read when the chunk was handed on
    int last_of_record = 1;            // the writer releases the record after this entry
    uint64_t bases = 0;                // start positions it covers
    std::string prefix;                // written before it: what the output writes at a record's start
    std::string text;                  // report of a whole record
    std::vector<found_repeat> found;   // its found repeats, when the writer counts them (keep_found)
    std::vector<std::string> side_prefixes; // what each report of --output writes at the record's start
    uint64_t held_bytes = 0;           // memory released once the writer is done with it
    int done = 0;
    int failed = 0;                    // memory ran out while scanning it: the run ends there
    memory_stage failed_stage = stage_scan;
};

// Everything the threads share, under one lock.
struct run_queue {
    std::mutex lock;
    std::condition_variable work_ready;  // workers wait here
    std::condition_variable entry_done;  // the writer waits here
    std::condition_variable room;        // the reader waits here
    std::condition_variable record_read; // workers whose chunk needs the whole record wait here
    std::deque<scan_entry> entries;      // handed on and not yet written, in input order
    size_t next_to_take = 0;             // index in entries of the first entry no worker has taken
    uint64_t held_bytes = 0;             // memory of the entries not yet written (see window_bytes)
    uint64_t held_bases = 0;             // the bases buffers among it
    std::vector<sequence_record*> returned; // frames written, for the reader to fill again
    uint64_t pooled_bytes = 0;           // frames waiting to be filled again (returned, and the reader's spares)
    uint64_t bases_unannounced = 0;      // handed on since the workers were last woken
    int records_unannounced = 0;
    int reading_done = 0;
    int reader_failed = 0;               // memory ran out on the reader: the run ends after what was handed on
    memory_stage reader_failed_stage = stage_threads;
    int objects_written = 0;             // expansionhunter: the writer has written an object
    parallel_options options;
    output_format format = format_native; // what every thread writes in
    settings values;                      // the threads' own copy
    // The counts of --stats and --report and the reports of --output are
    // made by the writer from the found repeats that survive the join of a
    // record's chunks, in input order: the workers keep them for it.
    int keep_found = 0;
    run_output tally;                     // the writer's counts
    side_outputs* sides = nullptr;        // the reports of --output, written by the writer
    // The reader's side of those reports: what each writes at a record's
    // start, which (like standard output's) depends on the records before.
    side_outputs heads;
};

// Within a long record the writer sends the text of the reports of
// --output once it grows past this; it sends all of it after each record,
// as one thread does, so that a failed write ends the run after the same
// record.
constexpr size_t side_send_size = 1 << 20;

// What a record costs while it waits: its frame and its bases buffer.
uint64_t record_bytes(const sequence_record& record)
{
    return sizeof(sequence_record) + record.capacity;
}

// Workers start new work while the report text, frames and entries held
// stay below the window, so that reports waiting for a slow writer stay
// bounded; the entries the writer needs next are always taken, so that
// the writer never waits for work that nobody may start.
bool may_take(const run_queue& q)
{
    if (q.next_to_take >= q.entries.size())
        return false;
    if (q.next_to_take < static_cast<size_t>(q.options.threads))
        return true;
    return q.held_bytes - q.held_bases < q.options.window_bytes;
}

// Memory of what the scan of an entry left for the writer.
uint64_t result_bytes(const scan_entry& e)
{
    if (e.chunked == nullptr)
        return e.text.capacity() + e.found.capacity() * sizeof(found_repeat);
    return e.chunk.text.capacity() + e.chunk.jumps.capacity() * sizeof(chunk_jump) +
           e.chunk.found.capacity() * sizeof(found_repeat);
}

// An entry taken by a worker, with the bases it may read: those read when
// it was handed on, or all of them once the record is whole.
struct taken_entry {
    scan_entry* entry;
    uint64_t readable;
    bool whole;
};

// Scans a chunk on the first bases of its record.  A scan that met the
// end of those bases is done again once the record is whole.
void scan_chunk_entry(run_queue& q, scan_entry& e, uint64_t readable, bool whole, search_workspace& workspace)
{
    if (!whole) {
        // The reader goes on writing the record's length and later bases:
        // the scan reads a copy of the frame that ends where the bases read
        // by then end.
        sequence_record view;
        std::memcpy(view.description, e.record->description, description_size);
        view.bases = e.record->bases;
        view.length = static_cast<uint32_t>(readable);
        view.capacity = readable;
        view.mapped = 0;
        view.name_seen_before = 0; // read by catalog formats only, which wait for the whole record
        scan_chunk(view, q.values, q.format, e.chunk, workspace);
        if (!e.chunk.reached_end)
            return;
        std::unique_lock<std::mutex> guard(q.lock);
        q.record_read.wait(guard, [&] { return e.chunked->complete != 0; });
    }
    scan_chunk(*e.record, q.values, q.format, e.chunk, workspace);
}

// Scans the entries the reader hands on.  taken has room for a batch, so
// that nothing but the scans asks for memory here; memory exhausted in a
// scan marks the entry, and the writer ends the run when it comes to it,
// after writing every entry before it.
void work(run_queue& q, std::vector<taken_entry>& taken)
{
    const settings& values = q.values;
    search_workspace workspace; // this thread's memory for the extensions
    share_workspace_memory(workspace, static_cast<unsigned>(q.options.threads));
    // A scan that ran out may leave the workspace half grown: it is not used
    // again, and every later entry of this worker is marked like the first.
    int ran_out = 0;
    memory_stage ran_out_in = stage_scan;
    // What a whole record's scan writes into, kept from record to record (a
    // new one would clear its counting tables for every record).
    run_output out;
    out.format = q.format;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        // The reader wakes the workers once per batch of short records; the
        // bounded wait lets a worker also find entries handed on since,
        // such as the last ones before a fatal input error.
        while (!(may_take(q) || (q.reading_done && q.next_to_take == q.entries.size())))
            q.work_ready.wait_for(guard, std::chrono::milliseconds(5));
        if (!may_take(q))
            return;
        taken.clear();
        uint64_t bases = 0;
        while (may_take(q) && (taken.empty() || (bases < q.options.batch_bases &&
                                                 taken.size() < static_cast<size_t>(q.options.batch_records)))) {
            scan_entry& e = q.entries[q.next_to_take++];
            bases += e.bases;
            const bool whole = e.chunked == nullptr || e.chunked->complete;
            taken.push_back(taken_entry{&e, whole ? e.record->length : e.readable, whole});
        }
        guard.unlock();
        for (const taken_entry& t : taken) {
            scan_entry& e = *t.entry;
            if (!ran_out) {
                try {
                    if (e.chunked == nullptr) {
                        // Counts are not taken on this path, so only the text
                        // and the catalog's state begin anew for each record.
                        out.text.clear();
                        out.catalog = catalog_state{};
                        if (q.keep_found)
                            scan_sequence_keeping(*e.record, values, out, workspace, e.found);
                        else
                            scan_sequence(*e.record, values, out, workspace);
                        e.text = std::move(out.text);
                    } else {
                        scan_chunk_entry(q, e, t.readable, t.whole, workspace);
                    }
                } catch (const std::bad_alloc&) {
                    ran_out = 1;
                    ran_out_in = current_stage();
                }
            }
            if (ran_out) {
                e.failed = 1;
                e.failed_stage = ran_out_in;
            }
        }
        guard.lock();
        for (const taken_entry& t : taken) {
            const uint64_t bytes = result_bytes(*t.entry);
            t.entry->held_bytes += bytes;
            q.held_bytes += bytes;
            t.entry->done = 1;
        }
        q.entry_done.notify_one();
    }
}

// Counts the found repeats of an entry that survived the join and writes
// them to the reports of --output, as one thread would in the same order.
void tally_entry(run_queue& q, const scan_entry& e, const std::vector<found_repeat>& found)
{
    const sequence_record& record = *e.record;
    const report_settings& report = q.values.report;
    side_outputs& sides = *q.sides;
    if (e.chunked == nullptr || e.chunk.first == 0) {
        tally_record(q.tally, record);
        for (size_t i = 0; i < sides.reports.size(); ++i) {
            sides.reports[i].out.text += e.side_prefixes[i];
            sides.reports[i].already_reported = 0;
        }
    }
    for (const found_repeat& repeat : found) {
        tally_repeat(q.tally, record, repeat, report);
        side_outputs_repeat(sides, record, repeat, report);
    }
    if (e.last_of_record) {
        tally_end_record(q.tally);
        side_outputs_end_record(sides, record, report);
    }
    side_outputs_send(sides, e.last_of_record ? 0 : side_send_size);
}

// kept: the writer's room for the found repeats of a chunk that survive its join.
void write_entry(run_queue& q, scan_entry& e, std::vector<found_repeat>& kept)
{
    const settings& values = q.values;
    const output_format format = q.format;
    out_write(e.prefix);
    if (e.chunked == nullptr) {
        catalog_prepare_write(e.text, format, q.objects_written);
        out_write(e.text);
        if (q.keep_found)
            tally_entry(q, e, e.found);
        e.found = std::vector<found_repeat>();
    } else {
        chunked_record& c = *e.chunked;
        std::string text;
        kept.clear();
        join_chunk(*e.record, values, format, e.chunk, c.join, text, q.keep_found ? &kept : nullptr);
        if (e.last_of_record)
            finish_join(*e.record, values, format, c.join, text);
        catalog_prepare_write(text, format, q.objects_written);
        out_write(text);
        if (q.keep_found)
            tally_entry(q, e, kept);
        e.chunk.jumps = std::vector<chunk_jump>();
        e.chunk.text = std::string();
        e.chunk.found = std::vector<found_repeat>();
    }
}

// An entry the writer may write: scanned, and (a chunk) of a record read whole.
bool writable(const scan_entry& e)
{
    return e.done && (e.chunked == nullptr || e.chunked->complete);
}

// Nothing more will be written: reading is over and the next entry, if
// any, is a chunk of a record that was never read whole (the reader ran
// out of memory inside it).
bool nothing_left(const run_queue& q)
{
    if (!q.reading_done)
        return false;
    return q.entries.empty() || (q.entries.front().chunked != nullptr && !q.entries.front().chunked->complete);
}

void write_ready(run_queue& q, progress_meter& progress)
{
    std::vector<scan_entry*> ready;
    std::vector<found_repeat> kept;
    std::vector<sequence_record*> done_frames;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        q.entry_done.wait(guard, [&] {
            return (!q.entries.empty() && writable(q.entries.front())) || nothing_left(q);
        });
        if (nothing_left(q)) {
            guard.unlock();
            if (q.reader_failed)
                out_of_memory(q.reader_failed_stage);
            return;
        }
        ready.clear();
        for (size_t i = 0; i < q.entries.size() && writable(q.entries[i]); ++i)
            ready.push_back(&q.entries[i]);
        guard.unlock();
        uint64_t released_bytes = 0;
        uint64_t released_bases = 0;
        uint64_t released_records = 0;
        done_frames.clear();
        for (scan_entry* e : ready) {
            if (e->failed)
                out_of_memory(e->failed_stage); // the entries before it are written
            write_entry(q, *e, kept);
            released_bytes += e->held_bytes;
            if (e->last_of_record) {
                released_bases += e->record->capacity;
                note_record_done(progress, e->record->length);
                delete e->chunked;
                done_frames.push_back(e->record);
                ++released_records;
            }
        }
        release_output(released_records);
        guard.lock();
        for (size_t i = 0; i < ready.size(); ++i)
            q.entries.pop_front();
        q.next_to_take -= ready.size();
        q.held_bytes -= released_bytes;
        q.held_bases -= released_bases;
        for (sequence_record* frame : done_frames) {
            q.returned.push_back(frame);
            q.pooled_bytes += record_bytes(*frame);
        }
        q.room.notify_one();
        if (q.next_to_take < q.entries.size())
            q.work_ready.notify_all(); // entries held back by the distance to the writer
    }
}

// The writer: reports in input order.  Memory exhausted here ends the run
// once what was written before is out.
void write_in_order(run_queue& q, progress_meter& progress)
{
    enter_stage(stage_output);
    try {
        write_ready(q, progress);
    } catch (const std::bad_alloc&) {
        out_of_memory(stage_output);
    }
}

// Wakes the workers once enough work has been handed on since they were
// last woken (or at once).
void announce(run_queue& q, uint64_t starts, bool now)
{
    q.bases_unannounced += starts;
    ++q.records_unannounced;
    if (now) {
        q.work_ready.notify_all();
    } else if (q.bases_unannounced >= q.options.batch_bases || q.records_unannounced >= q.options.batch_records) {
        q.work_ready.notify_one();
    } else {
        return;
    }
    q.bases_unannounced = 0;
    q.records_unannounced = 0;
}

uint64_t chunk_size(const run_queue& q)
{
    return std::max<uint64_t>(q.options.chunk_bases, 1);
}

// Hands on, under the lock, the chunks of a long record that can be
// scanned now: while the record is being read, each chunk whose starts and
// the lead behind them are read; once it is whole, all the rest.  Returns
// the starts handed on.
uint64_t hand_on_chunks(run_queue& q, sequence_record* record, chunked_record* c, uint64_t readable, bool whole)
{
    const uint64_t size = chunk_size(q);
    const uint64_t starts = static_cast<uint64_t>(readable) + 1;
    uint64_t handed = 0;
    for (;;) {
        const uint64_t first = c->next_first;
        uint64_t stop = first + size;
        if (whole) {
            if (first >= starts)
                break;
            stop = std::min(starts, stop);
        } else if (readable < stop || readable - stop < q.options.lead_bases) {
            break;
        }
        scan_entry e;
        e.record = record;
        e.chunked = c;
        e.chunk.first = first;
        e.chunk.stop = stop;
        e.chunk.keep_found = q.keep_found;
        e.readable = readable;
        e.last_of_record = whole && stop == starts;
        e.bases = stop - first;
        e.held_bytes = sizeof(scan_entry);
        q.entries.push_back(std::move(e));
        q.held_bytes += sizeof(scan_entry);
        if (c->first_entry == nullptr)
            c->first_entry = &q.entries.back();
        c->next_first = stop;
        handed += stop - first;
    }
    return handed;
}

// Hands one record read whole on as a whole entry or as its chunks, with
// what the output writes at the record's start (which depends on the
// records before it, so the reader writes it in input order).  A long
// record whose first chunks were handed on while it was read comes with
// them (c), and its last chunks follow now.
void hand_on(run_queue& q, sequence_record* record, chunked_record* c, run_output& out)
{
    const uint64_t starts = static_cast<uint64_t>(record->length) + 1;
    enter_stage(stage_report);
    begin_record_output(out, *record);
    std::vector<std::string> side_prefixes;
    if (!q.heads.reports.empty()) {
        side_outputs_begin_record(q.heads, *record, out);
        side_prefixes.reserve(q.heads.reports.size());
        for (side_output& head : q.heads.reports) {
            side_prefixes.push_back(std::move(head.out.text));
            head.out.text.clear();
        }
    }
    enter_stage(stage_threads);
    std::string prefix = std::move(out.text);
    out.text.clear();
    uint64_t prefix_bytes = prefix.capacity() + side_prefixes.capacity() * sizeof(std::string);
    for (const std::string& side_prefix : side_prefixes)
        prefix_bytes += side_prefix.capacity();
    std::lock_guard<std::mutex> guard(q.lock);
    if (c == nullptr && starts <= chunk_size(q)) {
        scan_entry e;
        e.record = record;
        e.bases = starts;
        e.prefix = std::move(prefix);
        e.side_prefixes = std::move(side_prefixes);
        e.held_bytes = sizeof(scan_entry) + prefix_bytes + record_bytes(*record);
        q.held_bytes += e.held_bytes;
        q.held_bases += record->capacity;
        q.entries.push_back(std::move(e));
        announce(q, starts, false);
        return;
    }
    // While the record was read its frame was counted as it then was; now
    // the whole of it goes with its last entry.
    uint64_t counted = 0;
    if (c == nullptr)
        c = new chunked_record;
    else
        counted = sizeof(chunked_record) + sizeof(sequence_record) + c->counted_bases;
    hand_on_chunks(q, record, c, record->length, true);
    c->complete = 1;
    c->first_entry->prefix = std::move(prefix);
    c->first_entry->side_prefixes = std::move(side_prefixes);
    const uint64_t record_share = record_bytes(*record) + sizeof(chunked_record);
    q.entries.back().held_bytes += record_share;
    c->first_entry->held_bytes += prefix_bytes;
    q.held_bytes += record_share + prefix_bytes - counted;
    q.held_bases += record->capacity - c->counted_bases;
    announce(q, starts, true);
    q.record_read.notify_all();
    q.entry_done.notify_one();
}

// Bases buffer of a new frame and the least that a frame keeps: short
// records fill their frames again and again without growing them.
constexpr uint64_t small_frame_bases = 64 << 10;

// A frame for the next record: one written before when there is one, else
// a new one.  The reader waits while the records in flight and the frames
// kept for reuse hold the window, unless nothing is in flight (so a record
// of any size is read); kept frames beyond the window are released, on this
// thread, which allocated them.
sequence_record* take_frame(run_queue& q, std::vector<sequence_record*>& spare)
{
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        if (spare.empty())
            spare.swap(q.returned);
        const bool room = q.held_bytes + q.pooled_bytes < q.options.window_bytes || q.held_bytes == 0;
        if (room && !spare.empty()) {
            sequence_record* frame = spare.back();
            spare.pop_back();
            q.pooled_bytes -= record_bytes(*frame);
            return frame;
        }
        if (room)
            break;
        if (!spare.empty()) {
            sequence_record* frame = spare.back();
            spare.pop_back();
            q.pooled_bytes -= record_bytes(*frame);
            guard.unlock();
            free_record(frame);
            guard.lock();
            continue;
        }
        q.bases_unannounced = 0;
        q.records_unannounced = 0;
        q.work_ready.notify_all();
        q.room.wait(guard);
    }
    guard.unlock();
    auto* frame = static_cast<sequence_record*>(std::calloc(1, sizeof(sequence_record)));
    char* bases = frame != nullptr ? static_cast<char*>(std::malloc(small_frame_bases)) : nullptr;
    if (bases == nullptr) {
        out_of_memory(stage_reader);
    }
    frame->bases = bases;
    frame->capacity = small_frame_bases;
    return frame;
}

// A frame goes back unused (no record was read into it).
void keep_frame(run_queue& q, std::vector<sequence_record*>& spare, sequence_record* frame)
{
    std::lock_guard<std::mutex> guard(q.lock);
    spare.push_back(frame);
    q.pooled_bytes += record_bytes(*frame);
}

// A frame kept for reuse holds the capacity of its longest record; one far
// larger than its record (a short record after a long one) is shrunk, so
// that the window counts what the record needs.
void fit_frame(sequence_record* record)
{
    const uint64_t wanted = std::max<uint64_t>(record->length, small_frame_bases);
    if (record->capacity <= 2 * wanted)
        return;
    if (record->mapped != 0) {
        release_bases_after(record, wanted);
        return;
    }
    // A failed shrink keeps the larger buffer, which still holds every base.
    if (void* shrunk = std::realloc(record->bases, static_cast<size_t>(wanted))) {
        record->bases = static_cast<char*>(shrunk);
        record->capacity = wanted;
    }
}

// Reads the bases of the record begun into the frame and hands it on.  A
// record that outgrows its first chunks moves into mapped space that
// never moves, and its chunks are handed on as their bases arrive.
// Returns 0 for a record without bases.
int read_and_hand_on(run_queue& q, const char* file_name, sequence_record* record, run_output& out)
{
    const uint64_t size = chunk_size(q);
    const uint64_t early = size <= UINT32_MAX && q.options.lead_bases <= UINT32_MAX ? 2 * size + q.options.lead_bases
                                                                                    : UINT64_MAX;
    chunked_record* c = nullptr;
    enter_stage(stage_reader);
    const int ended = read_more_bases(file_name, record, early);
    // Catalog formats name a record's loci by the records of the same name
    // before it, which the reader counts once the record is whole.
    if (!ended && !is_catalog_format(q.format) && map_bases(record)) {
        enter_stage(stage_threads);
        c = new chunked_record;
        c->counted_bases = record->capacity;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            q.held_bytes += sizeof(chunked_record) + sizeof(sequence_record) + record->capacity;
            q.held_bases += record->capacity;
            const uint64_t handed = hand_on_chunks(q, record, c, record->length, false);
            if (handed != 0)
                q.work_ready.notify_all();
        }
        for (;;) {
            enter_stage(stage_reader);
            if (read_more_bases(file_name, record, record->length + size))
                break;
            enter_stage(stage_threads);
            std::lock_guard<std::mutex> guard(q.lock);
            if (hand_on_chunks(q, record, c, record->length, false) != 0)
                q.work_ready.notify_all();
        }
    } else if (!ended) {
        read_more_bases(file_name, record, UINT64_MAX);
    }
    if (c == nullptr) {
        if (!end_record(file_name, record))
            return 0;
        fit_frame(record);
    }
    enter_stage(stage_threads);
    hold_output();
    hand_on(q, record, c, out);
    return 1;
}

} // namespace

void run_parallel(const char* file_name, const settings& values, run_output& out, side_outputs& sides,
                  progress_meter& progress, const parallel_options& options)
{
    enter_stage(stage_threads);
    // Shared with threads that a fatal exit leaves running: never destroyed then.
    auto* q = new run_queue;
    q->options = options;
    q->options.threads = std::max(options.threads, 1);
    q->options.batch_records = std::max(options.batch_records, 1);
    q->options.chunk_bases = std::max<uint64_t>(options.chunk_bases, 1);
    q->options.lead_bases = std::min(options.lead_bases, UINT64_MAX - q->options.chunk_bases);
    q->format = out.format;
    q->values = values;
    // The writer counts; the reader's out only begins each record.
    q->tally.count_repeats = out.count_repeats;
    q->tally.draw_landscape = out.draw_landscape;
    out.count_repeats = false;
    out.draw_landscape = false;
    q->sides = &sides;
    q->heads.reports.resize(sides.reports.size());
    for (size_t i = 0; i < sides.reports.size(); ++i) {
        q->heads.reports[i].name = sides.reports[i].name;
        q->heads.reports[i].out.format = sides.reports[i].out.format;
    }
    q->keep_found = q->tally.count_repeats || q->tally.draw_landscape || !sides.reports.empty();
    // From here on the writer thread writes: what came before goes first.
    out_write(out.text);
    out.text.clear();
    begin_output_hold();
    // A thread that cannot be started (no memory for its stack) ends the
    // run before any record is read.
    std::vector<std::vector<taken_entry>> batches; // each worker's room for a batch
    std::vector<std::thread> workers;
    std::thread writer;
    try {
        batches.resize(static_cast<size_t>(q->options.threads));
        for (std::vector<taken_entry>& batch : batches)
            batch.reserve(static_cast<size_t>(q->options.batch_records));
        workers.reserve(batches.size());
        for (std::vector<taken_entry>& batch : batches)
            workers.emplace_back(work, std::ref(*q), std::ref(batch));
        writer = std::thread(write_in_order, std::ref(*q), std::ref(progress));
    } catch (const std::bad_alloc&) {
        out_of_memory(stage_threads);
    } catch (const std::system_error&) {
        out_of_memory(stage_threads);
    }

    std::vector<sequence_record*> spare; // frames for the next records, this thread's
    // Memory exhausted on this thread stops the reading; the writer writes
    // what was handed on before and then ends the run with the message.
    try {
        while (!the_input.at_end) {
            enter_stage(stage_threads);
            sequence_record* record = take_frame(*q, spare);
            enter_stage(stage_reader);
            if (!begin_record(record) || !read_and_hand_on(*q, file_name, record, out)) {
                enter_stage(stage_threads);
                keep_frame(*q, spare, record);
            }
        }
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> guard(q->lock);
        q->reader_failed = 1;
        q->reader_failed_stage = current_stage();
    }
    {
        std::lock_guard<std::mutex> guard(q->lock);
        q->reading_done = 1;
        q->work_ready.notify_all();
        q->entry_done.notify_all();
    }
    for (std::thread& t : workers)
        t.join();
    writer.join();
    if (q->objects_written)
        out.catalog.first_object_pending = 0;
    out.count_repeats = q->tally.count_repeats;
    out.draw_landscape = q->tally.draw_landscape;
    out.stats = q->tally.stats;
    out.shape = std::move(q->tally.shape);
    for (sequence_record* frame : spare)
        free_record(frame);
    for (sequence_record* frame : q->returned)
        free_record(frame);
    end_output_hold();
    delete q;
}
