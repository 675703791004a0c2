// The memory of a threaded run stays bounded in bytes, however small its
// records and however slowly its output is read: a million one-base
// records under -a, each of which costs a frame, a queue entry and a
// report line far larger than its one base, written into a pipe that
// nobody reads for a while.  And the reader begins a record only while
// the records in flight leave room for it and for its report.
#include "engine/workspace_memory.h"
#include "run_queue.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct slow_run {
    int status = -1;
    uint64_t output_bytes = 0;
    long peak_kib = 0; // the child's largest resident set
};

// Runs tandril with its standard output into a pipe that is left unread
// for the first pause, then drained.
slow_run run_with_slow_reader(const std::vector<std::string>& arguments, std::chrono::milliseconds pause)
{
    slow_run result;
    int out_pipe[2];
    if (::pipe(out_pipe) != 0)
        return result;
    std::vector<char*> argv;
    std::string program = TANDRIL_BIN;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 2);
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        return result;
    }
    std::this_thread::sleep_for(pause);
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(out_pipe[0], chunk, sizeof chunk);
        if (n > 0)
            result.output_bytes += static_cast<uint64_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out_pipe[0]);
    int wait_status = 0;
    rusage usage{};
    while (::wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.peak_kib = usage.ru_maxrss;
    return result;
}

} // namespace

TEST(threads_memory, one_base_records_into_a_slow_reader)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory hides the run's";
#endif
    scratch_dir dir;
    const int records = 1000000;
    std::string text;
    uint64_t expected_bytes = 0;
    const std::string no_repeat = "zeronucleotide 0 : 0 -- length 0 score 0 unit none\n";
    for (int i = 0; i < records; ++i) {
        std::string description = ">r" + std::to_string(i) + "\n";
        text += description + "A\n";
        expected_bytes += description.size() + no_repeat.size();
    }
    std::string fasta = dir.write("one_base.fa", text);
    for (const char* threads : {"2", "4", "15"}) {
        slow_run run = run_with_slow_reader({"--threads", threads, "-a", fasta}, std::chrono::milliseconds(1500));
        EXPECT_EQ(run.status, 0) << threads << " threads";
        EXPECT_EQ(run.output_bytes, expected_bytes) << threads << " threads";
        // The documented bound is 64 MiB plus the largest record, beside
        // the program and the threads' own search memory.
        EXPECT_LT(run.peak_kib, 96 * 1024) << threads << " threads";
    }
}

// Under the window of 32 MiB: three records of 10 Mbp in flight leave room
// under the window, but not for a fourth of the same size; reports of half
// a byte a base leave room for two only, and so does a run where nothing
// is scanned yet.  The frame the record goes into counts once.  A record
// under the window is read beside one other, however large the two; a
// larger one only when nothing is held.  The room drawn by the tables of
// rests holds the reader back as records do, but is not counted beside
// the guess.
TEST(threads_memory, the_reader_counts_the_record_and_report_it_is_about_to_read)
{
    struct window_case {
        const char* name;
        uint64_t record_bases; // of each record held, and of the last read whole
        uint64_t records_held;
        uint64_t report_held;  // of the records held, scanned already
        int64_t report_per_kb; // bytes of report a thousand bases scanned, or none scanned (-1)
        bool frame_kept;       // a frame of the same size is there to be filled again
        uint64_t tables_mib;   // room the tables of rests have drawn
        bool room;
    };
    const window_case cases[] = {
        {"one of 10 Mbp held", 10'000'000, 1, 0, 0, false, 0, true},
        {"two of 10 Mbp held", 10'000'000, 2, 0, 0, false, 0, true},
        {"three of 10 Mbp held", 10'000'000, 3, 0, 0, false, 0, false},
        {"two held, nothing scanned yet", 10'000'000, 2, 0, -1, false, 0, false},
        {"one held, nothing scanned yet", 10'000'000, 1, 0, -1, false, 0, true},
        {"two held, reports of half a byte a base", 10'000'000, 2, 0, 500, false, 0, false},
        {"two held, reports of a tenth", 10'000'000, 2, 0, 100, false, 0, true},
        {"two held and their reports written into text", 10'000'000, 2, 6'000'000, 0, false, 0, false},
        {"one held, reports as large as its bases", 10'000'000, 1, 10'000'000, 1000, false, 0, true},
        {"two held, the frame to fill again kept", 10'000'000, 2, 0, 0, true, 0, true},
        {"three held, the frame to fill again kept", 10'000'000, 3, 0, 0, true, 0, false},
        {"one of 20 Mbp held", 20'000'000, 1, 0, 0, false, 0, true},
        {"two of 20 Mbp held", 20'000'000, 2, 0, 0, false, 0, false},
        {"one of 40 Mbp held", 40'000'000, 1, 0, 0, false, 0, false},
        {"nothing held, a record larger than the window", 40'000'000, 0, 0, 2000, false, 0, true},
        {"two held, tables of 4 MiB drawn", 10'000'000, 2, 0, 50, false, 4, true},
        {"two held, tables of 14 MiB drawn", 10'000'000, 2, 0, 50, false, 14, false},
        {"one held, tables of 24 MiB drawn", 10'000'000, 1, 0, 50, false, 24, false},
    };
    walk_table_pool one_slot;
    one_slot.drawn = 1;
    const uint64_t slot_bytes = drawn_table_bytes(one_slot);
    for (const window_case& c : cases) {
        sequence_record kept_frame{};
        kept_frame.capacity = c.record_bases;
        run_queue q;
        q.options.window_bytes = 32ull << 20;
        q.held_bytes = c.records_held * (sizeof(sequence_record) + c.record_bases) + c.report_held;
        q.held_bases = c.records_held * c.record_bases;
        q.pooled_bytes = c.frame_kept ? record_bytes(kept_frame) : 0;
        q.last_record_bytes = sizeof(sequence_record) + c.record_bases;
        q.walk_tables.drawn = (c.tables_mib << 20) / slot_bytes;
        q.scanned_bases = c.report_per_kb < 0 ? 0 : 1000;
        q.scanned_report_bytes = c.report_per_kb < 0 ? 0 : static_cast<uint64_t>(c.report_per_kb);
        EXPECT_EQ(room_to_read(q, c.frame_kept ? &kept_frame : nullptr), c.room) << c.name;
    }
}
