// Memory exhausted anywhere in a run ends it with the message of the stage
// that ran out and status 1, after every report completed before: what
// reached standard output is a prefix of the whole run's output, and the
// side files of an earlier run are left as they were.  Both programs, on
// one thread and on several.
//
// Two ways to run out: builds of the programs whose allocator fails for
// good from its N-th call on (stepped over N; these run under the
// sanitizers too), and the real programs under ulimit -v at stepped limits
// (not under the address sanitizer, which needs far more address space).
#include "scratch_dir.h"
#include "shell_run.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The message of each stage.
const std::set<std::string> stage_messages = {
    "unable to malloc() memory for sequence.\n", "unable to malloc() memory for the scan.\n",
    "unable to malloc() memory for the report.\n", "unable to malloc() memory for the output.\n",
    "unable to malloc() memory for the threads.\n", "unable to malloc() memory for the stats file.\n",
    "unable to malloc() memory for the report page.\n",
};

bool is_stage_message(const std::string& err)
{
    return stage_messages.count(err) == 1 || (err.rfind("Unable to realloc to ", 0) == 0 &&
                                              err.find('\n') == err.size() - 1);
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Seeded bases with repeats planted every few hundred bases.
std::string record_bases(uint32_t seed, size_t count)
{
    static const char* const units[] = {"CA", "GATA", "TTC", "AAAGG", "CT"};
    std::string bases;
    uint32_t state = seed;
    while (bases.size() < count) {
        for (int i = 0; i < 300; ++i) {
            state = state * 1664525u + 1013904223u;
            bases.push_back("ACGT"[state >> 30]);
        }
        const char* unit = units[(state >> 8) % 5];
        for (int copies = 6 + static_cast<int>((state >> 4) % 10); copies > 0; --copies)
            bases += unit;
    }
    bases.resize(count);
    return bases;
}

std::string fasta_of(const std::vector<std::pair<std::string, std::string>>& records)
{
    std::string text;
    for (const auto& [name, bases] : records) {
        text += ">" + name + "\n";
        for (size_t i = 0; i < bases.size(); i += 70)
            text += bases.substr(i, 70) + "\n";
    }
    return text;
}

// Short records, one long enough to be cut into chunks under --threads,
// then short ones again.
std::string test_input()
{
    std::vector<std::pair<std::string, std::string>> records;
    for (uint32_t i = 0; i < 6; ++i)
        records.push_back({"short" + std::to_string(i), record_bases(i + 1, 400 + 250 * i)});
    records.push_back({"long", record_bases(99, 1300000)});
    for (uint32_t i = 6; i < 40; ++i)
        records.push_back({"short" + std::to_string(i), record_bases(i + 1, 300 + 17 * i)});
    return fasta_of(records);
}

struct memory_case {
    const char* what;
    const char* program;                 // path of the build with the failing allocator
    std::vector<std::string> options;
    bool side_files;                     // --stats and --report too
};

void run_stepped(const memory_case& c)
{
    scratch_dir dir;
    const std::string input = dir.write("in.fa", test_input());
    std::vector<std::string> argv = {"tandril"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    if (c.side_files) {
        argv.push_back("--stats=run.tsv");
        argv.push_back("--report=run.html");
    }
    argv.push_back("in.fa");

    ::unsetenv("TANDRIL_TEST_FAIL_FROM");
    const program_result whole = run_program(c.program, argv, dir.path);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.err, "");
    ASSERT_GT(whole.out.size(), 10000u);
    const std::string whole_stats = c.side_files ? read_file(dir.path + "/run.tsv") : "";
    const std::string whole_page = c.side_files ? read_file(dir.path + "/run.html") : "";

    std::set<std::string> seen;
    bool finished = false;
    for (long from = 1; !finished && from < 2000000; from = from < 40 ? from + 1 : from + from / 4) {
        SCOPED_TRACE(std::string(c.what) + ", allocations fail from call " + std::to_string(from));
        if (c.side_files) {
            dir.write("run.tsv", "earlier summary\n");
            dir.write("run.html", "earlier page\n");
        }
        ::setenv("TANDRIL_TEST_FAIL_FROM", std::to_string(from).c_str(), 1);
        const program_result r = run_program(c.program, argv, dir.path);
        ::unsetenv("TANDRIL_TEST_FAIL_FROM");
        if (r.status == 0) {
            finished = true;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == whole.out);
            if (c.side_files) {
                EXPECT_EQ(read_file(dir.path + "/run.tsv"), whole_stats);
                EXPECT_TRUE(read_file(dir.path + "/run.html") == whole_page);
            }
            continue;
        }
        ASSERT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(is_stage_message(r.err)) << r.err;
        seen.insert(starts_with(r.err, "Unable to realloc") ? std::string("Unable to realloc to N bytes.\n") : r.err);
        EXPECT_TRUE(starts_with(whole.out, r.out)) << r.out.size() << " bytes written";
        if (c.side_files) {
            EXPECT_EQ(read_file(dir.path + "/run.tsv"), "earlier summary\n");
            EXPECT_EQ(read_file(dir.path + "/run.html"), "earlier page\n");
        }
    }
    EXPECT_TRUE(finished);
    std::string stages;
    for (const std::string& m : seen)
        stages += m;
    // Memory runs out in more than one stage over the steps.
    EXPECT_GE(seen.size(), 2u) << stages;
    std::printf("%s: stages met\n%s", c.what, stages.c_str());
}

} // namespace

