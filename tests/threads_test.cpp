// Scanning on several threads and in chunks must give the report of one
// left-to-right scan on one thread, byte for byte: the chunked scan and its
// join on random repeat-rich records with random settings and tiny chunks,
// the threaded run in-process with tiny chunks and windows, and the program
// with --threads on real genomes, on bad input and on its command line.
#include "chunked_scan.h"
#include "command_line.h"
#include "common/input_stream.h"
#include "common/output_stream.h"
#include "engine/search_workspace.h"
#include "engine/sequence_scan.h"
#include "fasta_reader.h"
#include "output/record_formats.h"
#include "output/record_output.h"
#include "owned_record.h"
#include "parallel_run.h"
#include "random_cases.h"
#include "record_scan.h"
#include "settings.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unordered_set>
#include <unistd.h>
#include <vector>

namespace {

const char letters[] = "ACGT";

// Random bases with tandem arrays of units of 1 to 6 bases (some with
// substitutions, insertions, deletions and N), so that repeats cross chunk
// borders and chunks begin inside arrays.
std::string repeat_rich_bases(std::mt19937& rng, size_t length)
{
    std::string s;
    std::uniform_int_distribution<int> base(0, 3);
    while (s.size() < length) {
        if (rng() % 3 == 0) {
            for (int i = 0, n = 1 + static_cast<int>(rng() % 30); i < n; ++i)
                s.push_back(letters[base(rng)]);
            continue;
        }
        std::string unit;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i)
            unit.push_back(letters[base(rng)]);
        int copies = 2 + static_cast<int>(rng() % 12);
        int error_rate = static_cast<int>(rng() % 4) * 4; // per 100 bases
        for (int c = 0; c < copies; ++c) {
            for (char b : unit) {
                int roll = static_cast<int>(rng() % 100);
                if (roll < error_rate / 2)
                    s.push_back(letters[base(rng)]);
                else if (roll < error_rate * 3 / 4)
                    continue;
                else if (roll < error_rate) {
                    s.push_back(b);
                    s.push_back(rng() % 5 == 0 ? 'N' : letters[base(rng)]);
                } else
                    s.push_back(b);
            }
        }
    }
    s.resize(length);
    return s;
}

// Settings from the shared drawer of command lines, whose walks end soon
// (each record is scanned many times over), and an output format: the
// native report twice as often as each of the others.
settings random_settings(std::mt19937_64& rng, output_format& format, std::string& text)
{
    drawn_settings d = draw_settings(rng, draw_range::quick_search);
    text = d.text;
    format = rng() % 3 == 0 ? static_cast<output_format>(1 + rng() % 3) : format_native;
    return d.values;
}

std::string whole_scan(const sequence_record& r, settings values, output_format format = format_native)
{
    run_output out;
    out.format = format;
    scan_sequence(r, values, out);
    return out.text;
}

std::string chunked_scan(const sequence_record& r, settings values, uint64_t chunk_bases,
                         output_format format = format_native)
{
    std::string text;
    scan_sequence_in_chunks(r, values, format, chunk_bases, text);
    return text;
}

std::string temp_path(const char* stem)
{
    return std::string("/tmp/tandril_threads_") + std::to_string(getpid()) + "_" + stem;
}

// Runs the threaded run in-process on a FASTA file and returns what it wrote.
std::string run_parallel_captured(const std::string& fasta, const settings& values, output_format format,
                                  const parallel_options& options)
{
    std::string out_path = temp_path("out");
    out_flush();
    int saved = dup(1);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    open_input(fasta.c_str());
    reset_input();
    run_output output;
    output.format = format;
    write_run_header(output);
    progress_meter progress = start_progress(0);
    run_parallel(fasta.c_str(), values, output, progress, options);
    out_flush();
    dup2(saved, 1);
    close(saved);
    std::string text = read_file(out_path);
    std::remove(out_path.c_str());
    return text;
}

// The program on these arguments, through the shell.
program_result run_tandril(const std::string& arguments)
{
    return run_shell(std::string(TANDRIL_BIN) + " " + arguments);
}

// A gzip genome of the test data folder, unpacked once into the scratch
// directory.
std::string unpacked_genome(const char* name)
{
    return plain_data_file(std::string(name) + ".fa");
}

} // namespace

