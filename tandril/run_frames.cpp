#include "common/out_of_memory.h"
#include "engine/workspace_memory.h"
#include "run_queue.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Bases buffer of a new frame and the least that a frame keeps: short
// records fill their frames again and again without growing them.
constexpr uint64_t small_frame_bases = 64 << 10;

} // namespace

uint64_t held_for_reading(const run_queue& q)
{
    return q.held_bytes + drawn_table_bytes(q.walk_tables);
}

// A report as many bytes a base as those scanned so far; before any entry
// is scanned, as large as the bases (so the first records of a run whose
// reports are large are not all read before the first report shows it).
uint64_t next_report_bytes(const run_queue& q)
{
    const uint64_t bases = q.last_record_bytes;
    if (q.scanned_bases == 0)
        return bases;
    const double per_base = static_cast<double>(q.scanned_report_bytes) / static_cast<double>(q.scanned_bases);
    return static_cast<uint64_t>(std::min(per_base * static_cast<double>(bases), 0x1p62));
}

// The record about to be read is taken to be as large as the last one
// (less what the frame it goes into holds already), with a report as
// guessed above: records of 10 Mbp under a window of 32 MiB then make
// three in flight, not four (three leave room under the window, and the
// fourth was read whole), and two where the report and its jumps take half
// as many bytes as the record's bases (-A), which the workers fill while
// the records wait to be written.  The room the workers' tables of rests
// have drawn holds the reader back as the records do.  A record smaller
// than the window may always be read beside one other, so that records of
// 20 Mbp are still read while the one before is scanned and written.
bool room_to_read(const run_queue& q, const sequence_record* frame)
{
    const uint64_t in_frame = frame == nullptr ? 0 : record_bytes(*frame);
    const uint64_t report = next_report_bytes(q);
    const uint64_t next_record = (q.last_record_bytes > in_frame ? q.last_record_bytes - in_frame : 0) + report;
    const uint64_t window = q.options.window_bytes;
    if (q.held_bytes == 0)
        return true;
    if (held_for_reading(q) + q.pooled_bytes >= window)
        return false;
    // The tables drawn are not counted beside the guess: they go back as
    // their candidates end, and counted with it they kept a third record
    // of 10 Mbp from being read under -r 20 while one slow chunk held the
    // two before it unwritten, until every worker had run out of work.
    const bool one_held = q.held_bases <= q.last_record_bytes;
    return q.held_bytes + q.pooled_bytes + next_record < window ||
           (one_held && q.last_record_bytes + report < window);
}

// A frame for the next record: one written before when there is one, else
// a new one.  The reader waits while there is no room to read (see
// room_to_read); kept frames beyond the window are released, on this
// thread, which allocated them.
sequence_record* take_frame(run_queue& q, std::vector<sequence_record*>& spare)
{
    std::unique_lock<std::mutex> guard = lock_queue(q);
    for (;;) {
        if (spare.empty())
            spare.swap(q.returned);
        if (q.stopped)
            return nullptr;
        const bool room = room_to_read(q, spare.empty() ? nullptr : spare.back());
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
            relock_queue(guard);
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
    std::unique_lock<std::mutex> guard = lock_queue(q);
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
