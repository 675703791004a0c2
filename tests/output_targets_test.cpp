// --output=FORMAT:FILE: one scan writes standard output's report and a
// report in each named format to its file, byte for byte what separate
// runs write; standard output may be named once; files that would clobber
// the input, each other or standard output are refused before anything is
// opened; open and write failures end the run with status 1.
#include "command_line.h"
#include "parsed_words.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;

// Real bases with repeats of every unit length, a record without repeats
// (for -a), a record name given twice (one GFF3 region only) and a record
// holding N.
std::string mixed_fasta()
{
    static std::string path;
    if (path.empty()) {
        path = scratch_path("mixed.fa");
        write_file(path, read_file(std::string(FIXTURE_DIR) + "/lambda_cut.fa") +
                             read_file(std::string(FIXTURE_DIR) + "/formats_example.fa") +
                             ">chr1 again\nGGGGGGGGGGGGCATCATCATCATCATCANNNNACGTACGTACGTACGTAC\n"
                             ">empty_of_repeats\nACGTTGCAAGCT\n");
    }
    return path;
}

program_result tandril_run(const std::string& arguments)
{
    return run_shell(shell_quote(tandril) + " " + arguments);
}

// The page shows the command line it was made by; the rest must agree.
std::string page_without_command_line(const std::string& page)
{
    const std::string opening = "<p>Command line: <code>";
    const std::string closing = "</code></p>\n";
    std::string rest = page;
    size_t at = rest.find(opening);
    while (at != std::string::npos) {
        size_t line_end = rest.find('\n', at);
        if (line_end == std::string::npos || line_end + 1 < closing.size() ||
            rest.compare(line_end + 1 - closing.size(), closing.size(), closing) != 0)
            break;
        rest.erase(at, line_end + 1 - at);
        at = rest.find(opening, at);
    }
    return rest;
}

} // namespace

TEST(output_targets, accepted_and_wrong_forms)
{
    struct form_case {
        std::vector<std::string> words;
        int ok;
        output_format stdout_format;
        std::vector<std::string> files; // of the side reports, in order
        std::vector<output_format> formats;
    };
    const std::vector<form_case> cases = {
        {{"--output=bed:a.bed", "f.fa"}, 1, format_native, {"a.bed"}, {format_bed}},
        {{"--output", "gff3:a.gff3", "--output=tsv:t", "f.fa"}, 1, format_native, {"a.gff3", "t"}, {format_gff3, format_tsv}},
        {{"--output=native:n.txt", "--format=bed", "f.fa"}, 1, format_bed, {"n.txt"}, {format_native}},
        {{"--output=tsv:dir:with:colons", "f.fa"}, 1, format_native, {"dir:with:colons"}, {format_tsv}},
        {{"--output=bed:-", "f.fa"}, 1, format_bed, {}, {}},
        {{"--output=gff3:-", "--output=bed:b", "f.fa"}, 1, format_gff3, {"b"}, {format_bed}},
        {{"--format=tsv", "--format=bed", "f.fa"}, 1, format_bed, {}, {}}, // --format alone: the last one counts
        {{"--output=bed", "f.fa"}, 0, format_native, {}, {}},       // no file
        {{"--output=bed:", "f.fa"}, 0, format_native, {}, {}},      // empty file name
        {{"--output=:x.bed", "f.fa"}, 0, format_native, {}, {}},    // no format
        {{"--output=BED:x.bed", "f.fa"}, 0, format_native, {}, {}}, // formats are lower case
        {{"--output=vcf:x", "f.fa"}, 0, format_native, {}, {}},
        {{"--output"}, 0, format_native, {}, {}},
        {{"--output=bed:-", "--output=tsv:-", "f.fa"}, 0, format_native, {}, {}},   // standard output named twice
        {{"--format=tsv", "--output=bed:-", "f.fa"}, 0, format_native, {}, {}},
        {{"--output=bed:-", "--format=tsv", "f.fa"}, 0, format_native, {}, {}},
    };
    for (const form_case& c : cases) {
        command_line parsed = parse_words(c.words);
        std::string shown = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
        ASSERT_EQ(parsed.ok, c.ok) << shown;
        if (!c.ok)
            continue;
        EXPECT_EQ(parsed.run.format, c.stdout_format) << shown;
        ASSERT_EQ(parsed.run.outputs.size(), c.files.size()) << shown;
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(parsed.run.outputs[i].file, c.files[i]) << shown;
            EXPECT_EQ(parsed.run.outputs[i].format, c.formats[i]) << shown;
        }
    }
}