TEST(chunked_scan, chunk_visits_follows_the_jumps)
{
    chunk_scan chunk;
    chunk.first = 10;
    chunk.stop = 40;
    chunk.jumps = {{12, 20, 0}, {20, 21, 0}, {25, 45, 0}};
    struct {
        uint64_t q;
        int visited;
    } cases[] = {{10, 1}, {12, 1}, {13, 0}, {19, 0}, {20, 1}, {21, 1}, {24, 1}, {25, 1}, {26, 0}, {39, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(chunk_visits(chunk, c.q), c.visited) << "q " << c.q;
}

// A repeat that spans many chunks, and chunks that begin inside it: the
// later chunks' own finds inside the repeat must be dropped.
TEST(chunked_scan, long_repeat_across_many_chunks)
{
    std::string bases = "GATTACA" + std::string(0, 'A');
    for (int i = 0; i < 24; ++i)
        bases += i == 11 ? "CG" : "CA";
    bases += "TTGACCTAGGATTC";
    for (int i = 0; i < 16; ++i)
        bases += i == 9 ? "AGT" : "AGGT";
    bases += "C";
    owned_record r(">test record", bases);
    settings values;
    values.report.show_all = 1;
    std::string expected = whole_scan(r.record, values);
    ASSERT_NE(expected.find("dinucleotide"), std::string::npos);
    for (uint64_t chunk = 1; chunk <= bases.size() + 2; ++chunk)
        ASSERT_EQ(chunked_scan(r.record, values, chunk), expected) << "chunk " << chunk;
}

// Nothing found: show_all gives the no-repeat line once, also when the only
// repeat is shorter than min_length.
TEST(chunked_scan, no_repeat_line_after_the_last_chunk)
{
    owned_record none(">test record", "ACGTTGCAACGTTGCA");
    owned_record short_one(">test record", "GGCACACACACACATT");
    settings values;
    values.report.show_all = 1;
    values.search.min_length = 13;
    for (const owned_record* r : {&none, &short_one}) {
        std::string expected = whole_scan(r->record, values);
        ASSERT_NE(expected.find("zeronucleotide"), std::string::npos);
        for (uint64_t chunk : {1, 2, 3, 5, 100})
            EXPECT_EQ(chunked_scan(r->record, values, chunk), expected);
    }
}

TEST(chunked_scan, random_records_and_settings_match_the_whole_scan)
{
    std::mt19937 rng(20261230);
    std::mt19937_64 option_rng(20261230);
    auto begin = std::chrono::steady_clock::now();
    int cases = 0;
    for (; cases < 10000; ++cases) {
        // Bounded in time; the seed fixes which cases run first.
        if (cases >= 300 && std::chrono::steady_clock::now() - begin > std::chrono::seconds(20))
            break;
        output_format format;
        std::string options;
        settings values = random_settings(option_rng, format, options);
        owned_record r(">test record", repeat_rich_bases(rng, 1 + rng() % 400));
        std::string expected = whole_scan(r.record, values, format);
        uint64_t chunk = 1 + rng() % (rng() % 2 ? 8 : 120);
        ASSERT_EQ(chunked_scan(r.record, values, chunk, format), expected)
            << "case " << cases << " chunk " << chunk << " options " << options << " bases " << r.bases;
    }
    std::printf("%d random cases\n", cases);
}

// A scan of starts [first, stop) over only the first bases of a sequence
// (as a long record's chunks are scanned while the record is still being
// read) that leaves reached_end clear must find exactly what the scan of
// the whole sequence finds.  Long satellites make some scans reach the
// end of what they were given, and those must say so.
TEST(chunked_scan, scans_of_the_first_bases_that_do_not_reach_their_end_match_the_whole)
{
    std::mt19937 rng(1612);
    std::mt19937_64 option_rng(1612);
    int clean = 0, reached = 0;
    auto begin = std::chrono::steady_clock::now();
    for (int cases = 0; cases < 20000; ++cases) {
        if (cases >= 400 && std::chrono::steady_clock::now() - begin > std::chrono::seconds(15))
            break;
        output_format format;
        std::string options;
        settings values = random_settings(option_rng, format, options);
        std::string bases = repeat_rich_bases(rng, 1 + rng() % 600);
        if (rng() % 3 == 0) {
            // A satellite of a few hundred bases somewhere inside.
            std::string unit = repeat_rich_bases(rng, 1 + rng() % 5);
            std::string satellite;
            while (satellite.size() < 100 + rng() % 400)
                satellite += rng() % 50 == 0 ? std::string(1, letters[rng() % 4]) : unit;
            bases.insert(rng() % (bases.size() + 1), satellite);
        }
        const base_sequence whole{bases.data(), static_cast<uint32_t>(bases.size())};
        const search_params params = values.search;
        const uint64_t starts = bases.size() + 1;
        const uint64_t first = rng() % starts;
        const uint64_t stop = first + 1 + rng() % (starts - first);
        const uint64_t view_length = std::min<uint64_t>(bases.size(), stop + rng() % 200);
        const base_sequence view{bases.data(), static_cast<uint32_t>(view_length)};

        search_workspace full_ws, view_ws;
        if (cases % 2 == 1) {
            // Score bounds from the first steps on, in small windows, so
            // that windows meet the end of the bases given.
            for (search_workspace* ws : {&full_ws, &view_ws}) {
                ws->work_before_bounds = 2;
                ws->work_worth_storing = 1;
                ws->first_window = 4;
            }
        }
        std::vector<found_repeat> full_found, view_found;
        std::vector<repeat_jump> full_jumps, view_jumps;
        const uint64_t full_exit = scan_starts(whole, params, first, stop, full_ws, full_found, &full_jumps);
        const uint64_t view_exit = scan_starts(view, params, first, stop, view_ws, view_found, &view_jumps);
        if (view_ws.reached_end) {
            ++reached;
            continue;
        }
        ++clean;
        const std::string where = "case " + std::to_string(cases) + " options " + options + " first " +
                                  std::to_string(first) + " stop " + std::to_string(stop) + " view " +
                                  std::to_string(view_length) + " bases " + bases;
        ASSERT_EQ(view_exit, full_exit) << where;
        ASSERT_EQ(view_found.size(), full_found.size()) << where;
        for (size_t i = 0; i < full_found.size(); ++i) {
            ASSERT_TRUE(view_found[i].state == full_found[i].state) << where << " repeat " << i;
            ASSERT_EQ(view_found[i].length, full_found[i].length) << where << " repeat " << i;
        }
        ASSERT_EQ(view_jumps.size(), full_jumps.size()) << where;
        for (size_t i = 0; i < full_jumps.size(); ++i) {
            ASSERT_EQ(view_jumps[i].start, full_jumps[i].start) << where;
            ASSERT_EQ(view_jumps[i].next, full_jumps[i].next) << where;
        }
    }
    std::printf("%d scans within their bases, %d reached their end\n", clean, reached);
    EXPECT_GT(clean, 100);
    EXPECT_GT(reached, 100);
}

TEST(chunked_scan, small_genomes_in_small_chunks)
{
    for (const char* name : {"lambda_virus", "pseudocat", "pseudopig"}) {
        std::string path = unpacked_genome(name);
        ASSERT_FALSE(path.empty()) << "cannot unpack " << TEST_DATA_DIR << "/" << name << ".fa.gz";
        // Whole records through the reader, then chunked scans of each.
        open_input(path.c_str());
        reset_input();
        std::vector<std::string> records;
        std::vector<std::string> descriptions;
        while (!the_input.at_end) {
            sequence_record* rec = read_record(path.c_str());
            if (rec == nullptr)
                continue;
            records.emplace_back(rec->bases, rec->length);
            descriptions.emplace_back(rec->description);
            free_record(rec);
        }
        std::remove(path.c_str());
        for (size_t i = 0; i < records.size(); ++i) {
            owned_record r(descriptions[i], records[i]);
            for (int variant = 0; variant < 3; ++variant) {
                settings values;
                values.report.show_all = 1;
                if (variant == 1) {
                    values.search.max_recursion = 0;
                    values.search.mismatch_score = -60000;
                }
                if (variant == 2)
                    values.search.auto_recursion = 1;
                std::string expected = whole_scan(r.record, values);
                for (uint64_t chunk : {2, 3, 17, 1000})
                    ASSERT_EQ(chunked_scan(r.record, values, chunk), expected)
                        << name << " record " << i << " variant " << variant << " chunk " << chunk;
            }
        }
    }
}

// What one thread writes for the file: every record read whole and scanned.
std::string one_thread_output(const std::string& fasta, const settings& values, output_format format)
{
    open_input(fasta.c_str());
    reset_input();
    std::string expected;
    append_format_header(expected, format);
    std::unordered_set<std::string> declared;
    while (!the_input.at_end) {
        sequence_record* rec = read_record(fasta.c_str());
        if (rec == nullptr)
            continue;
        append_format_record_start(expected, *rec, format, declared);
        settings copy = values;
        expected += whole_scan(*rec, copy, format);
        free_record(rec);
    }
    return expected;
}

// Records longer than several input blocks: their chunks are handed on
// while the rest is still being read, each scanned on the bases read by
// then, and scanned again on the whole record when a walk, a bounds window
// or a flank met the end of those bases (satellites longer than a chunk
// make them).
TEST(parallel_run, long_records_scanned_while_read_match_one_thread)
{
    std::mt19937 rng(1616);
    std::mt19937_64 option_rng(1616);
    std::string fasta = temp_path("long.fa");
    for (int file = 0; file < 16; ++file) {
        std::string text;
        int records = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < records; ++i) {
            text += ">long" + std::to_string(i) + "\n";
            std::string bases = repeat_rich_bases(rng, 1 + rng() % (rng() % 3 == 0 ? 200 : 60000));
            for (int satellites = static_cast<int>(rng() % 4); satellites > 0; --satellites) {
                std::string unit = repeat_rich_bases(rng, 1 + rng() % 5);
                std::string satellite;
                while (satellite.size() < 500 + rng() % 40000)
                    satellite += rng() % 80 == 0 ? std::string(1, letters[rng() % 4]) : unit;
                bases.insert(rng() % (bases.size() + 1), satellite);
            }
            const size_t line = 50 + rng() % 30;
            for (size_t at = 0; at < bases.size(); at += line)
                text += bases.substr(at, line) + "\n";
        }
        std::ofstream(fasta, std::ios::binary) << text;
        output_format format;
        std::string options_text;
        settings values = random_settings(option_rng, format, options_text);
        values.report.show_all = file % 2;
        if (file % 3 == 0)
            values.report.flank_length = 1 + static_cast<int>(rng() % 1000);
        const std::string expected = one_thread_output(fasta, values, format);
        parallel_options options;
        const int thread_counts[] = {1, 2, 3, 15};
        options.threads = thread_counts[file % 4];
        options.chunk_bases = 16 + rng() % 3000;
        options.lead_bases = rng() % 2 ? rng() % 100 : rng() % 20000;
        options.window_bytes = rng() % 2 ? 1 + rng() % 100000 : 32 << 20;
        ASSERT_EQ(run_parallel_captured(fasta, values, format, options), expected)
            << "file " << file << " options " << options_text << " chunk " << options.chunk_bases;
    }
    std::remove(fasta.c_str());
}

// The whole threaded run: reader, workers, in-order writer, with chunks,
// batches of short records and a window small enough to make every
// thread wait on the others.
TEST(parallel_run, random_files_match_one_thread)
{
    std::mt19937 rng(7);
    std::mt19937_64 option_rng(7);
    std::string fasta = temp_path("random.fa");
    for (int file = 0; file < 12; ++file) {
        std::string text;
        int records = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < records; ++i) {
            text += ">rec" + std::to_string(rng() % 6) + " " + std::to_string(i) + "\n";
            std::string bases = repeat_rich_bases(rng, 1 + rng() % (rng() % 4 == 0 ? 3000 : 200));
            for (size_t at = 0; at < bases.size(); at += 61)
                text += bases.substr(at, 61) + "\n";
        }
        std::ofstream(fasta, std::ios::binary) << text;
        output_format format;
        std::string options_text;
        settings values = random_settings(option_rng, format, options_text);
        values.report.show_all = file % 2;
        const std::string expected = one_thread_output(fasta, values, format);
        parallel_options options;
        options.threads = 1 + file % 4;
        options.chunk_bases = 1 + rng() % 64;
        options.window_bytes = 1 + rng() % 40000;
        options.batch_records = 1 + static_cast<int>(rng() % 8);
        options.batch_bases = 1 + rng() % 500;
        ASSERT_EQ(run_parallel_captured(fasta, values, format, options), expected)
            << "file " << file << " options " << options_text << " chunk " << options.chunk_bases;
    }
    std::remove(fasta.c_str());
}

