// Odd inputs and failing output, for each program: every case ends with
// its message and status and never with a crash; what the report wrote
// before a fatal condition stays on standard output; a failed write to
// standard output is an error, not a success.
#include "scratch_dir.h"
#include "test_data.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct program {
    const char* name;
    const char* path;
};

// The programs under test: tandril, and tandril-classic where it is built.
std::vector<program> programs()
{
    std::vector<program> all{{"tandril", TANDRIL_BIN}};
#ifdef TANDRIL_CLASSIC_BIN
    all.push_back({"tandril-classic", TANDRIL_CLASSIC_BIN});
#endif
    return all;
}

// Runs a shell command line; PROGRAM in it stands for the program's path.
program_result run_shell(const program& p, std::string command, const std::string& directory)
{
    for (size_t at = command.find("PROGRAM"); at != std::string::npos; at = command.find("PROGRAM"))
        command.replace(at, 7, p.path);
    return run_program("/bin/sh", {"sh", "-c", command}, directory);
}

std::string random_bases(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bases(count, 'A');
    for (char& b : bases)
        b = "ACGT"[random() & 3];
    return bases;
}

std::string bad_char_message(const std::string& file, char c)
{
    return "bad char in sequence, file " + file + ": " + std::string(1, c) + "\n";
}

const std::string repeats = ">r1 two repeats\nAATGTGTGTGTGTGTGTGTCCGATAGATAGACAGATAGATAGATAGATCC\n"
                            ">r2\nGGCACACACACACACACACACATTTCCTCCTCCTCCTCCTCCTCCTTG\n";

struct odd_case {
    const char* name;
    std::string file;         // contents of in.fa
    std::string err;          // whole standard error
    int status;
    // tandril-classic warns once for each character cut off a description
    // line: its standard error where it differs, or the case is not run for
    // it (a 10-MB line gives ten million warnings).
    std::optional<std::string> classic_err = std::nullopt;
    bool tandril_only = false;
};

std::string truncation_warnings(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += "warning: description line truncated\n";
    return text;
}

// Long texts are shown by their start and their size.
std::string shown(const std::string& text)
{
    if (text.size() <= 400)
        return "\"" + text + "\"";
    return "\"" + text.substr(0, 400) + "\"... (" + std::to_string(text.size()) + " bytes)";
}

void expect_text(const std::string& actual, const std::string& expected, const char* what)
{
    EXPECT_TRUE(actual == expected) << what << " is " << shown(actual) << ", expected " << shown(expected);
}

std::vector<odd_case> odd_cases()
{
    std::mt19937 random(11);
    std::string garbage(4096, '\0');
    for (char& c : garbage)
        c = static_cast<char>(128 + (random() & 127)); // bytes no sequence may hold
    return {
        {"empty file", "", "", 0},
        {"only blank lines", "\n  \n\t\n\n", "", 0},
        {"NUL bytes, no line feed", std::string(5000, '\0'), "", 0, truncation_warnings(5000 - 1024)},
        {"NUL bytes after a description", ">a\n" + std::string(100, '\0'), bad_char_message("in.fa", '\0'), 1},
        {"NUL bytes before a line feed", std::string(100, '\0') + "\n>a\nAC\n",
         "format error in input file:  missing '>'\n", 1},
        {"10 MB line without line feed, no description", random_bases(10 << 20, 1), "", 0, std::nullopt, true},
        {"10 MB description line without line feed", ">" + random_bases(10 << 20, 2), "", 0, std::nullopt, true},
        {"only description lines",
         ">a\n>b\n>c",
         "? Null sequence encountered in file in.fa (ignored)\n  >a\n"
         "? Null sequence encountered in file in.fa (ignored)\n  >b\n",
         0},
        {"binary garbage after a description", ">g\n" + garbage, bad_char_message("in.fa", garbage[0]), 1},
        {"binary garbage with line feeds", garbage.substr(0, 100) + "\n" + garbage,
         "format error in input file:  missing '>'\n", 1},
    };
}

