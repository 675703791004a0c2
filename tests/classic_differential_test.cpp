// tandril-classic against the literal model of its search and report on
// random records: planted repeats of units of 1 to 6 bases with
// substitutions, insertions, deletions and N, X and other letters among
// random flanks.  One batch goes through the real binary, many more through
// the scan in this process; the report must equal the model's byte for byte.
#include "classic/classic_search.h"
#include "classic_reference.h"
#include "classic_run.h"
#include "common/output_stream.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t base_seed = 20261230;
constexpr int records_wanted = 110000; // by the scan in this process, besides one batch by the binary
constexpr int records_per_batch = 10000;
// A guard for slow (sanitizer) builds: no new batch starts after this.
constexpr double time_budget_seconds = 40.0;

struct record_maker {
    std::mt19937 random;

    explicit record_maker(uint32_t seed) : random(seed) {}

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }

    // Mostly A, C, G and T; now and then N, X or another letter.
    char letter()
    {
        int roll = below(100);
        if (roll < 4)
            return 'N';
        if (roll < 6)
            return 'X';
        if (roll < 9)
            return static_cast<char>('A' + below(26));
        return "ACGT"[below(4)];
    }

    std::string flank(int most)
    {
        std::string text;
        for (int n = below(most + 1); n > 0; --n)
            text += letter();
        return text;
    }

    // One disagreement with the unit: a substitution, an extra base, a
    // missing base or an N.
    void add_error(std::string& text, char base)
    {
        switch (below(4)) {
        case 0: text += letter(); break;
        case 1: text += base; text += letter(); break;
        case 2: break;
        default: text += 'N'; break;
        }
    }

    // A long perfect run, a burst of a few errors, and another perfect run:
    // the walk falls far below a high best point and may rise above it
    // again, with alternatives nested to the full depth on the way.
    std::string burst_repeat()
    {
        int unit_length = 2 + below(2);
        std::string unit;
        for (int i = 0; i < unit_length; ++i)
            unit += "ACGT"[below(4)];
        std::string text;
        int first = 16 + below(10);
        int errors = 1 + below(4);
        int second = 8 + below(24);
        int i = 0;
        for (; i < first; ++i)
            text += unit[static_cast<size_t>(i % unit_length)];
        for (int e = 0; e < errors; ++e, ++i) {
            add_error(text, unit[static_cast<size_t>(i % unit_length)]);
            for (int gap = below(4); gap > 0; --gap, ++i)
                text += unit[static_cast<size_t>((i + 1) % unit_length)];
        }
        for (int j = 0; j < second; ++j, ++i)
            text += unit[static_cast<size_t>(i % unit_length)];
        return text;
    }

    // A unit repeated to a length kept short enough for the model's
    // recursion, then mutated base by base.
    std::string planted_repeat()
    {
        if (chance(0.05))
            return burst_repeat();
        int unit_length = 1 + below(6);
        std::string unit;
        bool plain_unit = chance(0.85);
        for (int i = 0; i < unit_length; ++i)
            unit += plain_unit ? "ACGT"[below(4)] : letter();
        int length = chance(0.01) ? 40 + below(30) : 4 + below(40);
        double error_rate = chance(0.3) ? 0.0 : 0.15 * below(100) / 100.0;
        std::string text;
        for (int i = 0; i < length; ++i) {
            char base = unit[static_cast<size_t>(i % unit_length)];
            if (chance(error_rate))
                add_error(text, base);
            else
                text += base;
        }
        return text;
    }

    std::string bases()
    {
        if (chance(0.05))
            return flank(12);
        std::string text = flank(15);
        for (int n = 1 + below(3); n > 0; --n)
            text += planted_repeat() + flank(15);
        return text;
    }

    // The bases as a file holds them: random case, lines of random width,
    // now and then a blank or a tab.
    std::string file_text(const std::string& bases)
    {
        std::string text;
        int width = 1 + below(80);
        int column = 0;
        for (char base : bases) {
            text += chance(0.3) ? static_cast<char>(base - 'A' + 'a') : base;
            if (chance(0.01))
                text += chance(0.5) ? ' ' : '\t';
            if (++column == width) {
                text += '\n';
                column = 0;
            }
        }
        return text + "\n";
    }
};

