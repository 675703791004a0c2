#include "parallel_run.h"

#include "chunked_scan.h"
#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "common/output_stream.h"
#include "fasta_reader.h"
#include "output/catalog_formats.h"
#include "record_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// The chunks of one long record and the true scan that joins them.
struct chunked_record {
    std::vector<chunk_scan> chunks;
    record_join join;
};

// One piece of work: a whole short record, or one chunk of a long one.
struct scan_entry {
    sequence_record* record = nullptr;
    chunked_record* chunked = nullptr; // null for a whole record
    size_t chunk = 0;                  // index into chunked->chunks
    int last_of_record = 1;            // the writer releases the record after this entry
    uint64_t bases = 0;                // start positions it covers
    std::string prefix;                // written before it: what the output writes at a record's start
    std::string text;                  // report of a whole record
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
};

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
        return e.text.capacity();
    const chunk_scan& chunk = e.chunked->chunks[e.chunk];
    return chunk.text.capacity() + chunk.jumps.capacity() * sizeof(chunk_jump);
}

void scan_entry_now(scan_entry& e, const settings& values, output_format format, search_workspace& workspace)
{
    if (e.chunked == nullptr) {
        run_output out;
        out.format = format;
        scan_sequence(*e.record, values, out, workspace);
        e.text = std::move(out.text);
    } else {
        scan_chunk(*e.record, values, format, e.chunked->chunks[e.chunk], workspace);
    }
}

// Scans the entries the reader hands on.  taken has room for a batch, so
// that nothing but the scans asks for memory here; memory exhausted in a
// scan marks the entry, and the writer ends the run when it comes to it,
// after writing every entry before it.
void work(run_queue& q, std::vector<scan_entry*>& taken)
{
    const settings& values = q.values;
    search_workspace workspace; // this thread's memory for the extensions
    // A scan that ran out may leave the workspace half grown: it is not used
    // again, and every later entry of this worker is marked like the first.
    int ran_out = 0;
    memory_stage ran_out_in = stage_scan;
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
            taken.push_back(&e);
        }
        guard.unlock();
        for (scan_entry* e : taken) {
            if (!ran_out) {
                try {
                    scan_entry_now(*e, values, q.format, workspace);
                } catch (const std::bad_alloc&) {
                    ran_out = 1;
                    ran_out_in = current_stage();
                }
            }
            if (ran_out) {
                e->failed = 1;
                e->failed_stage = ran_out_in;
            }
        }
        guard.lock();
        for (scan_entry* e : taken) {
            const uint64_t bytes = result_bytes(*e);
            e->held_bytes += bytes;
            q.held_bytes += bytes;
            e->done = 1;
        }
        q.entry_done.notify_one();
    }
}

void write_entry(scan_entry& e, const settings& values, output_format format, int& objects_written)
{
    out_write(e.prefix);
    if (e.chunked == nullptr) {
        catalog_prepare_write(e.text, format, objects_written);
        out_write(e.text);
    } else {
        chunked_record& c = *e.chunked;
        chunk_scan& chunk = c.chunks[e.chunk];
        std::string text;
        join_chunk(*e.record, values, format, chunk, c.join, text);
        if (e.last_of_record)
            finish_join(*e.record, values, format, c.join, text);
        catalog_prepare_write(text, format, objects_written);
        out_write(text);
        chunk.jumps = std::vector<chunk_jump>();
        chunk.text = std::string();
    }
}

