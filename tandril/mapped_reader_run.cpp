#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "mapped_long_record.h"
#include "run_queue.h"
#include "common/stored_input.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Hands on the batch of short records gathered so far (none: nothing).
void hand_on_batch(run_queue& q, record_batch*& batch)
{
    if (batch == nullptr)
        return;
    if (batch->stored.empty()) {
        std::unique_lock<std::mutex> guard = lock_queue(q);
        q.returned_batches.push_back(batch);
        q.pooled_bytes += batch_bytes(*batch);
        batch = nullptr;
        return;
    }
    // The room for the records' frames and bases is taken here, so that
    // the window counts it before any worker fills it.
    batch->records.reserve(batch->stored.size());
    reserve_batch_bases(*batch);
    // Under few threads the reader, idle otherwise, parses the batch too.
    if (q.options.threads <= few_threads) {
        enter_stage(stage_reader);
        parse_batch(q, *batch);
        enter_stage(stage_threads);
    }
    hold_output();
    std::unique_lock<std::mutex> guard = lock_queue(q);
    scan_entry e;
    e.batch = batch;
    e.bases = batch->stored_bytes;
    e.held_bases = batch->stored_bytes + batch->capacity;
    e.held_bytes = sizeof(scan_entry) + batch->stored_bytes + batch_bytes(*batch);
    e.stored_end = batch->stored.back().to;
    q.held_bytes += e.held_bytes;
    q.held_bases += e.held_bases;
    q.entries.push_back(std::move(e));
    announce(q, batch->stored_bytes, false);
    batch = nullptr;
}

// A batch to fill: one written before while the records in flight leave
// room in the window, else a new one while they and the batches kept for
// reuse leave room (so that no more batches are made than the window
// holds); or any once nothing is in flight.
record_batch* take_batch(run_queue& q)
{
    std::unique_lock<std::mutex> guard = lock_queue(q);
    record_batch* batch = nullptr;
    for (;;) {
        if (q.stopped)
            return nullptr;
        const bool room = held_for_reading(q) < q.options.window_bytes || q.held_bytes == 0;
        if (room && !q.returned_batches.empty()) {
            batch = q.returned_batches.back();
            q.returned_batches.pop_back();
            q.pooled_bytes -= batch_bytes(*batch);
            break;
        }
        if (room && (held_for_reading(q) + q.pooled_bytes < q.options.window_bytes || q.held_bytes == 0))
            break;
        q.bases_unannounced = 0;
        q.records_unannounced = 0;
        q.work_ready.notify_all();
        q.room.wait(guard);
    }
    guard.unlock();
    if (batch == nullptr)
        batch = new record_batch;
    batch->stored.clear();
    batch->stored_bytes = 0;
    batch->parsed = 0;
    batch->readable = 0;
    batch->parse_done = 0;
    batch->error = stored_ok;
    return batch;
}

// The bytes of the bases of the record being stitched together while it
// is short, kept to be handed on as pieces should it grow long.
struct bases_span {
    uint64_t from;
    uint64_t to;
    uint64_t lines;
};

// The reader's state while it stitches the blocks' summaries into records.
struct stitch_state {
    int in_description = 1; // in a description line (from line), else in a record's bases
    uint64_t line = 0;
    uint64_t line_end = 0;
    uint64_t from = 0;
    uint64_t bases = 0;     // the record's bases so far, if every byte but the line ends is a base
    std::vector<bases_span> spans;
    int is_long = 0;
    long_read long_record;
    record_batch* batch = nullptr;
    int stopped = 0;        // the run ends (an error in a long record, or the writer ended it)
    // The bases met in the block being stitched and not yet gone on: the
    // stretches of one block that follow each other (its first line and
    // the rest) go on as one, a piece of a long record each block instead
    // of two.
    bases_span pending{0, 0, 0};
};

