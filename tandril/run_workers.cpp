#include "chunked_scan.h"
#include "common/out_of_memory.h"
#include "engine/extension_memo.h"
#include "engine/workspace_memory.h"
#include "record_scan.h"
#include "run_queue.h"
#include "common/stored_input.h"

#include <chrono>
#include <cstring>
#include <malloc.h>
#include <new>
#include <vector>

namespace {

// Workers start new work while the report text, frames and entries held
// stay below the window, so that reports waiting for a slow writer stay
// bounded; the entries the writer needs next are always taken, so that
// the writer never waits for work that nobody may start.
bool may_take(const run_queue& q)
{
    if (q.next_to_take >= q.entries.size())
        return false;
    const scan_entry& next = q.entries[q.next_to_take];
    if (next.waits_for_record && !next.chunked->complete)
        return false;
    if (q.next_to_take < static_cast<size_t>(q.options.threads) || q.stopped)
        return true;
    return q.held_bytes - q.held_bases < q.options.window_bytes;
}

// Memory of what the scan of an entry left for the writer (a batch's
// growth is counted by its worker).
uint64_t result_bytes(const scan_entry& e)
{
    if (e.batch != nullptr)
        return e.batch_growth;
    if (e.parse != nullptr)
        return 0;
    if (e.chunked == nullptr)
        return e.text.capacity() + e.found.capacity() * sizeof(found_repeat);
    return e.chunk.text.capacity() + e.chunk.jumps.capacity() * sizeof(chunk_jump) +
           e.chunk.found.capacity() * sizeof(found_repeat);
}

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
        // A record whose reading stopped before its end (the run ended at
        // an earlier record, or memory ran out on the reader) is never
        // written: its chunks are not waited for.
        std::unique_lock<std::mutex> guard = lock_queue(q);
        q.record_read.wait(guard, [&] {
            return e.chunked->complete != 0 || q.stopped || (q.reading_done && !e.chunked->ended);
        });
        if (!e.chunked->complete)
            return;
    }
    scan_chunk(*e.record, q.values, q.format, e.chunk, workspace);
}

// Parses and scans a batch of short records of a mapped input, up to the
// first record with an error (which the writer reports once it has
// written the records before it).
// Returns the growth of the batch's buffers, counted with the entry.
uint64_t scan_batch(run_queue& q, record_batch& b, run_output& out, search_workspace& workspace)
{
    const uint64_t before = batch_bytes(b);
    if (!b.parse_done)
        parse_batch(q, b);
    b.text_end.clear();
    b.found_end.clear();
    b.found.clear();
    b.parsed = 0;
    out.text.clear();
    for (size_t i = 0; i < b.readable; ++i) {
        sequence_record& r = b.records[i];
        if (r.length != 0) {
            out.catalog = catalog_state{};
            if (q.keep_found)
                scan_sequence_keeping(r, q.values, out, workspace, b.found);
            else
                scan_sequence(r, q.values, out, workspace);
        }
        b.text_end.push_back(out.text.size());
        b.found_end.push_back(b.found.size());
        b.parsed = i + 1;
    }
    b.text.swap(out.text);
    const uint64_t after = batch_bytes(b);
    return after > before ? after - before : 0;
}

// A worker idle for a while, or done, gives back the memory its last
// scans grew (a satellite grows it to many MiB), so that only threads at
// work hold theirs; less than this is kept for the next entry.
constexpr size_t idle_kept_bytes = size_t{2} << 20;
// A worker that is done and held more than this frees its workspace.
constexpr size_t trimmed_at_end_bytes = size_t{1} << 20;
// The last worker to end hands the free pages of every thread's heap back
// to the system, but only once the writer has gone on alone for this long
// (the join of a satellite may take seconds): trimming walks every heap and
// gives back each free stretch in a call of its own, each of which stops
// every running thread of the process to flush its address translations.
// Fifteen workers trimming at once held the end of a 50 ms run up by 10 ms,
// and a run whose writer ends soon after has no use for it.
constexpr auto trim_grace = std::chrono::milliseconds(20);

// A worker that has no more work ends: its workspace goes, and the last
// to end trims the heaps if the writer is still at work after trim_grace.
void end_worker(run_queue& q, std::unique_lock<std::mutex>& guard, search_workspace& workspace)
{
    const bool last = --q.workers_running == 0;
    guard.unlock();
    const size_t held = workspace_growing_bytes(workspace);
    if (held > trimmed_at_end_bytes)
        release_workspace_memory(workspace);
    release_walk_memo(workspace.memo); // its slots go back to the pool
    if (!last) {
        // A workspace grown past what an idle worker keeps (chunks inside
        // a satellite of tens of Mbp) leaves MiB of free pages in this
        // thread's heap while the writer joins the satellite for seconds:
        // they go back now, as no ordinary run's workers grow that much.
        if (held > idle_kept_bytes)
            malloc_trim(0);
        return;
    }
    relock_queue(guard);
    const bool writer_ended = q.writer_ended.wait_for(guard, trim_grace, [&] { return q.writing_done != 0; });
    guard.unlock();
    if (!writer_ended)
        malloc_trim(0);
}

