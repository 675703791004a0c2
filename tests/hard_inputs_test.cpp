// Inputs on which the search once took minutes or hours: satellite arrays
// with and without a degrade bound, mild mismatch and extreme fail scores
// on real sequence, runs of N and of one base, and the option sets far
// from the defaults.  Each must finish (ctest's timeout guards the hang)
// and give the same report whichever way the engine is tuned: with its
// defaults, and with the plain procedure for small candidates switched
// off, bounds from the first step, tiny bounds windows and a track index
// of tiny blocks, so that the long ways take other paths.  Where the
// literal procedure can afford the input, its report is the judge.
#include "command_line.h"
#include "owned_record.h"
#include "random_cases.h"
#include "record_scan.h"
#include "reference_search.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

settings parsed(const std::string& options)
{
    std::vector<std::string> args;
    size_t at = 0;
    while (at < options.size()) {
        size_t next = options.find(' ', at);
        if (next == std::string::npos)
            next = options.size();
        if (next > at)
            args.push_back(options.substr(at, next - at));
        at = next + 1;
    }
    command_line line = parse_options(args);
    EXPECT_TRUE(line.ok) << options;
    return line.values;
}

std::string random_bases(std::mt19937_64& rng, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += "ACGT"[rng() % 4];
    return out;
}

// A unit repeated with 3 % substitutions and 1 % insertions and deletions.
std::string satellite(std::mt19937_64& rng, const std::string& unit, size_t n)
{
    std::string out;
    size_t phase = 0;
    while (out.size() < n) {
        const unsigned roll = rng() % 1000;
        if (roll < 30) {
            const size_t other = (std::string("ACGT").find(unit[phase]) + 1 + rng() % 3) % 4;
            out += "ACGT"[other];
        } else if (roll < 35) {
            out += "ACGT"[rng() % 4];
            continue;
        } else if (roll >= 40) {
            out += unit[phase];
        }
        phase = (phase + 1) % unit.size();
    }
    return out;
}

std::string lambda_bases(size_t n)
{
    const std::string text = data_file_text("lambda_virus.fa.gz");
    std::string bases;
    for (size_t line = text.find('\n') + 1; line < text.size() && bases.size() < n;) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        bases += text.substr(line, end - line);
        line = end + 1;
    }
    return bases.substr(0, n);
}

std::string report(const owned_record& r, const settings& v, search_workspace& ws)
{
    run_output out;
    scan_sequence(r.record, v, out, ws);
    return out.text;
}

// The other way through the engine.
search_workspace retuned()
{
    search_workspace ws;
    ws.small_budget = 0;
    ws.work_before_bounds = 0;
    ws.work_worth_storing = 1;
    ws.first_window = 7;
    ws.tracks.block_shift = 1;
    ws.tracks.group_shift = 2;
    ws.bounds.checkpoint_shift = 2;
    ws.bounds.block_count = 4;
    ws.bounds.kept_bytes_limit = 4096;
    ws.points_limit = 8;
    ws.work_before_midway = 0;
    return ws;
}

struct hard_case {
    const char* name;
    std::string options;
    std::string bases;
    bool literal; // the literal procedure can afford it
    bool usual_only = false; // the other way takes a minute: only the usual way is run
};