// A record's bases go on: kept while the record is short, handed on as
// pieces once it is long.
void hand_on_bases(run_queue& q, const stored_input& in, stitch_state& st, uint64_t from, uint64_t to, uint64_t lines,
                   std::vector<sequence_record*>& spare)
{
    st.bases += to - from - lines;
    if (st.is_long) {
        hand_on_piece(q, in, st.long_record, from, to, lines);
        return;
    }
    st.spans.push_back(bases_span{from, to, lines});
    if (st.bases < chunk_size(q))
        return;
    // Long: the short records before it go on first.
    hand_on_batch(q, st.batch);
    if (!begin_long_record(q, in, st.line, st.line_end, spare, st.long_record)) {
        st.stopped = 1;
        return;
    }
    st.is_long = 1;
    for (const bases_span& span : st.spans)
        hand_on_piece(q, in, st.long_record, span.from, span.to, span.lines);
    st.spans.clear();
}

// The bases gathered from the block go on.
void flush_bases(run_queue& q, const stored_input& in, stitch_state& st, std::vector<sequence_record*>& spare)
{
    const bases_span span = st.pending;
    st.pending = bases_span{0, 0, 0};
    if (!st.stopped && span.from < span.to)
        hand_on_bases(q, in, st, span.from, span.to, span.lines, spare);
}

// The bytes [from, to) of the record's bases, holding `lines` line feeds
// and carriage returns, join those gathered before them (when they follow
// them) or go on after them.
void add_bases(run_queue& q, const stored_input& in, stitch_state& st, uint64_t from, uint64_t to, uint64_t lines,
               std::vector<sequence_record*>& spare)
{
    if (st.stopped || from >= to)
        return;
    if (st.pending.from < st.pending.to && st.pending.to == from) {
        st.pending.to = to;
        st.pending.lines += lines;
        return;
    }
    flush_bases(q, in, st, spare);
    st.pending = bases_span{from, to, lines};
}

// The record whose bases end at `to` goes on.
void end_record_at(run_queue& q, const stored_input& in, stitch_state& st, uint64_t to, run_output& out,
                   std::vector<sequence_record*>& spare)
{
    flush_bases(q, in, st, spare);
    if (st.stopped)
        return;
    if (st.is_long) {
        st.is_long = 0;
        if (!finish_long_record(q, in, st.long_record, to, out))
            st.stopped = 1;
        return;
    }
    if (st.batch == nullptr)
        st.batch = take_batch(q);
    if (st.batch == nullptr) {
        st.stopped = 1; // the writer has ended the run
        return;
    }
    st.batch->stored.push_back(stored_record{st.line, st.line_end, st.from, to});
    st.batch->stored_bytes += to - st.from;
    if (st.batch->stored_bytes >= q.options.batch_bases ||
        st.batch->stored.size() >= static_cast<size_t>(q.options.batch_records))
        hand_on_batch(q, st.batch);
}

void begin_bases(stitch_state& st, uint64_t line_end)
{
    st.in_description = 0;
    st.line_end = line_end;
    st.from = line_end + 1;
    st.bases = 0;
    st.spans.clear();
}

// Stitches one block's summary onto what came before; the bases of its
// last record may wait for the caller to hand them on.  Returns 1 when the
// input ends in it.
int stitch_block_marks(run_queue& q, const stored_input& in, const block_summary& b, stitch_state& st,
                 std::vector<sequence_record*>& spare, run_output& out)
{
    const bool has_line_feed = b.line_feed < b.end;
    if (st.in_description) {
        if (!has_line_feed)
            return b.input_ends; // the input ends inside the description line: no record
        begin_bases(st, b.line_feed);
    } else {
        const uint64_t head_limit = has_line_feed ? b.line_feed + 1 : b.end;
        add_bases(q, in, st, b.start, b.head_end, b.head_lines, spare);
        if (b.head_end < head_limit) {
            end_record_at(q, in, st, b.head_end, out, spare);
            st.in_description = 1;
            st.line = b.head_end;
            if (!has_line_feed)
                return b.input_ends;
            begin_bases(st, b.line_feed);
        } else if (!has_line_feed) {
            if (b.input_ends)
                end_record_at(q, in, st, b.end, out, spare);
            return b.input_ends;
        }
    }
    uint64_t at = b.line_feed + 1;
    for (const description_mark& m : b.marks) {
        add_bases(q, in, st, at, m.greater, m.lines_before, spare);
        end_record_at(q, in, st, m.greater, out, spare);
        st.in_description = 1;
        st.line = m.greater;
        if (m.line_end == b.end)
            return b.input_ends; // the line goes on in the next block
        begin_bases(st, m.line_end);
        at = m.line_end + 1;
    }
    add_bases(q, in, st, at, b.end, b.tail_lines, spare);
    if (b.input_ends)
        end_record_at(q, in, st, b.end, out, spare);
    return b.input_ends;
}