// Every report of one run against the run of that report alone, under
// option sets that change what the formats write.
TEST(output_targets, one_scan_writes_what_separate_runs_write)
{
    const std::string input = shell_quote(mixed_fasta());
    const std::vector<std::string> option_sets = {
        "",
        "-p -x",
        "-a",
        "-z -L 10 -v 1",
        "-a -F 5 -l 7",
        "--threads 3 -v 1 -s 5 -n -3",
        "--motif=reference -v 1 --merge-adjacent=4",
        "--motif=strand --min-copies=3.5 --acgt-only -a",
        "--min-span=14 -z",
    };
    const std::vector<std::string> formats = {"native", "bed",    "gff3",    "tsv",   "trgt",
                                              "hipstr", "gangstr", "longtr", "expansionhunter"};
    for (const std::string& options : option_sets) {
        std::string outputs;
        for (const std::string& f : formats)
            outputs += " --output=" + f + ":" + shell_quote(scratch_path("all." + f));
        const std::string stats = scratch_path("all.stats.tsv");
        const std::string page = scratch_path("all.html");
        program_result all = tandril_run(options + outputs + " --stats=" + shell_quote(stats) + " --report=" +
                                       shell_quote(page) + " " + input);
        ASSERT_EQ(all.status, 0) << options << all.err;
        EXPECT_EQ(all.err, "") << options;

        program_result native = tandril_run(options + " " + input);
        EXPECT_EQ(all.out, native.out) << options;
        for (const std::string& f : formats) {
            program_result alone = tandril_run(options + " --format=" + f + " " + input);
            ASSERT_EQ(alone.status, 0) << options << f;
            EXPECT_EQ(read_file(scratch_path("all." + f)), alone.out) << options << " " << f;
        }
        const std::string stats_alone = scratch_path("alone.stats.tsv");
        const std::string page_alone = scratch_path("alone.html");
        ASSERT_EQ(tandril_run(options + " --stats=" + shell_quote(stats_alone) + " --report=" +
                              shell_quote(page_alone) + " " + input + " > /dev/null")
                      .status,
                  0);
        EXPECT_EQ(read_file(stats), read_file(stats_alone)) << options;
        EXPECT_EQ(page_without_command_line(read_file(page)), page_without_command_line(read_file(page_alone)))
            << options;
        EXPECT_NE(read_file(page).find("--output=bed:"), std::string::npos) << "the page shows its command line";
    }
}

// Under --threads the reports of --output, the summary and the page come
// from the repeats that survive the join of a long record's chunks (a
// record of more than a MiB is scanned in chunks): the same bytes as one
// thread, in every format.
TEST(output_targets, threads_write_the_files_of_one_thread)
{
    const std::string genome = plain_data_file("ecoli_mg1655.fa");
    ASSERT_FALSE(genome.empty()) << "cannot unpack the test genome";
    // A record of random bases with a short tandem array every few hundred
    // bases, and arrays across the borders of its chunks, which each chunk
    // after a border finds in part and the join drops.
    const std::string long_record = scratch_path("borders.fa");
    {
        std::string bases;
        uint64_t state = 88172645463325252ull;
        auto next = [&] { state ^= state << 13; state ^= state >> 7; state ^= state << 17; return state; };
        const std::string units[] = {"A", "CA", "GAT", "TTAG", "ACGTC"};
        while (bases.size() < 3300000) {
            for (int i = 0, n = 100 + static_cast<int>(next() % 400); i < n; ++i)
                bases.push_back("ACGT"[next() % 4]);
            const std::string& unit = units[next() % 5];
            const size_t border = (bases.size() + (1 << 20) - 1) / (1 << 20) * (1 << 20);
            size_t copies = 3 + next() % 10;
            if (border - bases.size() < 600)
                copies = (border - bases.size() + 60) / unit.size() + 1; // into the next chunk
            for (size_t c = 0; c < copies; ++c)
                bases += unit;
        }
        std::string text = ">borders\n";
        for (size_t at = 0; at < bases.size(); at += 80)
            text += bases.substr(at, 80) + "\n";
        write_file(long_record, text);
    }
    const std::string input = shell_quote(genome) + " " + shell_quote(long_record) + " " + shell_quote(mixed_fasta());
    const std::vector<std::string> formats = {"native", "bed",    "gff3",    "tsv",   "trgt",
                                              "hipstr", "gangstr", "longtr", "expansionhunter"};
    for (const std::string& options : {std::string("-a -v 1 -s 5 -l 3"), std::string("-l 6 -r 0 -m 2 --merge-adjacent=3"),
                                       std::string("--format=tsv -z -F 3 --min-copies=2.5 -s 6")}) {
        auto files_of = [&](const std::string& threads, std::string& out) {
            const std::string stem = scratch_path("t" + threads);
            std::string arguments = threads + " " + options + " --stats=" + shell_quote(stem + ".stats") +
                                    " --report=" + shell_quote(stem + ".html");
            for (const std::string& f : formats)
                arguments += " --output=" + f + ":" + shell_quote(stem + "." + f);
            // Two inputs: the second file's records follow the first's.
            program_result r = run_shell("cat " + input + " | " + shell_quote(tandril) + " " + arguments + " --input=-");
            EXPECT_EQ(r.status, 0) << threads << " " << options << r.err;
            EXPECT_EQ(r.err, "");
            out = r.out;
            std::vector<std::string> files = {read_file(stem + ".stats"),
                                              page_without_command_line(read_file(stem + ".html"))};
            for (const std::string& f : formats)
                files.push_back(read_file(stem + "." + f));
            run_shell("rm -f " + shell_quote(stem) + ".*");
            return files;
        };
        std::string one_out;
        const std::vector<std::string> one = files_of("", one_out);
        ASSERT_GT(one_out.size(), 50000u) << options << ": the genome's repeats must cross chunk borders";
        for (const char* threads : {"--threads 2", "--threads 7"}) {
            std::string many_out;
            const std::vector<std::string> many = files_of(threads, many_out);
            EXPECT_TRUE(many_out == one_out) << threads << " " << options;
            ASSERT_EQ(many.size(), one.size());
            for (size_t k = 0; k < one.size(); ++k)
                EXPECT_TRUE(many[k] == one[k]) << threads << " " << options << " file " << k;
        }
    }
}

