#include "common/output_hold.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct output_hold {
    std::mutex lock;
    std::condition_variable released;
    std::thread::id reader;
    int active = 0;
    int reader_ending = 0; // the reader met a fatal condition and waits for the held records
    uint64_t held = 0;
};

// Never destroyed: other threads may still wait on it while the process
// ends.  Built in place, since a fatal exit for want of memory passes here.
output_hold& the_hold()
{
    alignas(output_hold) static unsigned char storage[sizeof(output_hold)];
    static output_hold* hold = new (storage) output_hold;
    return *hold;
}

} // namespace

void wait_for_held_output()
{
    output_hold& h = the_hold();
    std::unique_lock<std::mutex> guard(h.lock);
    if (!h.active || h.reader != std::this_thread::get_id())
        return;
    h.reader_ending = 1;
    h.released.wait(guard, [&] { return h.held == 0; });
}

int reader_is_ending()
{
    output_hold& h = the_hold();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.active && h.reader_ending;
}

void begin_output_hold()
{
    output_hold& h = the_hold();
    std::lock_guard<std::mutex> guard(h.lock);
    h.active = 1;
    h.reader_ending = 0;
    h.held = 0;
    h.reader = std::this_thread::get_id();
}

void end_output_hold()
{
    output_hold& h = the_hold();
    std::lock_guard<std::mutex> guard(h.lock);
    h.active = 0;
}

void hold_output()
{
    output_hold& h = the_hold();
    std::lock_guard<std::mutex> guard(h.lock);
    ++h.held;
}

void release_output(uint64_t count)
{
    if (count == 0)
        return;
    output_hold& h = the_hold();
    std::lock_guard<std::mutex> guard(h.lock);
    h.held -= count;
    if (h.held == 0)
        h.released.notify_all();
}
