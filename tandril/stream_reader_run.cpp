#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "run_queue.h"

#include <cstdint>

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
            std::unique_lock<std::mutex> guard = lock_queue(q);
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
            std::unique_lock<std::mutex> guard = lock_queue(q);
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