// Splits a report into the text of each record, by the description lines
// (which begin with '>'; bases never do).
std::map<std::string, std::string> output_by_record(const std::string& out)
{
    std::map<std::string, std::string> texts;
    std::string current;
    size_t at = 0;
    while (at < out.size()) {
        size_t line_end = out.find('\n', at);
        size_t next = line_end == std::string::npos ? out.size() : line_end + 1;
        std::string line = out.substr(at, next - at);
        if (line[0] == '>')
            current = line.substr(0, line.size() - 1);
        texts[current] += line;
        at = next;
    }
    return texts;
}

// One batch of random records and what the model prints for them.
struct record_batch {
    uint32_t seed = 0;
    std::vector<std::string> descriptions;
    std::vector<std::string> bases;
    std::string file_text; // the records as a FASTA file
    std::string expected;  // the model's report of the whole file
    std::string expected_err; // the reader's messages for records without bases
    int with_repeats = 0;
};

record_batch make_batch(uint32_t seed)
{
    record_maker maker(seed);
    record_batch batch;
    batch.seed = seed;
    for (int i = 0; i < records_per_batch; ++i) {
        std::string description = ">r" + std::to_string(i) + (maker.chance(0.5) ? " random record" : "");
        std::string bases = maker.bases();
        batch.file_text += description + "\n" + maker.file_text(bases);
        std::string report = bases.empty() ? "" : classic_reference_report(description, bases);
        batch.with_repeats += report.empty() ? 0 : 1;
        if (bases.empty())
            batch.expected_err += "? Null sequence encountered in file in.fa (ignored)\n  " + description + "\n";
        batch.expected += report;
        batch.descriptions.push_back(description);
        batch.bases.push_back(bases);
    }
    return batch;
}

// Compares a batch's report with the model's, naming the first record
// whose text differs.
void expect_same_report(const record_batch& batch, const std::string& out)
{
    if (out == batch.expected)
        return;
    std::map<std::string, std::string> got = output_by_record(out);
    for (size_t i = 0; i < batch.bases.size(); ++i) {
        const std::string& bases = batch.bases[i];
        std::string want = bases.empty() ? "" : classic_reference_report(batch.descriptions[i], bases);
        std::string have = got.count(batch.descriptions[i]) ? got[batch.descriptions[i]] : "";
        ASSERT_EQ(have, want) << "seed " << batch.seed << ", record " << batch.descriptions[i] << ": " << bases;
    }
    FAIL() << "reports differ outside the records, seed " << batch.seed;
}

// Runs classic_scan on each record of the batch, its bases held in storage
// of exactly their length (so that the sanitizer build catches any read
// behind the last base), and returns what it printed.
std::string scan_in_process(const record_batch& batch)
{
    scratch_dir dir;
    const std::string capture = dir.write("report", "");
    std::fflush(stdout);
    int saved = ::dup(1);
    int into = ::open(capture.c_str(), O_WRONLY | O_TRUNC);
    if (saved < 0 || into < 0 || ::dup2(into, 1) < 0)
        ADD_FAILURE() << "cannot redirect standard output";
    ::close(into);
    for (size_t i = 0; i < batch.bases.size(); ++i) {
        const std::string& bases = batch.bases[i];
        if (bases.empty())
            continue;
        classic_record record{};
        std::memcpy(record.description, batch.descriptions[i].data(), batch.descriptions[i].size());
        std::vector<char> storage(bases.begin(), bases.end());
        record.bases = storage.data();
        record.length = static_cast<uint32_t>(storage.size());
        record.capacity = storage.size();
        classic_scan(record);
    }
    out_flush();
    ::dup2(saved, 1);
    ::close(saved);
    std::ifstream in(capture, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole program: reader, scan and report on a file of random records.
TEST(classic_differential, program_equals_model_on_random_records)
{
    record_batch batch = make_batch(base_seed);
    program_result r = classic_run_on(batch.file_text);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, batch.expected_err);
    expect_same_report(batch, r.out);
    EXPECT_GT(batch.with_repeats, records_per_batch / 10);
}

// The scan and report alone, on many more records.
TEST(classic_differential, scan_equals_model_on_random_records)
{
    auto began = std::chrono::steady_clock::now();
    int compared = 0;
    int with_repeats = 0;
    for (uint32_t seed = base_seed + 1; compared < records_wanted; ++seed) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (elapsed > time_budget_seconds)
            break;
        record_batch batch = make_batch(seed);
        std::string out = scan_in_process(batch);
        expect_same_report(batch, out);
        if (HasFatalFailure())
            return;
        compared += records_per_batch;
        with_repeats += batch.with_repeats;
    }
    std::printf("compared %d random records, %d of them with repeats\n", compared, with_repeats);
    EXPECT_GT(with_repeats, compared / 10);
}

} // namespace