TEST(odd_inputs, each_gives_its_message_and_status)
{
    for (const program& p : programs()) {
        for (const odd_case& c : odd_cases()) {
            if (c.tandril_only && std::string(p.name) != "tandril")
                continue;
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            scratch_dir dir;
            dir.write("in.fa", c.file);
            program_result r = run_program(p.path, {p.name, "in.fa"}, dir.path);
            EXPECT_EQ(r.status, c.status);
            bool classic = std::string(p.name) != "tandril";
            expect_text(r.err, classic && c.classic_err ? *c.classic_err : c.err, "standard error");
            expect_text(r.out, "", "standard output");
        }
    }
}

// A record whose last line lacks its line feed reads like one that has it,
// also when that line is 10 MB long.
TEST(odd_inputs, last_line_without_line_feed_reads_as_with_it)
{
    const std::string cases[] = {
        ">a\nCACACACACACACACACACAGGT",
        // Mostly N, which the scan passes over quickly.
        ">long\n" + random_bases(1000, 3) + std::string(10 << 20, 'N') + "GATAGATAGATAGATAGATAGATA",
    };
    for (const program& p : programs()) {
        for (const std::string& text : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + text.substr(0, 10));
            scratch_dir dir;
            dir.write("cut.fa", text);
            dir.write("whole.fa", text + "\n");
            program_result cut = run_program(p.path, {p.name, "cut.fa"}, dir.path);
            program_result whole = run_program(p.path, {p.name, "whole.fa"}, dir.path);
            EXPECT_EQ(cut.status, whole.status);
            expect_text(cut.out, whole.out, "standard output");
            EXPECT_NE(cut.out, "");
        }
    }
}

TEST(odd_inputs, directory_fails_at_its_first_read)
{
    for (const program& p : programs()) {
        SCOPED_TRACE(p.name);
        scratch_dir dir;
        ::mkdir((dir.path + "/sub").c_str(), 0700);
        program_result r = run_program(p.path, {p.name, "sub"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error reading file! errno = 21\n");
        EXPECT_EQ(r.out, "");
    }
}

// A FIFO, and /dev/stdin fed by a pipe, read like the file itself.
TEST(odd_inputs, fifo_and_piped_stdin_read_like_the_file)
{
    for (const program& p : programs()) {
        SCOPED_TRACE(p.name);
        scratch_dir dir;
        dir.write("in.fa", repeats);
        ASSERT_EQ(::mkfifo((dir.path + "/fifo").c_str(), 0600), 0);
        program_result file = run_program(p.path, {p.name, "in.fa"}, dir.path);
        ASSERT_EQ(file.status, 0);
        ASSERT_NE(file.out, "");
        program_result fifo = run_shell(p, "cat in.fa > fifo & PROGRAM fifo; status=$?; wait; exit $status", dir.path);
        EXPECT_EQ(fifo.status, 0);
        EXPECT_EQ(fifo.out, file.out);
        EXPECT_EQ(fifo.err, "");
        program_result piped = run_shell(p, "cat in.fa | PROGRAM /dev/stdin", dir.path);
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.out, file.out);
        EXPECT_EQ(piped.err, "");
    }
}

// Without read permission the open fails.  Root reads every file, so as
// root the program runs under the unprivileged user nobody instead.
TEST(odd_inputs, file_without_read_permission_is_not_opened)
{
    for (const program& p : programs()) {
        SCOPED_TRACE(p.name);
        scratch_dir dir;
        ::chmod(dir.path.c_str(), 0755);
        std::string path = dir.write("secret.fa", repeats);
        ::chmod(path.c_str(), 0);
        std::vector<std::string> argv{p.name, "secret.fa"};
        std::string runner = p.path;
        if (::geteuid() == 0) {
            if (::access("/usr/bin/setpriv", X_OK) != 0)
                GTEST_SKIP() << "running as root without setpriv";
            runner = "/usr/bin/setpriv";
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", p.path, "secret.fa"};
        }
        program_result r = run_program(runner, argv, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "unable to open file secret.fa\n");
        EXPECT_EQ(r.out, "");
    }
}

// A bad character in the third record: the reports of the first two are
// all on standard output, also when they are larger than one output
// buffer, so that part of them was written before and part after.
TEST(odd_inputs, reports_before_a_fatal_condition_stay_written)
{
    std::string lambda = data_file_text("lambda_virus.fa.gz");
    ASSERT_FALSE(lambda.empty());
    const std::string first_two[] = {repeats, lambda + repeats};
    for (const program& p : programs()) {
        for (const std::string& records : first_two) {
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(records.size()) + " bytes");
            scratch_dir dir;
            dir.write("good.fa", records);
            dir.write("bad.fa", records + ">third\nCACACACACACACACACACA\nCACA.CACA\n>fourth\nGAGAGAGAGAGAGAGAGA\n");
            // tandril -s 1 reports much more than 64 KiB on lambda.
            std::vector<std::string> options;
            if (std::string(p.name) == "tandril")
                options = {"-s", "1"};
            auto argv_for = [&](const char* file) {
                std::vector<std::string> argv{p.name};
                argv.insert(argv.end(), options.begin(), options.end());
                argv.push_back(file);
                return argv;
            };
            program_result good = run_program(p.path, argv_for("good.fa"), dir.path);
            program_result bad = run_program(p.path, argv_for("bad.fa"), dir.path);
            ASSERT_EQ(good.status, 0);
            ASSERT_NE(good.out, "");
            EXPECT_EQ(bad.status, 1);
            EXPECT_EQ(bad.err, bad_char_message("bad.fa", '.'));
            expect_text(bad.out, good.out, "standard output");
        }
    }
}

