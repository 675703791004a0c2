// The long options: each form that is accepted sets what it says; every
// other "--word" is a wrong command line with the usage text alone; --help (with every default and range as the
// program tests them) and --version print on standard output with status 0.
#include "command_line.h"
#include "parsed_words.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;
const std::string example = std::string(FIXTURE_DIR) + "/formats_example.fa";

} // namespace

TEST(long_options, accepted_forms_set_their_values)
{
    struct form_case {
        std::vector<std::string> words;
        int format;
        const char* stats;
        int progress;
    };
    const std::vector<form_case> cases = {
        {{"f.fa"}, format_native, nullptr, 0},
        {{"--format=native", "f.fa"}, format_native, nullptr, 0},
        {{"--format=bed", "f.fa"}, format_bed, nullptr, 0},
        {{"--format", "gff3", "f.fa"}, format_gff3, nullptr, 0},
        {{"--format=tsv", "--format=bed", "f.fa"}, format_bed, nullptr, 0},
        {{"-a", "--format=tsv", "f.fa"}, format_tsv, nullptr, 0},       // after a group of flags
        {{"-ax", "--progress", "-m", "3", "f.fa"}, format_native, nullptr, 1},
        {{"--stats=s.tsv", "-m3", "f.fa"}, format_native, "s.tsv", 0},
        {{"--stats", "s.tsv", "--", "f.fa"}, format_native, "s.tsv", 0},
    };
    for (const form_case& c : cases) {
        command_line parsed = parse_words(c.words);
        std::string shown = c.words[0] + " ...";
        ASSERT_EQ(parsed.ok, 1) << shown;
        EXPECT_STREQ(parsed.file_name, "f.fa") << shown;
        EXPECT_EQ(parsed.run.format, c.format) << shown;
        EXPECT_EQ(run_counts_repeats(parsed.run), c.stats != nullptr) << shown;
        if (c.stats != nullptr) {
            EXPECT_STREQ(parsed.run.stats_file, c.stats) << shown;
        }
        EXPECT_EQ(parsed.run.progress, c.progress) << shown;
    }
    // The letters around a long option keep their meaning.
    command_line mixed = parse_words({"-ax", "--format=bed", "-m", "3", "f.fa"});
    EXPECT_EQ(mixed.values.report.show_all, 1);
    EXPECT_EQ(mixed.values.report.find_unit, 0);
    EXPECT_EQ(mixed.values.search.match_score, 3);
}

TEST(long_options, wrong_long_options_are_a_wrong_command_line)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", "f.fa"},
        {"--format=xml", "f.fa"},
        {"--format=", "f.fa"},
        {"--format=BED", "f.fa"},
        {"--formats=bed", "f.fa"},
        {"--form=bed", "f.fa"},       // no abbreviations
        {"--stats=", "f.fa"},
        {"--help=yes", "f.fa"},
        {"--progress=1", "f.fa"},
        {"---", "f.fa"},
        {"f.fa", "--format=bed"},     // after the file name: two operands
        {"-m", "--format=bed", "f.fa"}, // the argument of -m, which reads as 0
        {"--format", "f.fa"},         // the file name taken as the value
    };
    for (const auto& words : cases) {
        command_line parsed = parse_words(words);
        EXPECT_EQ(parsed.ok, 0) << words[0] << " " << words.back();
        EXPECT_EQ(parsed.run.help, 0);
    }
}

TEST(long_options, unknown_name_prints_the_usage_text_alone)
{
    // An unknown or misspelt long option is a fault of the command line like
    // any other: the usage text, exactly as for a single-letter fault, and
    // nothing before it.
    program_result plain_fault = run_shell(shell_quote(tandril) + " -q " + shell_quote(example));
    ASSERT_EQ(plain_fault.status, 2);
    const std::string usage = plain_fault.err;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 25) << "a single-letter fault: the usage text alone";
    for (const char* words : {"--thread 8", "--threadz=2", "--form=bed", "--Help", "--min-copy=3", "--merge-adjacnet",
                              "--acgt", "--bogus", "---", "--bogus --thread", "-q --thread", "--format=xml", "--stats=",
                              "--motif=ref", "--min-copies=-1", "-m"}) {
        program_result r = run_shell(shell_quote(tandril) + " " + words + " " + shell_quote(example));
        EXPECT_EQ(r.status, 2) << words;
        EXPECT_EQ(r.out, "") << words;
        EXPECT_EQ(r.err, usage) << words;
    }
}

