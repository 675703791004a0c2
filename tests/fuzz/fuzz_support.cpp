/*
 * Lets one process run input after input: a fatal exit becomes an exception, standard output is
 * discarded, and the input bytes go into a memory file reached by a path. Between
 * fuzz_begin_tracking and fuzz_end_tracking, hooks in malloc and free keep a table of live
 * addresses. fuzz_setup must run first, as it opens the memory file and installs the hooks.
 */
#include "fuzz_support.h"

#include "common/fatal_exit.h"
#include "common/output_stream.h"
#include "output/canonical_unit.h"

#include <sanitizer/allocator_interface.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Replaces common/fatal_exit.cpp in the harnesses: flush like the program,
// then return to the harness instead of ending the process.
void fatal_exit(int status)
{
    out_flush();
    throw fuzz_exit{status};
}

namespace {

int input_descriptor = -1;
char input_name[64];

// Open addressing over the addresses of live allocations.  The hooks run
// inside malloc and free, so they must not allocate themselves.
constexpr size_t table_size = 1 << 16;
const volatile void* live[table_size];
size_t live_count = 0;
// Set per thread, so other threads' allocations and frees pass the table by; it has no lock.
thread_local bool tracking = false;

size_t slot_of(const volatile void* p)
{
    // Drops the low four address bits, multiplies, and keeps the top 16 bits, which just cover the
    // 65536 slots; a larger table needs a smaller shift.
    return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 48 & (table_size - 1);
}

void on_malloc(const volatile void* p, size_t)
{
    if (!tracking || p == nullptr)
        return;
    // Stops at 32768 entries, so a probe soon meets an empty slot and the search loops end.
    if (live_count * 2 >= table_size)
        fuzz_fail("allocation table full");
    size_t i = slot_of(p);
    while (live[i] != nullptr)
        i = (i + 1) & (table_size - 1);
    live[i] = p;
    ++live_count;
}

void on_free(const volatile void* p)
{
    if (!tracking || p == nullptr)
        return;
    size_t i = slot_of(p);
    for (size_t probes = 0; probes < table_size; ++probes, i = (i + 1) & (table_size - 1)) {
        if (live[i] == nullptr)
            return; // allocated before tracking began
        if (live[i] == p)
            break;
    }
    if (live[i] != p)
        return;
    // Remove and re-place the entries after it, to keep the probe chains whole.
    live[i] = nullptr;
    --live_count;
    // Say a and b both hash to slot 7 and sit in 7 and 8. With a gone, a search for b would stop
    // at the empty 7, so b is lifted out and placed again, now in 7.
    for (size_t j = (i + 1) & (table_size - 1); live[j] != nullptr; j = (j + 1) & (table_size - 1)) {
        const volatile void* q = live[j];
        live[j] = nullptr;
        size_t k = slot_of(q);
        while (live[k] != nullptr)
            k = (k + 1) & (table_size - 1);
        live[k] = q;
    }
}

} // namespace

void fuzz_fail(const char* what)
{
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

void fuzz_setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    int null_output = ::open("/dev/null", O_WRONLY);
    if (null_output < 0 || ::dup2(null_output, 1) < 0)
        fuzz_fail("cannot send standard output to /dev/null");
    ::close(null_output);
    input_descriptor = memfd_create("fuzz_input", 0);
    if (input_descriptor < 0)
        fuzz_fail("memfd_create");
    std::snprintf(input_name, sizeof input_name, "/proc/self/fd/%d", input_descriptor);
    canonical_unit(2, 0, 2, "AC", 1); // builds the unit lists once
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}

const char* fuzz_input_file(const uint8_t* data, size_t size)
{
    // Without this, a shorter input would keep the tail of the longer one before it.
    if (::ftruncate(input_descriptor, 0) != 0)
        fuzz_fail("ftruncate");
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(input_descriptor, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            fuzz_fail("pwrite");
        done += static_cast<size_t>(n);
    }
    return input_name;
}

void fuzz_begin_tracking()
{
    tracking = true;
}

void fuzz_end_tracking(int ended_by_fatal_exit)
{
    // Off before the table is walked: otherwise the free below would enter on_free, which moves
    // entries while the loop clears them.
    tracking = false;
    if (live_count == 0)
        return;
    if (!ended_by_fatal_exit)
        fuzz_fail("memory still allocated after a normal end (leak)");
    for (size_t i = 0; i < table_size; ++i) {
        if (live[i] != nullptr) {
            std::free(const_cast<void*>(live[i]));
            live[i] = nullptr;
        }
    }
    live_count = 0;
}
