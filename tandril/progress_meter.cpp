/*
 * Counts finished records and redraws one status line, timed by a clock that system time changes
 * cannot move.
 */
#include "progress_meter.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int64_t redraw_interval_ms = 250;

int64_t now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void show(const progress_meter& m)
{
    std::fprintf(stderr, "\r%llu bases, %llu records done", static_cast<unsigned long long>(m.bases),
                 static_cast<unsigned long long>(m.records));
    std::fflush(stderr);
}

} // namespace

progress_meter start_progress(int wanted)
{
    progress_meter m;
    m.active = wanted && isatty(2);
    return m;
}

void note_record_done(progress_meter& m, uint64_t bases)
{
    if (!m.active)
        return;
    m.bases += bases;
    ++m.records;
    int64_t now = now_ms();
    // Negative means nothing shown yet, so the first record draws at once; one 100 ms later is
    // only counted.
    if (m.last_shown_ms < 0 || now - m.last_shown_ms >= redraw_interval_ms) {
        show(m);
        m.last_shown_ms = now;
    }
}

void finish_progress(progress_meter& m)
{
    if (!m.active)
        return;
    // Drawn whatever the interval, since the last records may be counted but not shown.
    show(m);
    std::fputc('\n', stderr);
}
