// tandril at the ends of every option's range, on a real genome, under
// whatever sanitizers the build carries: each run ends with status 0, and
// its report is the one that exact (64-bit) arithmetic gives.  Where an
// extreme value must act like a moderate one (a bound that the record
// cannot reach), the two reports are compared byte for byte; scores that
// grow with the match score are checked against two moderate runs.  The
// data are chosen so that each run stays short with the literal extension.
#include "scratch_dir.h"
#include "test_data.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class expect {
    same_as,         // the report equals the reference command line's
    lines_as,        // the report lines (not the bases) equal the reference's
    linear_in_match, // scores grow linearly with -m, fitted from two references
    no_repeat_lines, // every record gets only its description and no-repeat line
    finishes,        // status 0 and an empty standard error
};

struct extreme_case {
    std::string args;      // options, blank-separated
    const char* data;      // "lambda", "lambda2k" (first 2000 bytes), "lambda400"
    expect kind;
    std::string reference; // options of the moderate run(s); "|" separates two
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Report lines have the score after " score "; every other line is text.
bool is_report_line(const std::string& line)
{
    return line.find(" -- length ") != std::string::npos;
}

int64_t score_of(const std::string& line)
{
    size_t at = line.find(" score ") + 7;
    return std::stoll(line.substr(at));
}

std::string with_score(const std::string& line, int64_t score)
{
    size_t at = line.find(" score ") + 7;
    size_t stop = line.find(' ', at);
    return line.substr(0, at) + std::to_string(score) + (stop == std::string::npos ? "" : line.substr(stop));
}

std::string report_lines(const std::string& out)
{
    std::string kept;
    for (const std::string& line : split(out, '\n'))
        if (is_report_line(line) || line[0] == '>')
            kept += line + "\n";
    return kept;
}

class extreme_values : public testing::TestWithParam<extreme_case> {
protected:
    static void SetUpTestSuite()
    {
        dir = new scratch_dir;
        std::string lambda = data_file_text("lambda_virus.fa.gz");
        ASSERT_GT(lambda.size(), 40000u);
        dir->write("lambda", lambda);
        dir->write("lambda2k", lambda.substr(0, 2000) + "\n");
        dir->write("lambda400", lambda.substr(0, 400) + "\n");
    }
    static void TearDownTestSuite() { delete dir; }

    static program_result run(const std::string& args, const char* data)
    {
        std::vector<std::string> argv{"tandril"};
        for (const std::string& a : split(args, ' '))
            argv.push_back(a);
        argv.push_back(data);
        return run_program(TANDRIL_BIN, argv, dir->path);
    }

    static void check(const extreme_case& c)
    {
        SCOPED_TRACE("tandril " + c.args + " " + c.data);
        program_result r = run(c.args, c.data);
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err, "");
        if (c.kind == expect::finishes)
            return;
        if (c.kind == expect::no_repeat_lines) {
            for (const std::string& line : split(r.out, '\n'))
                EXPECT_TRUE(line[0] == '>' || line.rfind("zeronucleotide 0 : 0 -- length 0 score 0", 0) == 0) << line;
            EXPECT_NE(r.out, "");
            return;
        }
        std::vector<std::string> references = split(c.reference, '|');
        if (references.empty())
            references.emplace_back(); // the defaults
        program_result first = run(references.at(0), c.data);
        ASSERT_EQ(first.status, 0);
        if (c.kind == expect::same_as) {
            EXPECT_EQ(r.out, first.out);
            return;
        }
        if (c.kind == expect::lines_as) {
            EXPECT_EQ(report_lines(r.out), report_lines(first.out));
            return;
        }
        // Fit score = a * m + b from the two references, predict for the
        // extreme -m, and compare with everything else equal.
        program_result second = run(references.at(1), c.data);
        ASSERT_EQ(second.status, 0);
        int64_t m1 = 1000000, m2 = 2000000, m = INT32_MAX;
        std::vector<std::string> lines = split(r.out, '\n');
        std::vector<std::string> lines1 = split(first.out, '\n');
        std::vector<std::string> lines2 = split(second.out, '\n');
        ASSERT_EQ(lines.size(), lines1.size());
        ASSERT_EQ(lines.size(), lines2.size());
        int reports = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!is_report_line(lines[i])) {
                EXPECT_EQ(lines[i], lines1[i]);
                continue;
            }
            ++reports;
            int64_t s1 = score_of(lines1[i]), s2 = score_of(lines2[i]);
            ASSERT_EQ((s2 - s1) % (m2 - m1), 0) << lines1[i] << " / " << lines2[i];
            int64_t a = (s2 - s1) / (m2 - m1);
            int64_t b = s1 - a * m1;
            EXPECT_EQ(lines[i], with_score(lines1[i], a * m + b));
        }
        EXPECT_GT(reports, 0);
    }

    static scratch_dir* dir;
};

scratch_dir* extreme_values::dir = nullptr;

// Shown by the test runner in place of the bytes of a case.
void PrintTo(const extreme_case& c, std::ostream* out)
{
    *out << "tandril " << c.args << " " << c.data;
}

