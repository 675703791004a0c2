// The long options: each form that is accepted sets what it says; every
// other "--word" is still a wrong command line with the usage text alone;
// --help and --version print on standard output with status 0.
#include "command_line.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;
const std::string example = std::string(FIXTURE_DIR) + "/formats_example.fa";

// The parsed result points into the argument texts: they live as long as
// the test process.
command_line parse(const std::vector<std::string>& words)
{
    static std::vector<std::unique_ptr<std::string>> texts;
    std::vector<char*> argv;
    texts.push_back(std::make_unique<std::string>("tandril"));
    argv.push_back(texts.back()->data());
    for (const std::string& w : words) {
        texts.push_back(std::make_unique<std::string>(w));
        argv.push_back(texts.back()->data());
    }
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

} // namespace

TEST(LongOptions, AcceptedFormsSetTheirValues)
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
        command_line parsed = parse(c.words);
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
    command_line mixed = parse({"-ax", "--format=bed", "-m", "3", "f.fa"});
    EXPECT_EQ(mixed.values.report.show_all, 1);
    EXPECT_EQ(mixed.values.report.find_unit, 0);
    EXPECT_EQ(mixed.values.search.match_score, 3);
}

TEST(LongOptions, WrongLongOptionsAreAWrongCommandLine)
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
        command_line parsed = parse(words);
        EXPECT_EQ(parsed.ok, 0) << words[0] << " " << words.back();
        EXPECT_EQ(parsed.run.help, 0);
    }
}

TEST(LongOptions, UnknownWordPrintsTheUsageTextOnlyWithStatusTwo)
{
    shell_result plain_fault = run_shell(shell_quote(tandril) + " -q " + shell_quote(example));
    ASSERT_EQ(plain_fault.status, 2);
    for (const char* word : {"--bogus", "--format=xml", "--stats=", "--threadz=2"}) {
        shell_result r = run_shell(shell_quote(tandril) + " " + word + " " + shell_quote(example));
        EXPECT_EQ(r.status, 2) << word;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(r.err, plain_fault.err) << word; // the 25 lines, nothing added
    }
    std::string usage = plain_fault.err;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 25);
}

TEST(LongOptions, HelpAndVersionPrintOnStandardOutput)
{
    shell_result usage = run_shell(shell_quote(tandril));
    shell_result help = run_shell(shell_quote(tandril) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind(usage.err, 0), 0u) << "the usage text comes first";
    for (const char* option : {"--help", "--version", "--format=FMT", "--stats=FILE", "--progress"})
        EXPECT_NE(help.out.find(std::string("\n") + option), std::string::npos) << option;
    // --help wins over whatever else stands on the command line.
    EXPECT_EQ(run_shell(shell_quote(tandril) + " -q --help").out, help.out);

    shell_result version = run_shell(shell_quote(tandril) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // The version is project()'s in CMakeLists.txt, and nowhere else.
    EXPECT_EQ(version.out.rfind("tandril " TANDRIL_PROJECT_VERSION " (gzip input: ", 0), 0u) << version.out;
}

TEST(LongOptions, NativeReportIsUnchangedByTheNewOptions)
{
    shell_result plain = run_shell(shell_quote(tandril) + " -a " + shell_quote(example));
    ASSERT_EQ(plain.status, 0);
    for (const char* extra : {"--format=native", "--progress", "--stats=/dev/null"}) {
        shell_result r = run_shell(shell_quote(tandril) + " -a " + extra + " " + shell_quote(example));
        EXPECT_EQ(r.status, 0) << extra;
        EXPECT_EQ(r.out, plain.out) << extra;
        EXPECT_EQ(r.err, "") << extra; // no progress: standard error is no terminal here
    }
}

TEST(LongOptions, ProgressShowsOnATerminalOnly)
{
    ASSERT_TRUE(have_tool("script")) << "script not found on PATH: install Debian's bsdutils";
    std::string log = scratch_path("terminal.log");
    // script gives the command a terminal for its three streams; standard
    // output goes to a file so that only standard error reaches the terminal.
    std::string inner = shell_quote(tandril) + " --progress " + shell_quote(example) + " > " +
                        shell_quote(scratch_path("report.txt"));
    shell_result r = run_shell("script -qec " + shell_quote(inner) + " " + shell_quote(log));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string screen = read_file(log);
    EXPECT_NE(screen.find("58 bases, 2 records done"), std::string::npos) << screen;
    shell_result plain = run_shell(shell_quote(tandril) + " " + shell_quote(example));
    EXPECT_EQ(read_file(scratch_path("report.txt")), plain.out);
}
