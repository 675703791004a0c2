#include "run_queue.h"

#include <algorithm>

// What a record costs while it waits: its frame and its bases buffer.
uint64_t record_bytes(const sequence_record& record)
{
    return sizeof(sequence_record) + record.capacity;
}

// Memory of a batch's buffers.
uint64_t batch_bytes(const record_batch& b)
{
    return sizeof(record_batch) + b.capacity + b.text.capacity() + b.found.capacity() * sizeof(found_repeat) +
           b.records.capacity() * sizeof(sequence_record) + b.stored.capacity() * sizeof(stored_record) +
           (b.text_end.capacity() + b.found_end.capacity()) * sizeof(size_t);
}

uint64_t chunk_size(const run_queue& q)
{
    return std::max<uint64_t>(q.options.chunk_bases, 1);
}