TEST(threads_option, genomes_give_the_same_bytes_on_many_threads)
{
    for (const char* name : {"lambda_virus", "pseudocat", "pseudopig", "ecoli_mg1655"}) {
        std::string path = unpacked_genome(name);
        ASSERT_FALSE(path.empty()) << "cannot unpack " << TEST_DATA_DIR << "/" << name << ".fa.gz";
        for (const char* options : {"-a", "-r 0 -l -1", "-A -F 5", "-L 14 -p -x", "--format=gff3 -a", "--format=tsv -a"}) {
            program_result one = run_tandril(std::string(options) + " " + path);
            program_result many = run_tandril(std::string("--threads 5 ") + options + " " + path);
            ASSERT_EQ(one.status, 0);
            EXPECT_EQ(many.status, 0);
            EXPECT_TRUE(one.out == many.out) << name << " " << options;
        }
        std::remove(path.c_str());
    }
}

// A fatal input error ends the run; the reports of the records before it
// are still written, as on one thread.
TEST(threads_option, bad_input_keeps_the_reports_before_it)
{
    std::string fasta = temp_path("bad.fa");
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += ">r" + std::to_string(i) + "\nGGCACACACACACACACACATT\n";
    text += ">bad\nACGT#ACGT\n>after\nCACACACACACACACACA\n";
    std::ofstream(fasta, std::ios::binary) << text;
    program_result one = run_tandril(fasta);
    program_result many = run_tandril("--threads=4 " + fasta);
    std::remove(fasta.c_str());
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(many.status, 1);
    EXPECT_NE(one.out.find(">r39"), std::string::npos);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
}