TEST(long_options, help_and_version_print_on_standard_output)
{
    program_result help = run_shell(shell_quote(tandril) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: " + tandril + " [options] fasta_file\n", 0), 0u) << help.out;
    for (const char* option : {"--help", "--version", "--format=FMT", "--stats=FILE", "--progress", "--motif=WHICH",
                               "--min-copies=N", "--min-span=BP", "--acgt-only", "--merge-adjacent[=GAP]",
                               "--input=FILE", "--threads=N", "--report=FILE"})
        EXPECT_NE(help.out.find(std::string("\n") + option), std::string::npos) << option;
    for (const char* format : {"bed", "gff3", "tsv", "trgt", "hipstr", "gangstr", "longtr", "expansionhunter"})
        EXPECT_NE(help.out.find(format), std::string::npos) << format;
    // --help wins over whatever else stands on the command line.
    EXPECT_EQ(run_shell(shell_quote(tandril) + " -q --help").out, help.out);

    program_result version = run_shell(shell_quote(tandril) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // The version is project()'s in CMakeLists.txt, and nowhere else.
    EXPECT_EQ(version.out.rfind("tandril " TANDRIL_PROJECT_VERSION " (gzip input: ", 0), 0u) << version.out;
}

// Each option line of --help ends with "(DEFAULT; RANGE)" or "(DEFAULT)",
// and the program accepts exactly that range: the values at each end are
// accepted, those one beyond are refused, and the default is what a
// command line without the option holds.
TEST(long_options, help_states_the_defaults_and_ranges_that_are_tested)
{
    program_result help = run_shell(shell_quote(tandril) + " --help");
    struct range_case {
        const char* help_says;         // as printed in the help text
        std::vector<std::string> good; // option words accepted
        std::vector<std::string> bad;  // option words refused
    };
    const std::vector<range_case> cases = {
        {"(2; 1 to 5, at most -u)", {"-v 1", "-v 5 -u 5", "-v 3 -u 3"}, {"-v 0", "-v 6", "-v 3 -u 2"}},
        {"(5; 1 to 5)", {"-u 1 -v 1", "-u 5"}, {"-u 0", "-u 6"}},
        {"(1; 1 and above)", {"-m 1", "-m 2147483647", "-m 99999999999"}, {"-m 0"}},
        {"(-6; -1 and below)", {"-n -1", "-n -2147483648"}, {"-n 0"}},
        {"(8; 1 and above)", {"-s 1", "-s 4"}, {"-s 0"}},
        {"(-1; -1 and below)", {"-f -1", "-f -99999999999"}, {"-f 0"}},
        {"(5; 0 and above)", {"-r 0", "-r 200"}, {"-r -1"}},
        {"(off; 0 and above)", {"-R 0", "-R 300"}, {"-R -1"}},
        {"(1000; 1 and above)", {"-d 1"}, {"-d 0"}},
        {"(-1; 100 and below)", {"-e 100", "-e -5", "-e -2147483648"}, {"-e 101"}},
        {"(0; 0 and above)", {"-L 0", "--min-span=0", "--min-span=99999999999"}, {"-L -1", "--min-span=-1"}},
        {"(0; 0 to 1000)", {"-F 0", "-F 1000"}, {"-F -1", "-F 1001"}},
        {"(60; -1 and above)", {"-l -1", "-l 0"}, {"-l -2"}},
        {"(0: no test; 0 to 1000000, up to 3 decimals)",
         {"--min-copies=0", "--min-copies=1000000", "--min-copies=2.5", "--min-copies=0.125"},
         {"--min-copies=1000000.001", "--min-copies=1.0625", "--min-copies=-1", "--min-copies=1.", "--min-copies=x"}},
        {"(off; GAP 1 when not given; 0 and", {"--merge-adjacent", "--merge-adjacent=0", "--merge-adjacent=5"},
         {"--merge-adjacent=-1", "--merge-adjacent=", "--merge-adjacent=x"}},
        {"(1; 1 and above, more than 256 count as 256)", {"--threads=1", "--threads=100000"}, {"--threads=0"}},
    };
    auto words_of = [](const std::string& text) {
        std::vector<std::string> words;
        size_t at = 0;
        while (at < text.size()) {
            size_t space = text.find(' ', at);
            words.push_back(text.substr(at, space - at));
            at = space == std::string::npos ? text.size() : space + 1;
        }
        words.push_back("f.fa");
        return words;
    };
    for (const range_case& c : cases) {
        EXPECT_NE(help.out.find(c.help_says), std::string::npos) << c.help_says;
        for (const std::string& good : c.good)
            EXPECT_EQ(parse_words(words_of(good)).ok, 1) << good;
        for (const std::string& bad : c.bad)
            EXPECT_EQ(parse_words(words_of(bad)).ok, 0) << bad;
    }
    // The defaults the help names.
    command_line plain = parse_words({"f.fa"});
    EXPECT_EQ(plain.values.search.min_unit, 2);
    EXPECT_EQ(plain.values.search.max_unit, 5);
    EXPECT_EQ(plain.values.search.match_score, 1);
    EXPECT_EQ(plain.values.search.mismatch_score, -6);
    EXPECT_EQ(plain.values.search.min_score, 8);
    EXPECT_EQ(plain.values.search.fail_score, -1);
    EXPECT_EQ(plain.values.search.max_recursion, 5);
    EXPECT_EQ(plain.values.search.max_degrade, 1000);
    EXPECT_EQ(plain.values.search.errors_per_100, -1);
    EXPECT_EQ(plain.values.search.min_length, 0);
    EXPECT_EQ(plain.values.report.flank_length, 0);
    EXPECT_EQ(plain.values.report.line_width, 60);
    EXPECT_EQ(plain.values.report.min_copies_milli, 0);
    EXPECT_EQ(plain.values.report.min_span, 0);
    EXPECT_EQ(plain.values.report.merge_gap, -1);
    EXPECT_EQ(plain.values.report.motif_name, motif_canonical);
    EXPECT_EQ(plain.run.threads, 1);
    EXPECT_EQ(parse_words({"--merge-adjacent", "f.fa"}).values.report.merge_gap, 1);
    EXPECT_EQ(parse_words({"--min-copies=2.5", "f.fa"}).values.report.min_copies_milli, 2500);
    EXPECT_EQ(parse_words({"--min-copies=0.125", "f.fa"}).values.report.min_copies_milli, 125);
}

TEST(long_options, input_names_the_file_by_option)
{
    struct input_case {
        std::vector<std::string> words;
        int ok;
        const char* file; // when ok
    };
    const std::vector<input_case> cases = {
        {{"--input=g.fa"}, 1, "g.fa"},
        {{"--input", "g.fa", "-m", "2"}, 1, "g.fa"},
        {{"--input=-"}, 1, "/dev/stdin"},
        {{"--input=a.fa", "--input=b.fa"}, 1, "b.fa"},
        {{"--input=g.fa", "other.fa"}, 0, nullptr}, // the input named twice
        {{"--input="}, 0, nullptr},
        {{"--input"}, 0, nullptr},
    };
    for (const input_case& c : cases) {
        command_line parsed = parse_words(c.words);
        EXPECT_EQ(parsed.ok, c.ok) << c.words[0];
        if (c.ok) {
            EXPECT_STREQ(parsed.file_name, c.file) << c.words[0];
        }
    }
    // Standard input, named either way, reads as the file does.
    program_result plain = run_shell(shell_quote(tandril) + " " + shell_quote(example));
    for (const char* way : {" --input=- < ", " /dev/stdin < ", " --input - < "}) {
        program_result r = run_shell(shell_quote(tandril) + way + shell_quote(example));
        EXPECT_EQ(r.status, 0) << way << r.err;
        EXPECT_EQ(r.out, plain.out) << way;
    }
    program_result pipe = run_shell("gzip -c " + shell_quote(example) + " | " + shell_quote(tandril) + " --input=-");
    EXPECT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(pipe.out, plain.out) << "a gzip stream through a pipe";
}

TEST(long_options, native_report_is_unchanged_by_the_new_options)
{
    program_result plain = run_shell(shell_quote(tandril) + " -a " + shell_quote(example));
    ASSERT_EQ(plain.status, 0);
    for (const char* extra : {"--format=native", "--progress", "--stats=/dev/null"}) {
        program_result r = run_shell(shell_quote(tandril) + " -a " + extra + " " + shell_quote(example));
        EXPECT_EQ(r.status, 0) << extra;
        EXPECT_EQ(r.out, plain.out) << extra;
        EXPECT_EQ(r.err, "") << extra; // no progress: standard error is no terminal here
    }
}

TEST(long_options, progress_shows_on_a_terminal_only)
{
    ASSERT_TRUE(have_tool("script")) << "script not found on PATH: install Debian's bsdutils";
    std::string log = scratch_path("terminal.log");
    // script gives the command a terminal for its three streams; standard
    // output goes to a file so that only standard error reaches the terminal.
    std::string inner = shell_quote(tandril) + " --progress " + shell_quote(example) + " > " +
                        shell_quote(scratch_path("report.txt"));
    program_result r = run_shell("script -qec " + shell_quote(inner) + " " + shell_quote(log));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string screen = read_file(log);
    EXPECT_NE(screen.find("58 bases, 2 records done"), std::string::npos) << screen;
    program_result plain = run_shell(shell_quote(tandril) + " " + shell_quote(example));
    EXPECT_EQ(read_file(scratch_path("report.txt")), plain.out);
}