const extreme_case range_ends[] = {
        {"-m 2147483647", "lambda", expect::linear_in_match, "-m 1000000|-m 2000000"},
        {"-m 2147483647 -j -R 5", "lambda", expect::linear_in_match, "-m 1000000 -j -R 5|-m 2000000 -j -R 5"},
        {"-m 2147483647 -p", "lambda", expect::same_as, "-m 1000000 -p"},
        {"-A -m 2147483647 -s 5", "lambda", expect::linear_in_match, "-A -m 1000000 -s 5|-A -m 2000000 -s 5"},
        {"-n -2147483648", "lambda", expect::same_as, "-n -1000000"},
        {"-n -2147483648 -d 2147483647", "lambda", expect::same_as, "-n -1000000 -d 1000000"},
        {"-s 1", "lambda", expect::finishes, ""},
        {"-a -s 2147483647", "lambda", expect::no_repeat_lines, ""},
        {"-f -2147483648 -r 0", "lambda2k", expect::same_as, "-f -100000000 -r 0"},
        {"-f -2147483648 -r 1", "lambda400", expect::same_as, "-f -100000000 -r 1"},
        {"-d 1", "lambda", expect::finishes, ""},
        {"-d 2147483647", "lambda", expect::same_as, "-d 1000000"},
        {"-r 0", "lambda", expect::same_as, "-R 0"},
        {"-r 2147483647", "lambda", expect::same_as, "-r 100000"},
        {"-R 2147483647", "lambda", expect::same_as, "-R 100000"},
        {"-e 100", "lambda", expect::finishes, ""},
        {"-e -2147483648", "lambda", expect::same_as, "-e -1"},
        {"-e 0 -s 1", "lambda", expect::finishes, ""},
        {"-F 1000", "lambda", expect::lines_as, ""},
        {"-F 1000 -s 1", "lambda", expect::lines_as, "-s 1"},
        {"-l 1", "lambda", expect::lines_as, ""},
        {"-l 2147483647 -s 1", "lambda", expect::same_as, "-l -1 -s 1"},
        {"-l 0 -s 1", "lambda", expect::lines_as, "-s 1"},
        {"-a -L 2147483647", "lambda", expect::no_repeat_lines, ""},
        {"-L 1 -s 1", "lambda", expect::same_as, "-s 1"},
        {"-u 1 -v 1 -s 1", "lambda", expect::finishes, ""},
        {"-u 5 -v 5 -s 1", "lambda", expect::finishes, ""},
        {"-a -x -z -j -p -m 2147483647 -n -2147483648 -s 2147483647 -f -2147483648 -d 2147483647 -r 0 "
         "-e -2147483648 -F 1000 -L 2147483647 -l 2147483647 -u 5 -v 1",
         "lambda2k", expect::no_repeat_lines, ""},
        {"-p -j -m 2147483647 -n -1 -f -1 -s 1 -d 1 -r 1 -F 1000 -u 5 -v 1", "lambda", expect::same_as,
         "-p -j -m 1000000 -n -1 -f -1 -s 1 -d 1 -r 1 -F 1000 -u 5 -v 1"},
        // The formats of one repeat a line, where -l and -F do not apply.
        {"--format=bed -n -2147483648 -d 2147483647", "lambda", expect::same_as, "--format=bed -n -1000000 -d 1000000"},
        {"--format=gff3 -e -2147483648 -l 2147483647 -F 1000 -s 1", "lambda", expect::same_as, "--format=gff3 -s 1"},
        {"--format=tsv -a -r 2147483647 -L 2147483647", "lambda", expect::same_as, "--format=tsv -a -r 100000 -L 100000"},
};

TEST_P(extreme_values, gives_the_exact_report)
{
    check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(range_ends, extreme_values, testing::ValuesIn(range_ends));

// A fail score far below zero lets every branch run on, so that the work of
// a plain recursive extension grows as a power of the record's length with
// the depth as exponent (minutes for 400 bases); the extension reuses the
// results of equal branches and finishes these at once.
const extreme_case deep_cases[] = {
    {"-f -2147483648", "lambda400", expect::finishes, ""},
    {"-f -2147483648 -r 100", "lambda400", expect::finishes, ""},
    // Every candidate needs score bounds as far as the record goes: kept
    // per unit from one candidate to the next, these take a fraction of a
    // second (rebuilt for every candidate, they took six to nine times as long).
    {"-f -2147483648", "lambda2k", expect::finishes, ""},
    {"-f -1000000 -v 1", "lambda2k", expect::finishes, ""},
    {"-f -100000 -d 3", "lambda2k", expect::finishes, ""},
    {"-f -2147483648 -n -3 -r 3 -s 20", "lambda2k", expect::finishes, ""},
};

INSTANTIATE_TEST_SUITE_P(deep, extreme_values, testing::ValuesIn(deep_cases));

// A huge depth with a huge match score: every walk gains at each match and
// never falls to the fail score, and a base that matches no unit base starts
// a chain of deletions at one position, each nested in the one before, about
// 2^31 / 6 deep.  The extension keeps its nesting on the heap, capped at
// 2^18 levels, so the stack is safe, but the work is still far beyond any
// run time on real data, even 30 bases of it.  Kept as a record of the limit;
// ctest leaves DISABLED_ cases out.
const extreme_case unbounded_cases[] = {
    {"-r 2147483647 -m 2147483647", "lambda400", expect::finishes, ""},
    {"-R 2147483647 -j -m 2147483647", "lambda400", expect::finishes, ""},
};

INSTANTIATE_TEST_SUITE_P(DISABLED_unbounded, extreme_values, testing::ValuesIn(unbounded_cases));

} // namespace