// A fatal first record: every format leaves the same bytes on many threads
// as on one, its header (written before the first record is read) included.
TEST(threads_option, bad_first_record_leaves_the_same_bytes_in_every_format)
{
    std::string fasta = temp_path("bad_first.fa");
    std::ofstream(fasta, std::ios::binary) << ">bad\nACGT#ACGT\n>after\nCACACACACACACACACA\n";
    for (const char* format : {"native", "bed", "gff3", "tsv", "trgt", "hipstr", "gangstr", "longtr", "expansionhunter"}) {
        const std::string options = std::string("--format=") + format + " " + fasta;
        program_result one = run_tandril(options);
        program_result many = run_tandril("--threads=3 " + options);
        EXPECT_EQ(one.status, 1) << format;
        EXPECT_EQ(many.status, 1) << format;
        EXPECT_EQ(many.out, one.out) << format;
        EXPECT_EQ(many.err, one.err) << format;
    }
    EXPECT_EQ(run_tandril("--format=tsv " + fasta).out.rfind("record\t", 0), 0u) << "the header is kept";
    std::remove(fasta.c_str());
}

TEST(threads_option, command_line)
{
    struct {
        std::vector<const char*> arguments;
        int ok;
        int threads;
    } cases[] = {
        {{"tandril", "x.fa"}, 1, 1},
        {{"tandril", "--threads", "4", "x.fa"}, 1, 4},
        {{"tandril", "--threads=12", "-a", "x.fa"}, 1, 12},
        {{"tandril", "-a", "--threads", "3", "-m", "2", "x.fa"}, 1, 3},
        {{"tandril", "--threads", "1", "--threads", "7", "x.fa"}, 1, 7},
        {{"tandril", "--threads", "99999999999", "x.fa"}, 1, 256},
        {{"tandril", "--threads", "0", "x.fa"}, 0, 1},
        {{"tandril", "--threads", "-2", "x.fa"}, 0, 1},
        {{"tandril", "--threads", "3x", "x.fa"}, 0, 1},
        {{"tandril", "--threads=", "x.fa"}, 0, 1},
        {{"tandril", "--threads", "x.fa"}, 0, 1}, // the file name is taken as the count
        {{"tandril", "x.fa", "--threads", "2"}, 0, 1},
        {{"tandril", "--thread", "2", "x.fa"}, 0, 1},
        {{"tandril", "--threadsx", "x.fa"}, 0, 1},
        {{"tandril", "--other", "x.fa"}, 0, 1},
        {{"tandril", "--", "--threads", "2"}, 0, 1}, // "--threads" is an operand after "--"
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.arguments)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        command_line parsed = parse_command_line(static_cast<int>(c.arguments.size()), argv.data());
        std::string shown;
        for (const char* a : c.arguments)
            shown += std::string(a) + " ";
        EXPECT_EQ(parsed.ok, c.ok) << shown;
        if (c.ok) {
            EXPECT_EQ(parsed.run.threads, c.threads) << shown;
        }
    }
    program_result bad = run_tandril("--threads 0 /dev/null");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind("Usage: ", 0), 0u);
}
