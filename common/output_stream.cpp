#include "output_stream.h"

#include "replaced_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t output_buffer_size = 1 << 16;
char output_buffer[output_buffer_size];
size_t output_used = 0;

[[noreturn]] void write_failed(int error)
{
    std::fprintf(stderr, "error writing output: %s\n", std::strerror(error));
    remove_uncommitted_files();
    std::_Exit(1);
}

void write_all(const char* data, size_t count)
{
    while (count > 0) {
        ssize_t n = ::write(1, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            write_failed(errno);
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
}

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

void out_write(const char* text, size_t count)
{
    if (count >= output_buffer_size) {
        out_flush();
        write_all(text, count);
        return;
    }
    if (output_used + count > output_buffer_size)
        out_flush();
    std::memcpy(output_buffer + output_used, text, count);
    output_used += count;
}

void out_flush()
{
    size_t count = output_used;
    output_used = 0;
    write_all(output_buffer, count);
}

void append_unsigned(std::string& text, uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        text.push_back(digits[--n]);
}

void append_number(std::string& text, int64_t value)
{
    if (value < 0) {
        text.push_back('-');
        append_unsigned(text, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    } else {
        append_unsigned(text, static_cast<uint64_t>(value));
    }
}
