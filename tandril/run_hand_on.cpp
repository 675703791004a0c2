#include "common/out_of_memory.h"
#include "run_queue.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

void wake_worker(run_queue& q)
{
    if (q.workers_asleep == 0 || q.wake_on_way)
        return;
    q.wake_on_way = 1;
    q.work_ready.notify_one();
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
        wake_worker(q);
    } else {
        return;
    }
    q.bases_unannounced = 0;
    q.records_unannounced = 0;
}

// Hands on, under the lock, the chunks of a long record that can be
// scanned now: while the record is being read, each chunk whose starts and
// the lead behind them are read; once it is whole, all the rest.  Returns
// the starts handed on.
uint64_t hand_on_chunks(run_queue& q, sequence_record* record, chunked_record* c, uint64_t readable, bool whole)
{
    const uint64_t starts = static_cast<uint64_t>(readable) + 1;
    uint64_t handed = 0;
    if (whole)
        q.last_record_bytes = sizeof(sequence_record) + readable; // what the reader guesses the next takes
    for (;;) {
        const uint64_t first = c->next_first;
        uint64_t stop = first + chunk_size_at(q, *c, first);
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
        const uint64_t full = chunk_size(q);
        if (stop - first < full) {
            // A chunk made smaller near the end of the input sees a reach
            // as much smaller: inside a satellite every chunk walks to its
            // reach before it is cut, and the join scans on from the cut
            // anyway, so a full reach on many small chunks is only waste.
            e.chunk.reach = std::max<uint64_t>(e.chunk.reach / full * (stop - first) +
                                                   e.chunk.reach % full * (stop - first) / full,
                                               1);
        }
        e.readable = readable;
        e.last_of_record = whole && stop == starts;
        e.bases = stop - first;
        e.held_bytes = sizeof(scan_entry);
        q.entries.push_back(std::move(e));
        q.held_bytes += sizeof(scan_entry);
        if (c->first_entry == nullptr)
            c->first_entry = &q.entries.back();
        c->last_entry = &q.entries.back();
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
void hand_on(run_queue& q, sequence_record* record, chunked_record* c, run_output& out, uint64_t stored_end)
{
    const uint64_t starts = static_cast<uint64_t>(record->length) + 1;
    std::vector<std::string> side_prefixes;
    // A mapped input's records are begun on the writer.
    if (q.stored == nullptr) {
        enter_stage(stage_report);
        begin_record_output(out, *record);
        if (!q.heads.reports.empty()) {
            side_outputs_begin_record(q.heads, *record, out);
            side_prefixes.reserve(q.heads.reports.size());
            for (side_output& head : q.heads.reports) {
                side_prefixes.push_back(std::move(head.out.text));
                head.out.text.clear();
            }
        }
    }
    enter_stage(stage_threads);
    std::string prefix;
    if (q.stored == nullptr) {
        prefix = std::move(out.text);
        out.text.clear();
    }
    uint64_t prefix_bytes = prefix.capacity() + side_prefixes.capacity() * sizeof(std::string);
    for (const std::string& side_prefix : side_prefixes)
        prefix_bytes += side_prefix.capacity();
    std::unique_lock<std::mutex> guard = lock_queue(q);
    if (c == nullptr && starts <= chunk_size(q)) {
        q.last_record_bytes = record_bytes(*record);
        scan_entry e;
        e.record = record;
        e.bases = starts;
        e.prefix = std::move(prefix);
        e.side_prefixes = std::move(side_prefixes);
        e.held_bytes = sizeof(scan_entry) + prefix_bytes + record_bytes(*record);
        q.held_bytes += e.held_bytes;
        q.held_bases += record->capacity;
        e.stored_end = stored_end;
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
    // The record's last entry: the last handed on (those handed on at its
    // end may have others behind them by now).
    c->last_entry->held_bytes += record_share;
    c->last_entry->stored_end = stored_end;
    c->first_entry->held_bytes += prefix_bytes;
    q.held_bytes += record_share + prefix_bytes - counted;
    q.held_bases += record->capacity - c->counted_bases;
    announce(q, starts, true);
    q.record_read.notify_all();
    q.entry_done.notify_one();
}
