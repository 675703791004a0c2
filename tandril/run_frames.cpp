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

// A frame for the next record: one written before when there is one, else
// a new one.  The reader waits while the records in flight and the frames
// kept for reuse hold the window, unless nothing is in flight (so a record
// of any size is read); kept frames beyond the window are released, on this
// thread, which allocated them.
sequence_record* take_frame(run_queue& q, std::vector<sequence_record*>& spare)
{
    std::unique_lock<std::mutex> guard = lock_queue(q);
    for (;;) {
        if (spare.empty())
            spare.swap(q.returned);
        if (q.stopped)
            return nullptr;
        const bool room = held_for_reading(q) + q.pooled_bytes < q.options.window_bytes || q.held_bytes == 0;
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