// Stitches one block's summary onto what came before, and hands on the
// bases it ends in.  Returns 1 when the input ends in it.
int stitch_block(run_queue& q, const stored_input& in, const block_summary& b, stitch_state& st,
                 std::vector<sequence_record*>& spare, run_output& out)
{
    const int ended = stitch_block_marks(q, in, b, st, spare, out);
    flush_bases(q, in, st, spare);
    return ended;
}

} // namespace

void free_batch(record_batch* batch)
{
    std::free(batch->bases);
    delete batch;
}

// Reads the records of a mapped input from its first '>' at first.  The
// workers summarise blocks of it a little ahead (where the descriptions
// and the line ends are); the reader stitches the summaries together in
// order: short records go on in batches, long ones as pieces of bytes to
// parse and then as chunks.
void read_stored_records(run_queue& q, const stored_input& in, uint64_t first, std::vector<sequence_record*>& spare,
                         run_output& out)
{
    const uint64_t block_bytes = q.options.piece_bytes;
    // A few blocks ahead keep the reader fed (a worker summarises a block
    // in a fraction of a millisecond, the reader stitches it far faster);
    // more would only hold more of the file's pages.
    const size_t ahead = static_cast<size_t>(std::min(q.options.threads, 3)) + 1;
    uint64_t next_start = first;
    stitch_state st;
    st.line = first;
    block_summary own; // a summary made here of a block whose worker is slow
    for (;;) {
        std::unique_lock<std::mutex> guard = lock_queue(q);
        // Blocks stitched go, once no worker is still at them.
        while (!q.blocks.empty() && q.blocks.front().consumed &&
               (q.blocks.front().done || !q.blocks.front().claimed))
            q.blocks.pop_front();
        size_t waiting = 0;
        for (const block_job& b : q.blocks)
            waiting += !b.consumed;
        for (; waiting < ahead && next_start < in.size; ++waiting) {
            q.blocks.emplace_back();
            q.blocks.back().start = next_start;
            next_start = in.size - next_start > block_bytes ? next_start + block_bytes : in.size;
            q.blocks.back().end = next_start;
            wake_worker(q);
        }
        block_job* job = nullptr;
        for (block_job& b : q.blocks) {
            if (!b.consumed) {
                job = &b;
                break;
            }
        }
        if (job == nullptr)
            break;
        const block_summary* summary = &job->summary;
        if (!job->claimed) {
            job->claimed = 1;
            guard.unlock();
            summarize_block(in, job->start, job->end, job->summary);
            relock_queue(guard);
            job->done = 1;
        } else if (!job->done) {
            // The worker at it is watched for rather than slept on: it is
            // done within a fraction of a millisecond, about what a sleep
            // and a wake-up of this thread cost.  One that does not finish
            // soon (one the system does not run, on a busy machine) is not
            // waited for: the block is summarised here too, and the
            // worker's summary is dropped.
            guard.unlock();
            watch_flag(job->done, std::chrono::microseconds(500));
            relock_queue(guard);
            if (!job->done) {
                guard.unlock();
                summarize_block(in, job->start, job->end, own);
                relock_queue(guard);
                summary = &own;
            }
        }
        job->consumed = 1;
        const int redo = summary == &job->summary && job->failed;
        guard.unlock();
        if (redo)
            summarize_block(in, job->start, job->end, job->summary);
        enter_stage(stage_reader);
        const int ended = stitch_block(q, in, *summary, st, spare, out);
        enter_stage(stage_threads);
        if (ended || st.stopped)
            break;
    }
    if (!st.stopped)
        hand_on_batch(q, st.batch);
}
