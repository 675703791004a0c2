// The memory of a threaded run stays bounded in bytes, however small its
// records and however slowly its output is read: a million one-base
// records under -a, each of which costs a frame, a queue entry and a
// report line far larger than its one base, written into a pipe that
// nobody reads for a while.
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