TEST(out_of_memory, tandril_on_one_thread)
{
    run_stepped({"tandril", TANDRIL_FAILING_BIN, {}, false});
}

TEST(out_of_memory, tandril_with_side_files)
{
    run_stepped({"tandril --format=gff3 --stats --report", TANDRIL_FAILING_BIN, {"--format=gff3"}, true});
}

TEST(out_of_memory, tandril_with_threads)
{
    run_stepped({"tandril --threads 4", TANDRIL_FAILING_BIN, {"--threads", "4"}, false});
}

TEST(out_of_memory, tandril_classic)
{
    run_stepped({"tandril-classic", CLASSIC_FAILING_BIN, {}, false});
}

// The real programs under a limit of their address space: a short record,
// then a satellite long enough that its report alone needs more than the
// lower limits allow.
TEST(out_of_memory, under_ulimit_v)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#else
    scratch_dir dir;
    std::string satellite;
    for (int i = 0; i < 300000; ++i)
        satellite += "ACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACAC\n";
    const std::string input = dir.write("in.fa", ">small\nCACACACACACACACACACAGGGATTAGATAGATAGATAGATAGATA\n>satellite\n" +
                                                     satellite + ">after\nGATAGATAGATAGATAGATAGATA\n");
    const struct {
        const char* what;
        std::string command;
    } programs[] = {
        {"tandril", shell_quote(TANDRIL_BIN) + " " + shell_quote(input)},
        {"tandril --threads 4", shell_quote(TANDRIL_BIN) + " --threads 4 " + shell_quote(input)},
        {"tandril-classic", shell_quote(TANDRIL_CLASSIC_BIN) + " " + shell_quote(input)},
    };
    for (const auto& p : programs) {
        const program_result whole = run_shell(p.command);
        ASSERT_EQ(whole.status, 0) << p.what << whole.err;
        bool failed_once = false;
        bool finished = false;
        for (long limit_mib = 16; limit_mib <= 2048 && !finished; limit_mib = limit_mib * 5 / 4) {
            SCOPED_TRACE(std::string(p.what) + " under ulimit -v " + std::to_string(limit_mib) + " MiB");
            const program_result r = run_shell("ulimit -v " + std::to_string(limit_mib * 1024) + " && exec " + p.command);
            if (r.status == 0) {
                finished = true;
                EXPECT_TRUE(r.out == whole.out);
                continue;
            }
            failed_once = true;
            ASSERT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(is_stage_message(r.err)) << r.err;
            EXPECT_TRUE(starts_with(whole.out, r.out)) << r.out.size() << " bytes written";
        }
        EXPECT_TRUE(failed_once) << p.what;
        EXPECT_TRUE(finished) << p.what;
    }
#endif
}