// A record name beginning with '#' is warned of once in a run, whichever
// report is of a BED-like format; catalog identifiers of a repeated name
// stay unique in each catalog whatever standard output writes.
TEST(output_targets, names_are_noted_once_for_every_report)
{
    const std::string input = scratch_path("hash_names.fa");
    write_file(input, ">#first\nACACACACACACACACACACAC\n>#first\nGATAGATAGATAGATAGATA\n" +
                          read_file(mixed_fasta()));
    const std::string trgt = scratch_path("h.trgt");
    const std::string hipstr = scratch_path("h.hipstr");
    for (const char* threads : {"", "--threads=3 "}) {
        for (const char* standard_output : {"native", "bed", "expansionhunter"}) {
            const std::string shown = std::string(threads) + standard_output;
            program_result all = tandril_run(threads + std::string("--format=") + standard_output + " --output=trgt:" +
                                           shell_quote(trgt) + " --output=hipstr:" + shell_quote(hipstr) + " " +
                                           shell_quote(input));
            ASSERT_EQ(all.status, 0) << all.err;
            program_result alone = tandril_run("--format=trgt " + shell_quote(input));
            EXPECT_EQ(all.err, alone.err) << shown;
            EXPECT_EQ(all.out, tandril_run(std::string("--format=") + standard_output + " " + shell_quote(input)).out);
            EXPECT_EQ(read_file(trgt), alone.out) << shown;
            EXPECT_EQ(read_file(hipstr), tandril_run("--format=hipstr " + shell_quote(input)).out) << shown;
        }
    }
    EXPECT_NE(tandril_run("--format=trgt " + shell_quote(input)).err, "") << "the fixture must raise the warning";
}

TEST(output_targets, standard_output_takes_the_format_of_a_dash)
{
    const std::string input = shell_quote(mixed_fasta());
    program_result dash = tandril_run("--output=gff3:- --output=bed:" + shell_quote(scratch_path("d.bed")) + " " + input);
    ASSERT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, tandril_run("--format=gff3 " + input).out);
    EXPECT_EQ(read_file(scratch_path("d.bed")), tandril_run("--format=bed " + input).out);
}

