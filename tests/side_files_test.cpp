// The files --stats and --report write beside the report.  A name that is
// the input (directly, through a symbolic link or as a hard link) is
// refused before anything is read or truncated.  Each is written under a
// temporary name in its folder and renamed onto its name when the run has
// ended well: a run that fails (an input error, a signal) leaves an earlier
// file of that name as it was and no temporary behind.
#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;

const std::string two_records = ">r1\nCACACACACACACACACACAGATAGATAGATAGATAGATA\n>r2\nTTTTTTTTTTTTTTTTGGG\n";

std::string read_bytes(const std::string& path)
{
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "(missing)";
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

struct refusal_case {
    const char* what;
    std::vector<std::string> options; // {} stands for the input's other name
    const char* side_name;            // the side file as named on the command line
};

} // namespace

TEST(side_files, a_side_file_that_is_the_input_is_refused_before_it_is_touched)
{
    scratch_dir dir;
    const std::string input = dir.write("genome.fa", two_records);
    ASSERT_EQ(::symlink("genome.fa", (dir.path + "/link.fa").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), (dir.path + "/hard.fa").c_str()), 0);
    const refusal_case cases[] = {
        {"--stats names the input", {"--stats=genome.fa"}, "genome.fa"},
        {"--report names the input", {"--report=genome.fa"}, "genome.fa"},
        {"--stats through a symbolic link", {"--stats=link.fa"}, "link.fa"},
        {"--report through a hard link", {"--report=hard.fa"}, "hard.fa"},
        {"--stats through a hard link, with threads", {"--threads", "4", "--stats=hard.fa"}, "hard.fa"},
        {"--report with threads", {"--threads=3", "--report=./genome.fa"}, "./genome.fa"},
        {"the other side file is fine", {"--stats=fine.tsv", "--report=link.fa"}, "link.fa"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {"tandril"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back("genome.fa");
        program_result r = run_program(tandril, argv, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("unable to write report ") + c.side_name + ": it is the input file\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_bytes(input), two_records);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"genome.fa", "link.fa", "hard.fa"}));
    }
    // Reached through a link, the input is refused as a side file by its own name too.
    program_result r = run_program(tandril, {"tandril", "--stats=genome.fa", "link.fa"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unable to write report genome.fa: it is the input file\n");
    EXPECT_EQ(read_bytes(input), two_records);
}

TEST(side_files, a_failed_run_leaves_earlier_side_files_as_they_were)
{
    const struct {
        const char* what;
        std::string input;
        const char* message_start;
    } cases[] = {
        {"a bad character in the second record", two_records + ">r3\nAC1GT\n", "bad char in sequence"},
        {"a missing '>'", "ACGT\n", "format error in input file"},
        {"a truncated gzip file", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x2b\x32\xe4", 14),
         "error in compressed file"},
        {"a missing input", "", "unable to open file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string input = c.message_start == std::string("unable to open file") ? dir.path + "/absent.fa"
                                                                                            : dir.write("in.fa", c.input);
        dir.write("old.tsv", "earlier summary\n");
        dir.write("old.html", "earlier page\n");
        const std::set<std::string> before = names_in(dir.path);
        program_result r = run_program(tandril, {"tandril", "--stats=old.tsv", "--report=old.html", input}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.message_start, 0), 0u) << r.err;
        program_result fresh = run_program(tandril, {"tandril", "--stats=new.tsv", "--report=new.html", input}, dir.path);
        EXPECT_EQ(fresh.status, 1);
        EXPECT_EQ(read_bytes(dir.path + "/old.tsv"), "earlier summary\n");
        EXPECT_EQ(read_bytes(dir.path + "/old.html"), "earlier page\n");
        EXPECT_EQ(names_in(dir.path), before); // no temporary left, no new file made
    }
}

TEST(side_files, a_finished_run_replaces_them_keeping_mode_and_links)
{
    scratch_dir dir;
    const std::string input = dir.write("in.fa", two_records);
    program_result fresh = run_program(tandril, {"tandril", "--stats=fresh.tsv", "in.fa"}, dir.path);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const std::string summary = read_bytes(dir.path + "/fresh.tsv");
    ASSERT_EQ(summary.rfind("# records\t2\n", 0), 0u) << summary;

    // An earlier file of the name keeps its mode; a link keeps pointing at
    // the file it names, which receives the summary.
    dir.write("kept.tsv", "earlier\n");
    ASSERT_EQ(::chmod((dir.path + "/kept.tsv").c_str(), 0640), 0);
    ::mkdir((dir.path + "/elsewhere").c_str(), 0755);
    dir.write("elsewhere/target.tsv", "earlier\n");
    ASSERT_EQ(::symlink("elsewhere/target.tsv", (dir.path + "/link.tsv").c_str()), 0);
    program_result r = run_program(tandril, {"tandril", "--stats=kept.tsv", "--report=link.tsv", "in.fa"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(dir.path + "/kept.tsv"), summary);
    struct stat st;
    ASSERT_EQ(::stat((dir.path + "/kept.tsv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::lstat((dir.path + "/link.tsv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(dir.path + "/elsewhere/target.tsv").rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"in.fa", "fresh.tsv", "kept.tsv", "elsewhere", "link.tsv"}));
    EXPECT_EQ(names_in(dir.path + "/elsewhere"), (std::set<std::string>{"target.tsv"}));

    // A name that is no regular file is written in place: a FIFO stays a FIFO.
    const std::string fifo = dir.path + "/summary.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string through_fifo;
    std::thread reader([&] { through_fifo = read_bytes(fifo); });
    program_result piped = run_program(tandril, {"tandril", "--stats=summary.fifo", "in.fa"}, dir.path);
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(through_fifo, summary);
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

namespace {

// Starts the program with default signal dispositions, reading a FIFO that
// this process feeds, and with standard output and error on /dev/null.
pid_t start_on_fifo(const std::vector<std::string>& argv, const std::string& folder)
{
    std::vector<char*> child_argv;
    for (const std::string& a : argv)
        child_argv.push_back(const_cast<char*>(a.c_str()));
    child_argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(s, SIG_DFL);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execv(tandril.c_str(), child_argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

TEST(side_files, a_signal_midway_leaves_earlier_side_files_and_no_temporary)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        scratch_dir dir;
        const std::string fifo = dir.path + "/in.fa";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        dir.write("old.tsv", "earlier summary\n");
        dir.write("old.html", "earlier page\n");
        pid_t pid = start_on_fifo({"tandril", "--stats=old.tsv", "--report=old.html", "in.fa"}, dir.path);
        ASSERT_GT(pid, 0);
        // Opened once the program opens its input, after its side files.
        int feed = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        const std::string first = ">r1\nCACACACACACACACACACA\n>r2\nACGT";
        ASSERT_EQ(::write(feed, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        EXPECT_EQ(names_in(dir.path).size(), 5u); // the input, two side files, two temporaries
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid, signal_number);
        int wait_status = 0;
        while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        ::close(feed);
        EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number);
        EXPECT_EQ(read_bytes(dir.path + "/old.tsv"), "earlier summary\n");
        EXPECT_EQ(read_bytes(dir.path + "/old.html"), "earlier page\n");
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"in.fa", "old.tsv", "old.html"}));
    }
}

// Standard output closed by its reader while the report is written: under
// the default disposition SIGPIPE ends the run, and the temporaries go with it.
TEST(side_files, a_closed_pipe_leaves_earlier_side_files_and_no_temporary)
{
    scratch_dir dir;
    std::string many;
    for (int i = 0; i < 4000; ++i)
        many += ">r" + std::to_string(i) + "\nTTGCACACACACACACACACACACACAGGATCGATAGATAGATAGATAGATATT\n";
    dir.write("in.fa", many); // far more report than one buffer of standard output
    dir.write("old.tsv", "earlier summary\n");
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]); // nobody reads
    std::vector<std::string> argv = {"tandril", "--stats=old.tsv", "in.fa"};
    std::vector<char*> child_argv;
    for (const std::string& a : argv)
        child_argv.push_back(const_cast<char*>(a.c_str()));
    child_argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        ::dup2(pipe_ends[1], 1);
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(126);
        ::execv(tandril.c_str(), child_argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    ASSERT_GT(pid, 0);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGPIPE);
    EXPECT_EQ(read_bytes(dir.path + "/old.tsv"), "earlier summary\n");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"in.fa", "old.tsv"}));
}
