#include "parallel_run.h"

#include "chunked_scan.h"
#include "fasta_reader.h"
#include "input_stream.h"
#include "output_stream.h"
#include "catalog_formats.h"
#include "progress_meter.h"
#include "record_formats.h"
#include "record_names.h"
#include "repeat_report.h"
#include "record_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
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
    uint64_t offset = 0;               // start positions of every entry before it in the run
    std::string prefix;                // written before it: what a format writes at a record's start
    std::string text;                  // report of a whole record
    int done = 0;
};

// Everything the threads share, under one lock.
struct run_queue {
    std::mutex lock;
    std::condition_variable work_ready;  // workers wait here
    std::condition_variable entry_done;  // the writer waits here
    std::condition_variable room;        // the reader waits here
    std::deque<scan_entry> entries;      // handed on and not yet written, in input order
    size_t next_to_take = 0;             // index in entries of the first entry no worker has taken
    uint64_t offset_end = 0;             // offset behind the last entry handed on
    uint64_t bases_in_flight = 0;        // bases of the records read and not yet released
    uint64_t bases_unannounced = 0;      // handed on since the workers were last woken
    int reading_done = 0;
    int objects_written = 0;             // expansionhunter: the writer has written an object
    parallel_options options;
};

uint64_t written_offset(const run_queue& q)
{
    return q.entries.empty() ? q.offset_end : q.entries.front().offset;
}

// A worker runs ahead of the writer by a bounded amount, so that reports
// waiting to be written stay bounded too.
bool may_take(const run_queue& q)
{
    if (q.next_to_take >= q.entries.size())
        return false;
    uint64_t ahead = q.options.chunk_bases * 4 * static_cast<uint64_t>(q.options.threads);
    return q.entries[q.next_to_take].offset < written_offset(q) + std::max(ahead, q.options.window_bases);
}

void scan_entry_now(scan_entry& e, settings& values, search_workspace& workspace)
{
    if (e.chunked == nullptr) {
        report_buffer out;
        scan_sequence(*e.record, values, out, workspace);
        e.text = std::move(out.text);
    } else {
        scan_chunk(*e.record, values, e.chunked->chunks[e.chunk], workspace);
    }
}

void work(run_queue& q, settings values)
{
    search_workspace workspace; // this thread's memory for the extensions
    std::vector<scan_entry*> taken;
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
        while (may_take(q) && (taken.empty() || bases < q.options.batch_bases)) {
            scan_entry& e = q.entries[q.next_to_take++];
            bases += e.bases;
            taken.push_back(&e);
        }
        guard.unlock();
        for (scan_entry* e : taken)
            scan_entry_now(*e, values, workspace);
        guard.lock();
        for (scan_entry* e : taken)
            e->done = 1;
        q.entry_done.notify_one();
    }
}

void write_entry(scan_entry& e, settings& values, int& objects_written)
{
    out_write(e.prefix);
    if (e.chunked == nullptr) {
        catalog_prepare_write(e.text, values, objects_written);
        out_write(e.text);
    } else {
        chunked_record& c = *e.chunked;
        chunk_scan& chunk = c.chunks[e.chunk];
        std::string text;
        join_chunk(*e.record, values, chunk, c.join, text);
        if (e.last_of_record)
            finish_join(*e.record, values, c.join, text);
        catalog_prepare_write(text, values, objects_written);
        out_write(text);
        chunk.jumps = std::vector<chunk_jump>();
        chunk.text = std::string();
    }
}

void write_in_order(run_queue& q, settings values, progress_meter& progress)
{
    std::vector<scan_entry*> ready;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        q.entry_done.wait(guard, [&] {
            return (!q.entries.empty() && q.entries.front().done) || (q.reading_done && q.entries.empty());
        });
        if (q.entries.empty())
            return;
        ready.clear();
        for (size_t i = 0; i < q.entries.size() && q.entries[i].done; ++i)
            ready.push_back(&q.entries[i]);
        guard.unlock();
        uint64_t released_bases = 0;
        for (scan_entry* e : ready) {
            write_entry(*e, values, q.objects_written);
            if (e->last_of_record) {
                released_bases += e->record->length;
                note_record_done(progress, e->record->length);
                delete e->chunked;
                free_record(e->record);
                release_output();
            }
        }
        guard.lock();
        for (size_t i = 0; i < ready.size(); ++i)
            q.entries.pop_front();
        q.next_to_take -= ready.size();
        q.bases_in_flight -= released_bases;
        q.room.notify_one();
        if (q.next_to_take < q.entries.size())
            q.work_ready.notify_all(); // entries held back by the distance to the writer
    }
}

// Hands one record on as a whole entry or as its chunks, with what the
// output format writes at the record's start (which depends on the
// records before it, so the reader writes it in input order).
void hand_on(run_queue& q, sequence_record* record, const settings& values,
             std::unordered_set<std::string>& declared_regions, record_name_book& names)
{
    note_record_name(*record, values, names);
    uint64_t starts = static_cast<uint64_t>(record->length) + 1;
    uint64_t chunk_bases = std::max<uint64_t>(q.options.chunk_bases, 1);
    std::string prefix;
    if (values.output_format != format_native)
        append_format_record_start(prefix, *record, values, declared_regions);
    std::lock_guard<std::mutex> guard(q.lock);
    const size_t first_entry = q.entries.size();
    if (starts <= chunk_bases) {
        scan_entry e;
        e.record = record;
        e.bases = starts;
        e.offset = q.offset_end;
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
            e.offset = q.offset_end + chunked->chunks[i].first;
            q.entries.push_back(std::move(e));
        }
    }
    q.entries[first_entry].prefix = std::move(prefix);
    q.offset_end += starts;
    q.bases_in_flight += record->length;
    q.bases_unannounced += starts;
    if (starts > chunk_bases) {
        q.work_ready.notify_all();
        q.bases_unannounced = 0;
    } else if (q.bases_unannounced >= q.options.batch_bases) {
        q.work_ready.notify_one();
        q.bases_unannounced = 0;
    }
}


} // namespace

void run_parallel(const char* file_name, const settings& values, const parallel_options& options)
{
    // Shared with threads that a fatal exit leaves running: never destroyed then.
    auto* q = new run_queue;
    q->options = options;
    q->options.threads = std::max(options.threads, 1);
    std::string header;
    append_format_header(header, values);
    append_catalog_header(header, values);
    out_write(header);
    record_name_book names;
    progress_meter progress = start_progress(options.progress);
    std::unordered_set<std::string> declared_regions; // gff3: record names given a sequence region
    begin_output_hold();
    std::vector<std::thread> workers;
    for (int i = 0; i < q->options.threads; ++i)
        workers.emplace_back(work, std::ref(*q), values);
    std::thread writer(write_in_order, std::ref(*q), values, std::ref(progress));

    while (!the_input.at_end) {
        {
            std::unique_lock<std::mutex> guard(q->lock);
            if (q->bases_in_flight >= q->options.window_bases) {
                q->bases_unannounced = 0;
                q->work_ready.notify_all();
                q->room.wait(guard, [&] { return q->bases_in_flight < q->options.window_bases; });
            }
        }
        sequence_record* record = read_record(file_name);
        if (record == nullptr)
            continue;
        hold_output();
        hand_on(*q, record, values, declared_regions, names);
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
    std::string footer;
    append_catalog_footer(footer, values, q->objects_written);
    out_write(footer);
    end_output_hold();
    finish_progress(progress);
    delete q;
}