// A refused run opens nothing: the input keeps its bytes and no output
// file appears.
TEST(output_targets, files_that_would_clobber_are_refused)
{
    const std::string input = scratch_path("kept.fa");
    const std::string bases = read_file(mixed_fasta());
    const std::string fresh = scratch_path("never_made.bed");
    run_shell("ln -sf " + shell_quote(input) + " " + shell_quote(scratch_path("link.fa")));
    const std::string taken = scratch_path("stdout.txt");
    struct refusal_case {
        std::string arguments;
        std::string message;
    };
    const std::vector<refusal_case> cases = {
        {"--output=bed:" + input + " " + input, input + ": it is the input file\n"},
        {"--output=bed:" + scratch_path("link.fa") + " " + input, scratch_path("link.fa") + ": it is the input file\n"},
        {"--output=tsv:" + input + " --input=" + input, input + ": it is the input file\n"},
        {"--output=bed:" + fresh + " --output=gff3:" + fresh + " " + input, fresh + ": it is named for two outputs\n"},
        {"--stats=" + fresh + " --output=tsv:" + fresh + " " + input, fresh + ": it is named for two outputs\n"},
        {"--stats=" + fresh + " --report=" + fresh + " " + input, fresh + ": it is named for two outputs\n"},
        {"--output=bed:" + taken + " " + input + " > " + taken, taken + ": it is standard output\n"},
        {"--stats=" + taken + " " + input + " > " + taken, taken + ": it is standard output\n"},
    };
    for (const refusal_case& c : cases) {
        write_file(input, bases);
        program_result r = tandril_run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, "unable to write report " + c.message) << c.arguments;
        EXPECT_EQ(read_file(input), bases) << c.arguments;
        EXPECT_NE(run_shell("test -e " + shell_quote(fresh)).status, 0) << c.arguments;
    }
    // A terminal-like sink such as /dev/null takes standard output and a report.
    program_result shared = tandril_run("--output=bed:/dev/null " + shell_quote(input) + " > /dev/null");
    EXPECT_EQ(shared.status, 0) << shared.err;
}

TEST(output_targets, files_that_cannot_be_written_end_the_run)
{
    const std::string input = shell_quote(mixed_fasta());
    program_result missing = tandril_run("--output=bed:/nonexistent/dir/x.bed " + input);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "unable to open output file /nonexistent/dir/x.bed: No such file or directory\n");
    EXPECT_EQ(missing.out, "") << "nothing is scanned when an output cannot be opened";

    if (run_shell("test -w /dev/full").status == 0) {
        program_result full = tandril_run("--output=bed:/dev/full " + input);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "error writing output file /dev/full: No space left on device\n");
        // On the threaded run the writer thread meets the failure: the
        // same message, status and report before it.
        program_result threaded = tandril_run("--threads=3 --output=bed:/dev/full " + input);
        EXPECT_EQ(threaded.status, full.status);
        EXPECT_EQ(threaded.err, full.err);
        EXPECT_EQ(threaded.out, full.out);
    }
}

// A fatal input error in a later record: standard output keeps the report
// of the records before it, with the message and status of a run without
// --output; a file of --output, like the summary, is put in place only by
// a run that succeeds, so an earlier file of that name stays as it was.
TEST(output_targets, input_error_leaves_earlier_files_as_they_were)
{
    const std::string input = scratch_path("bad_later.fa");
    write_file(input, read_file(mixed_fasta()) + ">broken\nACACACACACACACACAC\x01GT\n");
    const std::string bed = scratch_path("bad.bed");
    const std::string tsv = scratch_path("bad.tsv");
    write_file(bed, "an earlier BED\n");
    run_shell("rm -f " + shell_quote(tsv));
    program_result native = tandril_run(shell_quote(input));
    EXPECT_EQ(native.status, 1);
    EXPECT_NE(native.out, "");
    for (const char* threads : {"", "--threads=4 "}) {
        program_result both = tandril_run(threads + std::string("--output=bed:") + shell_quote(bed) +
                                        " --output=tsv:" + shell_quote(tsv) + " --stats=" +
                                        shell_quote(scratch_path("bad.stats")) + " " + shell_quote(input));
        EXPECT_EQ(both.status, native.status) << threads;
        EXPECT_EQ(both.err, native.err) << threads;
        EXPECT_EQ(both.out, native.out) << threads;
        EXPECT_EQ(read_file(bed), "an earlier BED\n") << threads;
        EXPECT_NE(run_shell("test -e " + shell_quote(tsv)).status, 0) << threads;
        EXPECT_NE(run_shell("test -e " + shell_quote(scratch_path("bad.stats"))).status, 0) << threads;
    }
    EXPECT_EQ(run_shell("ls " + shell_quote(scratch_path("")) + " | grep -c partial").out, "0\n")
        << "no temporary is left behind";
}