// Standard output on a full disk: "error writing output: REASON", status
// 1, whether the write fails during the run or at the final flush.  A
// closed pipe is the same failure while SIGPIPE is ignored, and ends the
// process by the signal under the default disposition.
TEST(odd_inputs, failed_writes_end_with_status_1)
{
    std::string lambda = data_file_text("lambda_virus.fa.gz");
    ASSERT_FALSE(lambda.empty());
    for (const program& p : programs()) {
        SCOPED_TRACE(p.name);
        scratch_dir dir;
        dir.write("small.fa", repeats);
        // Many copies of a repeat: far more than 64 KiB of report.
        std::string many;
        for (int i = 0; i < 2000; ++i)
            many += ">r" + std::to_string(i) + "\nGGCACACACACACACACACACATTTCCTCCTCCTCCTCCTCCTCCTTG\n";
        dir.write("large.fa", many);
        std::vector<std::string> runs{"small.fa", "large.fa"};
        if (std::string(p.name) == "tandril")
            runs.insert(runs.end(), {"--help", "--version", "--format=gff3 large.fa", "--format=tsv -a small.fa"});
        for (const std::string& arguments : runs) {
            SCOPED_TRACE(arguments);
            program_result full = run_shell(p, "PROGRAM " + arguments + " > /dev/full", dir.path);
            EXPECT_EQ(full.status, 1);
            EXPECT_EQ(full.err, "error writing output: No space left on device\n");
        }
        program_result ignored = run_shell(
            p, "trap '' PIPE; (PROGRAM large.fa 2>err; echo $? > status) | head -c 1 > /dev/null; cat status err",
            dir.path);
        EXPECT_EQ(ignored.out, "1\nerror writing output: Broken pipe\n");
        program_result by_signal =
            run_shell(p, "(PROGRAM large.fa 2>err; echo $? > status) | head -c 1 > /dev/null; cat status err", dir.path);
        EXPECT_EQ(by_signal.out, "141\n");
    }
}

} // namespace
