#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "common/output_stream.h"
#include "output/catalog_formats.h"
#include "output/side_outputs.h"
#include "run_queue.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

// Within a long record the writer sends the text of the reports of
// --output once it grows past this; it sends all of it after each record,
// as one thread does, so that a failed write ends the run after the same
// record.
constexpr size_t side_send_size = 1 << 20;

// Counts the found repeats of an entry that survived the join and writes
// them to the reports of --output, as one thread would in the same order.
void tally_found(run_queue& q, const sequence_record& record, bool begins, bool ends,
                 const std::vector<std::string>& side_prefixes, const found_repeat* found, const found_repeat* found_end)
{
    const report_settings& report = q.values.report;
    side_outputs& sides = *q.sides;
    if (begins) {
        tally_record(q.tally, record);
        for (size_t i = 0; i < sides.reports.size(); ++i) {
            sides.reports[i].out.text += side_prefixes[i];
            sides.reports[i].already_reported = 0;
        }
    }
    for (; found != found_end; ++found) {
        tally_repeat(q.tally, record, *found, report);
        side_outputs_repeat(sides, record, *found, report);
    }
    if (ends) {
        tally_end_record(q.tally);
        side_outputs_end_record(sides, record, report);
    }
    side_outputs_send(sides, ends ? 0 : side_send_size);
}

void tally_entry(run_queue& q, const scan_entry& e, const std::vector<found_repeat>& found)
{
    tally_found(q, *e.record, e.chunked == nullptr || e.chunk.first == 0, e.last_of_record != 0, e.side_prefixes,
                found.data(), found.data() + found.size());
}

// What the output and each report of --output write at a record's start,
// made on the writer for a mapped input (by the reader otherwise).
void begin_on_writer(run_queue& q, sequence_record& record, std::string& prefix,
                     std::vector<std::string>& side_prefixes)
{
    run_output& out = *q.begin_out;
    begin_record_output(out, record);
    side_prefixes.clear();
    if (!q.heads.reports.empty()) {
        side_outputs_begin_record(q.heads, record, out);
        for (side_output& head : q.heads.reports) {
            side_prefixes.push_back(std::move(head.out.text));
            head.out.text.clear();
        }
    }
    prefix = std::move(out.text);
    out.text.clear();
}

// The writer ends the run at an entry of a mapped input: at a record with
// an error, or one whose scan ran out of memory, once everything before it
// is written.  The calling thread says so once every other thread is done
// (so that no thread still runs while the process ends); meanwhile the
// workers may take every entry left, so that none waits on the writer.
void stop_run(run_queue& q, stored_error error, unsigned char bad, int memory, memory_stage stage)
{
    std::unique_lock<std::mutex> guard = lock_queue(q);
    q.stopped = 1;
    q.stop_error = error;
    q.stop_bad = bad;
    q.stop_memory = memory;
    q.stop_stage = stage;
    q.room.notify_all();
    q.work_ready.notify_all();
    q.record_read.notify_all();
}

// Writes the records of a batch that were scanned (a record without bases
// said on standard error, as the reader says it on one thread); returns 1
// when the run ends at the record after them: an error in its bases, or
// memory that ran out in its scan.
int write_batch(run_queue& q, scan_entry& e, progress_meter& progress)
{
    record_batch& b = *e.batch;
    std::string prefix;
    std::vector<std::string> side_prefixes;
    size_t text_at = 0;
    size_t found_at = 0;
    for (size_t i = 0; i < b.parsed; ++i) {
        sequence_record& r = b.records[i];
        const size_t text_end = b.text_end[i];
        const size_t found_end = b.found_end[i];
        if (r.length == 0) {
            say_null_record(q.file_name, &r);
        } else {
            enter_stage(stage_report);
            begin_on_writer(q, r, prefix, side_prefixes);
            enter_stage(stage_output);
            out_write(prefix);
            out_write(b.text.data() + text_at, text_end - text_at);
            if (q.keep_found)
                tally_found(q, r, true, true, side_prefixes, b.found.data() + found_at, b.found.data() + found_end);
            note_record_done(progress, r.length);
        }
        text_at = text_end;
        found_at = found_end;
    }
    if (e.failed) {
        stop_run(q, stored_ok, 0, 1, e.failed_stage);
        return 1;
    }
    if (b.error != stored_ok) {
        stop_run(q, b.error, b.bad, 0, stage_reader);
        return 1;
    }
    return 0;
}