void write_ready(run_queue& q, progress_meter& progress)
{
    const settings& values = q.values;
    std::vector<scan_entry*> ready;
    std::vector<sequence_record*> done_frames;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        q.entry_done.wait(guard, [&] {
            return (!q.entries.empty() && q.entries.front().done) || (q.reading_done && q.entries.empty());
        });
        if (q.entries.empty()) {
            guard.unlock();
            if (q.reader_failed)
                out_of_memory(q.reader_failed_stage);
            return;
        }
        ready.clear();
        for (size_t i = 0; i < q.entries.size() && q.entries[i].done; ++i)
            ready.push_back(&q.entries[i]);
        guard.unlock();
        uint64_t released_bytes = 0;
        uint64_t released_bases = 0;
        uint64_t released_records = 0;
        done_frames.clear();
        for (scan_entry* e : ready) {
            if (e->failed)
                out_of_memory(e->failed_stage); // the entries before it are written
            write_entry(*e, values, q.format, q.objects_written);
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

// Hands one record on as a whole entry or as its chunks, with what the
// output writes at the record's start (which depends on the records
// before it, so the reader writes it in input order).
void hand_on(run_queue& q, sequence_record* record, run_output& out)
{
    uint64_t starts = static_cast<uint64_t>(record->length) + 1;
    uint64_t chunk_bases = std::max<uint64_t>(q.options.chunk_bases, 1);
    enter_stage(stage_report);
    begin_record_output(out, *record);
    enter_stage(stage_threads);
    std::string prefix = std::move(out.text);
    out.text.clear();
    std::lock_guard<std::mutex> guard(q.lock);
    const size_t first_entry = q.entries.size();
    if (starts <= chunk_bases) {
        scan_entry e;
        e.record = record;
        e.bases = starts;
        q.entries.push_back(std::move(e));
    } else {
        auto* chunked = new chunked_record;
        for (uint64_t first = 0; first < starts; first += chunk_bases) {
            chunk_scan chunk;
            chunk.first = first;
            chunk.stop = std::min(starts, first + chunk_bases);
            chunked->chunks.push_back(std::move(chunk));
        }
        for (size_t i = 0; i < chunked->chunks.size(); ++i) {
            scan_entry e;
            e.record = record;
            e.chunked = chunked;
            e.chunk = i;
            e.last_of_record = i + 1 == chunked->chunks.size();
            e.bases = chunked->chunks[i].stop - chunked->chunks[i].first;
            q.entries.push_back(std::move(e));
        }
    }
    q.entries[first_entry].prefix = std::move(prefix);
    uint64_t bytes = record_bytes(*record);
    if (q.entries.back().chunked != nullptr)
        bytes += sizeof(chunked_record) + q.entries.back().chunked->chunks.capacity() * sizeof(chunk_scan);
    q.entries.back().held_bytes += bytes;
    for (size_t i = first_entry; i < q.entries.size(); ++i) {
        const uint64_t entry_bytes = sizeof(scan_entry) + q.entries[i].prefix.capacity();
        q.entries[i].held_bytes += entry_bytes;
        bytes += entry_bytes;
    }
    q.held_bytes += bytes;
    q.held_bases += record->capacity;
    q.bases_unannounced += starts;
    ++q.records_unannounced;
    if (starts > chunk_bases) {
        q.work_ready.notify_all();
        q.bases_unannounced = 0;
        q.records_unannounced = 0;
    } else if (q.bases_unannounced >= q.options.batch_bases || q.records_unannounced >= q.options.batch_records) {
        q.work_ready.notify_one();
        q.bases_unannounced = 0;
        q.records_unannounced = 0;
    }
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
    // A failed shrink keeps the larger buffer, which still holds every base.
    if (void* shrunk = std::realloc(record->bases, static_cast<size_t>(wanted))) {
        record->bases = static_cast<char*>(shrunk);
        record->capacity = wanted;
    }
}

} // namespace

void run_parallel(const char* file_name, const settings& values, run_output& out, progress_meter& progress,
                  const parallel_options& options)
{
    enter_stage(stage_threads);
    // Shared with threads that a fatal exit leaves running: never destroyed then.
    auto* q = new run_queue;
    q->options = options;
    q->options.threads = std::max(options.threads, 1);
    q->options.batch_records = std::max(options.batch_records, 1);
    q->format = out.format;
    q->values = values;
    // From here on the writer thread writes: what came before goes first.
    out_write(out.text);
    out.text.clear();
    begin_output_hold();
    // A thread that cannot be started (no memory for its stack) ends the
    // run before any record is read.
    std::vector<std::vector<scan_entry*>> batches; // each worker's room for a batch
    std::vector<std::thread> workers;
    std::thread writer;
    try {
        batches.resize(static_cast<size_t>(q->options.threads));
        for (std::vector<scan_entry*>& batch : batches)
            batch.reserve(static_cast<size_t>(q->options.batch_records));
        workers.reserve(batches.size());
        for (std::vector<scan_entry*>& batch : batches)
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
            if (!read_record_into(file_name, record)) {
                enter_stage(stage_threads);
                keep_frame(*q, spare, record);
                continue;
            }
            fit_frame(record);
            hold_output();
            hand_on(*q, record, out);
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
    for (sequence_record* frame : spare)
        free_record(frame);
    for (sequence_record* frame : q->returned)
        free_record(frame);
    end_output_hold();
    delete q;
}