std::vector<hard_case> hard_cases()
{
    std::mt19937_64 rng(16);
    std::vector<hard_case> cases;
    const std::string sat = random_bases(rng, 500) + satellite(rng, "CATTC", 200000) + random_bases(rng, 500);
    cases.push_back({"satellite, defaults", "", sat, false});
    cases.push_back({"satellite, no degrade bound (the classic settings)", "-d 2147483647", sat, false});
    cases.push_back({"satellite of CA, -m 2 -n -3 -s 20 -r 8", "-m 2 -n -3 -s 20 -r 8",
                     random_bases(rng, 3000) + satellite(rng, "CA", 20000) + random_bases(rng, 3000), false});
    // Behind the satellite its walks stay thousands of points above the
    // fail score, further than a bounds window reaches (2^19 bases), so
    // only the degrade bounds of the walks and of those nested in them
    // tell where they end.
    cases.push_back({"satellite of CA behind which more than 2^19 random bases follow, -m 2 -n -3 -s 20 -r 8",
                     "-m 2 -n -3 -s 20 -r 8", satellite(rng, "CA", 20000) + random_bases(rng, 600000), false});
    // Random bases become one long repeat, whose walks span them all.
    cases.push_back({"random bases, -m 3 -n -2 -f -8 -s 30", "-m 3 -n -2 -f -8 -s 30", random_bases(rng, 100000),
                     false});
    cases.push_back({"lambda, -n -1", "-n -1", lambda_bases(20000), false});
    cases.push_back({"lambda, -n -2 -r 8", "-n -2 -r 8", lambda_bases(20000), false});
    // Behind the long repeat of its first 21 kb the walk stays alive for
    // thousands of bases below its best.
    cases.push_back({"lambda, -n -1, the walk behind a long repeat", "-n -1", lambda_bases(26000), false});
    // Its first 42 kb: the walks at the last depth that branches made rests
    // by the million that were never taken again, and the full table,
    // pruned of those that were, had them made again (over 100 s).
    cases.push_back({"lambda, -n -1, its first 42 kb", "-n -1", lambda_bases(42000), false, true});
    cases.push_back({"lambda, -n -1 -f -16 -r 11 -s 17", "-n -1 -f -16 -r 11 -s 17", lambda_bases(80), false});
    cases.push_back({"lambda, -m 1 -n -1 -d 30 -r 11 -s 50", "-m 1 -n -1 -d 30 -r 11 -s 50", lambda_bases(800),
                     false});
    cases.push_back({"lambda, -m 4 -R 12 -s 80 -v 4 -u 4", "-m 4 -R 12 -s 80 -v 4 -u 4", lambda_bases(3000), false});
    cases.push_back({"lambda, -f -2147483648", "-f -2147483648", lambda_bases(600), false});
    // Fail scores far below zero: every walk lives until the degrade bound
    // ends it, so every candidate needs bounds as far as the bases go.
    cases.push_back({"lambda, -f -2147483648, 3 kb", "-f -2147483648", lambda_bases(3000), false});
    cases.push_back({"lambda, -f -1000000 -v 1", "-f -1000000 -v 1", lambda_bases(1500), false});
    cases.push_back({"lambda, -f -100000 -d 3", "-f -100000 -d 3", lambda_bases(3000), false});
    cases.push_back({"lambda, -f -2147483648 -n -3 -r 3 -s 20", "-f -2147483648 -n -3 -r 3 -s 20",
                     lambda_bases(1500), false});
    cases.push_back({"satellite, -f -2147483648 -d 4", "-f -2147483648 -d 4",
                     random_bases(rng, 400) + satellite(rng, "GATA", 3000) + random_bases(rng, 400), false});
    // Arrays of one unit in its five rotations and of other units between
    // them: the bounds kept for a unit serve its rotations, and the small
    // limits of the retuned workspace drop and rebuild them.
    std::string rotations = random_bases(rng, 100);
    for (const char* unit : {"CATTC", "ATTCC", "GA", "TTCCA", "TCCAT", "AG", "CCATT", "CATTC"})
        rotations += satellite(rng, unit, 60) + random_bases(rng, 80);
    cases.push_back({"rotated units, -f -300 -d 2", "-f -300 -d 2", rotations, true});
    cases.push_back({"rotated units, -f -2147483648 -d 3 -r 3", "-f -2147483648 -d 3 -r 3", rotations, true});
    std::string runs = random_bases(rng, 300) + std::string(5000, 'N') + "CACACACACACACA" + std::string(5000, 'A') +
                       "GATAGATAGATAGATA" + std::string(3, 'N') + random_bases(rng, 300) + std::string(4000, 'T');
    cases.push_back({"runs of N and of one base", "", runs, true});
    cases.push_back({"runs of N and of one base, -v 1 -r 1", "-v 1 -r 1", runs, true});
    cases.push_back({"runs of N and of one base, -v 1", "-v 1", runs, false});
    const std::string mixed = lambda_bases(6000) + satellite(rng, "GATA", 800) + lambda_bases(3000);
    cases.push_back({"-A", "-A", mixed, true});
    cases.push_back({"-R 5 -j", "-R 5 -j", mixed, false});
    cases.push_back({"-R 5 -j, a shorter cut", "-R 5 -j", lambda_bases(1500) + satellite(rng, "GATA", 120), true});
    cases.push_back({"-r 20", "-r 20", mixed, false});
    return cases;
}

TEST(hard_inputs, finish_with_the_same_report_whichever_way_the_engine_goes)
{
    ASSERT_FALSE(lambda_bases(100).empty()) << "the lambda genome is missing from the test data";
    for (const hard_case& c : hard_cases()) {
        SCOPED_TRACE(c.name);

        const settings v = parsed(c.options);
        owned_record r(">hard", c.bases);
        search_workspace usual;
        const std::string expected = report(r, v, usual);
        if (!c.usual_only) {
            search_workspace other = retuned();
            EXPECT_EQ(expected, report(r, v, other));
        }
        if (c.literal) {
            reference_budget budget;
            budget.limit = 50000000;
            const std::string literal = reference_scan_report(r.record, v, budget);
            ASSERT_FALSE(budget.exhausted);
            EXPECT_EQ(literal, expected);
        }

    }
}

// The satellites come out as one repeat each, whatever the degrade bound.
TEST(hard_inputs, a_satellite_is_one_repeat)
{
    std::mt19937_64 rng(61);
    const std::string sat = satellite(rng, "CATTC", 100000);
    owned_record r(">sat", random_bases(rng, 200) + sat + random_bases(rng, 200));
    for (const char* options : {"", "-d 2147483647"}) {
        SCOPED_TRACE(options);
        search_workspace ws;
        run_output out;
        scan_sequence(r.record, parsed(options), out, ws);
        size_t longest = 0;
        for (size_t at = out.text.find(" -- length "); at != std::string::npos;
             at = out.text.find(" -- length ", at + 1))
            longest = std::max<size_t>(longest, std::stoul(out.text.substr(at + 11)));
        EXPECT_GT(longest, sat.size() * 95 / 100);
    }
}

} // namespace