// kept: the writer's room for the found repeats of a chunk that survive its join.
void write_entry(run_queue& q, scan_entry& e, std::vector<found_repeat>& kept)
{
    const settings& values = q.values;
    const output_format format = q.format;
    if (q.stored != nullptr && (e.chunked == nullptr || e.chunk.first == 0)) {
        enter_stage(stage_report);
        begin_on_writer(q, *e.record, e.prefix, e.side_prefixes);
        enter_stage(stage_output);
    }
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
        // Everything before is written: a repeat that the join's own scan
        // finds goes to standard output as it is written.
        c.join.sink = standard_output_sink();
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
    if (q.entries.empty())
        return true;
    const scan_entry& front = q.entries.front();
    return front.chunked != nullptr && !front.chunked->complete && !front.waits_for_record && !front.chunked->ended;
}

void write_ready(run_queue& q, progress_meter& progress)
{
    std::vector<scan_entry*> ready;
    std::vector<found_repeat> kept;
    std::vector<sequence_record*> done_frames;
    std::vector<record_batch*> done_batches;
    std::unique_lock<std::mutex> guard = lock_queue(q);
    for (;;) {
        q.entry_done.wait(guard, [&] {
            return (!q.entries.empty() && writable(q.entries.front())) || nothing_left(q) ||
                   !q.unparsed_pieces.empty();
        });
        // With nothing to write yet, the writer parses a piece of a long
        // record that no worker has taken: the record's chunks wait for it,
        // and the reader waits for every piece at the record's end.
        const bool front_ready = !q.entries.empty() && writable(q.entries.front());
        if (!front_ready && !q.unparsed_pieces.empty() && !nothing_left(q)) {
            scan_entry* piece = q.unparsed_pieces.front();
            q.unparsed_pieces.pop_front();
            parse_taken_piece(q, guard, *piece);
            continue;
        }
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
        // The pages of a mapped input before the bytes of the entries still
        // to be written (all of them parsed) are due to go back.
        uint64_t written_to = 0;
        uint64_t released_bytes = 0;
        uint64_t released_bases = 0;
        uint64_t released_records = 0;
        done_frames.clear();
        done_batches.clear();
        for (scan_entry* e : ready) {
            released_bytes += e->held_bytes;
            released_bases += e->held_bases;
            if (e->parse != nullptr)
                continue; // a piece of a long record's bytes, parsed: nothing to write
            if (e->chunked != nullptr && e->chunked->dropped)
                continue; // a chunk of the record the run ends at
            if (e->batch != nullptr) {
                if (write_batch(q, *e, progress))
                    return;
                done_batches.push_back(e->batch);
                ++released_records;
                written_to = std::max(written_to, e->stored_end);
                continue;
            }
            if (e->failed && q.stored != nullptr) {
                stop_run(q, stored_ok, 0, 1, e->failed_stage);
                return;
            }
            if (e->failed)
                out_of_memory(e->failed_stage); // the entries before it are written
            if (e->null_record) {
                say_null_record(q.file_name, e->record);
            } else if (e->stop) {
                stop_run(q, e->error, e->bad, 0, stage_reader);
                return;
            } else {
                write_entry(q, *e, kept);
            }
            if (e->last_of_record) {
                written_to = std::max(written_to, e->stored_end);
                released_bases += e->record->capacity;
                if (!e->null_record)
                    note_record_done(progress, e->record->length);
                delete e->chunked;
                done_frames.push_back(e->record);
                ++released_records;
            }
        }
        release_output(released_records);
        relock_queue(guard);
        for (size_t i = 0; i < ready.size(); ++i)
            q.entries.pop_front();
        // Pieces the reader parsed itself may lie past the next entry to
        // take: entries written were all taken or such pieces.
        q.next_to_take = q.next_to_take > ready.size() ? q.next_to_take - ready.size() : 0;
        q.held_bytes -= released_bytes;
        q.held_bases -= released_bases;
        for (sequence_record* frame : done_frames) {
            q.returned.push_back(frame);
            q.pooled_bytes += record_bytes(*frame);
        }
        for (record_batch* batch : done_batches) {
            q.returned_batches.push_back(batch);
            q.pooled_bytes += batch_bytes(*batch);
        }
        q.room.notify_one();
        if (q.next_to_take < q.entries.size())
            q.work_ready.notify_all(); // entries held back by the distance to the writer
        // The pages written go back on a worker that is awake, else here.
        q.release_due = std::max(q.release_due, written_to);
        if (q.workers_asleep >= q.workers_running)
            give_back_written(q, guard);
    }
}

} // namespace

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
    std::unique_lock<std::mutex> guard = lock_queue(q);
    q.writing_done = 1;
    q.writer_ended.notify_all();
}