void give_back_workspace(std::unique_lock<std::mutex>& guard, search_workspace& workspace)
{
    if (workspace_growing_bytes(workspace) <= idle_kept_bytes)
        return;
    guard.unlock();
    release_workspace_memory(workspace);
    relock_queue(guard);
}

// Work is waiting beyond what one worker takes next.
bool has_more_work(const run_queue& q)
{
    size_t blocks = 0;
    for (const block_job& b : q.blocks)
        blocks += !b.claimed;
    return blocks + q.unparsed_pieces.size() + (may_take(q) ? 1 : 0) > 1;
}

// A block of a mapped input that nobody summarises yet, if any.
block_job* block_to_summarize(run_queue& q)
{
    for (block_job& b : q.blocks)
        if (!b.claimed)
            return &b;
    return nullptr;
}

} // namespace

// Scans the entries the reader hands on.  taken has room for a batch, so
// that nothing but the scans asks for memory here; memory exhausted in a
// scan marks the entry, and the writer ends the run when it comes to it,
// after writing every entry before it.
void work(run_queue& q, std::vector<taken_entry>& taken)
{
    const settings& values = q.values;
    search_workspace workspace; // this thread's memory for the extensions
    share_workspace_memory(workspace, static_cast<unsigned>(q.options.threads));
    draw_tables_from(workspace, q.walk_tables);
    draw_bounds_from(workspace, q.kept_bounds);
    // A scan that ran out may leave the workspace half grown: it is not used
    // again, and every later entry of this worker is marked like the first.
    int ran_out = 0;
    memory_stage ran_out_in = stage_scan;
    // What a whole record's scan writes into, kept from record to record (a
    // new one would clear its counting tables for every record).
    run_output out;
    out.format = q.format;
    std::unique_lock<std::mutex> guard = lock_queue(q);
    for (;;) {
        // The reader wakes the workers once per batch of short records; the
        // bounded wait lets a worker also find entries handed on since,
        // such as the last ones before a fatal input error.
        give_back_written(q, guard);
        block_job* block = nullptr;
        while (!(may_take(q) || (block = block_to_summarize(q)) != nullptr || !q.unparsed_pieces.empty() ||
                 (q.reading_done && q.next_to_take == q.entries.size()))) {
            ++q.workers_asleep;
            const std::cv_status woke = q.work_ready.wait_for(guard, std::chrono::milliseconds(5));
            --q.workers_asleep;
            q.wake_on_way = 0;
            if (woke == std::cv_status::timeout)
                give_back_workspace(guard, workspace);
        }
        // More work than this worker takes: the next sleeper is woken here
        // rather than by the thread that handed it on.
        if (has_more_work(q))
            wake_worker(q);
        // The reader waits for the summaries of the blocks ahead of it:
        // they come before any entry.
        if (block != nullptr || (block = block_to_summarize(q)) != nullptr) {
            block->claimed = 1;
            guard.unlock();
            try {
                summarize_block(*q.stored, block->start, block->end, block->summary);
            } catch (const std::bad_alloc&) {
                block->failed = 1; // the reader summarises it again, and says so if it cannot
            }
            relock_queue(guard);
            block->done.store(1, std::memory_order_release);
            continue;
        }
        // Then the pieces of a long record, which its chunks wait for.
        scan_entry* piece = nullptr;
        if (!q.unparsed_pieces.empty()) {
            piece = q.unparsed_pieces.front();
            q.unparsed_pieces.pop_front();
        }
        if (piece != nullptr) {
            parse_taken_piece(q, guard, *piece);
            continue;
        }
        if (!may_take(q)) {
            // The pages freed go back to the system: the writer may go on
            // alone for a long while (the join of a satellite).
            end_worker(q, guard, workspace);
            return;
        }
        taken.clear();
        uint64_t bases = 0;
        while (may_take(q) && (taken.empty() || (bases < q.options.batch_bases &&
                                                 taken.size() < static_cast<size_t>(q.options.batch_records)))) {
            scan_entry& e = q.entries[q.next_to_take++];
            // Pieces are taken from their own list; an entry done already
            // (a long record's error, or that it has no bases) is the
            // writer's alone: it may write and drop it at any moment.
            if (e.parse != nullptr || e.done)
                continue;
            bases += e.bases;
            const bool whole = e.chunked == nullptr || e.chunked->complete;
            taken.push_back(taken_entry{&e, whole && e.record != nullptr ? e.record->length : e.readable, whole});
        }
        guard.unlock();
        for (const taken_entry& t : taken) {
            scan_entry& e = *t.entry;
            if (!ran_out) {
                try {
                    if (e.batch != nullptr) {
                        e.batch_growth = scan_batch(q, *e.batch, out, workspace);
                    } else if (e.chunked == nullptr) {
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
        relock_queue(guard);
        if (q.scanned_bases == 0)
            q.room.notify_one(); // the reader may have waited for a first report to guess by
        for (const taken_entry& t : taken) {
            const uint64_t bytes = result_bytes(*t.entry);
            t.entry->held_bytes += bytes;
            q.held_bytes += bytes;
            q.scanned_report_bytes += bytes; // for the reader's guess at the next record
            q.scanned_bases += t.entry->bases;
            t.entry->done = 1;
        }
        q.entry_done.notify_one();
    }
}
