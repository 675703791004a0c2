#include "common/output_hold.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct output_hold {
    std::mutex lock;
    std::condition_variable released;
    std::thread::id reader;
    int active = 0;
    uint64_t held = 0;
};

// Never destroyed: other threads may still wait on it while the process ends.
output_hold& the_hold()
{
    static output_hold* hold = new output_hold;
    return *hold;
}

} // namespace

void wait_for_held_output()
{
    output_hold& h = the_hold();
    std::unique_lock<std::mutex> guard(h.lock);
    if (!h.active || h.reader != std::this_thread::get_id())
        return;
    h.released.wait(guard, [&] { return h.held == 0; });
}

void begin_output_hold()
{
    output_hold& h = the_hold();
    std::lock_guard<std::mutex> guard(h.lock);
    h.active = 1;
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
