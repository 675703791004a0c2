#include "run_queue.h"

#include <algorithm>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Tries of a contended lock before sleeping on it: a few tens of
// microseconds, longer than the lock is held at a time but far shorter
// than a sleep and a wake-up.
constexpr int lock_tries = 2000;

void pause_a_moment()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

std::unique_lock<std::mutex> lock_queue(run_queue& q)
{
    std::unique_lock<std::mutex> guard(q.lock, std::defer_lock);
    relock_queue(guard);
    return guard;
}

int watch_flag(const std::atomic<int>& flag, std::chrono::microseconds most)
{
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
        if (flag.load(std::memory_order_acquire) != 0)
            return 1;
        if (std::chrono::steady_clock::now() >= until)
            return 0;
        for (int i = 0; i < 16; ++i)
            pause_a_moment();
    }
}

void relock_queue(std::unique_lock<std::mutex>& guard)
{
    for (int i = 0; i < lock_tries; ++i) {
        if (guard.try_lock())
            return;
        pause_a_moment();
    }
    guard.lock();
}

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

uint64_t chunk_size_at(const run_queue& q, const chunked_record& c, uint64_t first)
{
    const uint64_t size = chunk_size(q);
    if (c.bytes_to_input_end == UINT64_MAX)
        return size;
    // Smaller than this (64 Ki starts at the default size), a chunk's join
    // and set-up would cost more than the wait they save.
    const uint64_t least = std::max<uint64_t>(size / 16, 1);
    const uint64_t left = c.bytes_to_input_end > first ? c.bytes_to_input_end - first : 0;
    const uint64_t share = left / static_cast<uint64_t>(std::max(q.options.threads, 1));
    return std::clamp(share, least, size);
}
