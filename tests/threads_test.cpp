// Scanning on several threads and in chunks must give the report of one
// left-to-right scan on one thread, byte for byte: the chunked scan and its
// join on random repeat-rich records with random settings and tiny chunks,
// the threaded run in-process with tiny chunks and windows, and the program
// with --threads on real genomes, on bad input and on its command line.
#include "chunked_scan.h"
#include "command_line.h"
#include "driver.h"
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

#include <algorithm>
#include <cctype>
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
                         output_format format = format_native, uint64_t reach = 0, uint64_t step = 0)
{
    std::string text;
    scan_sequence_in_chunks(r, values, format, chunk_bases, text, reach, step);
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
    side_outputs sides;
    run_parallel(fasta.c_str(), values, output, sides, progress, options);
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
    chunk.jumps = {{12, 0, 20, 0}, {20, 0, 21, 0}, {25, 0, 45, 0}};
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
    std::mt19937 rng(static_cast<uint32_t>(differential_seed(20261230)));
    std::mt19937_64 option_rng(differential_seed(20261230));
    const auto begin = std::chrono::steady_clock::now();
    const auto bound = std::chrono::duration<double>(differential_seconds(20));
    const uint64_t most = differential_cases(10000);
    uint64_t cases = 0;
    for (; cases < most; ++cases) {
        // Bounded in time; the seed fixes which cases run first.
        if (cases >= 300 && std::chrono::steady_clock::now() - begin > bound)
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
    std::printf("%llu random cases\n", static_cast<unsigned long long>(cases));
}

// A satellite many chunks long: a chunk that begins inside it stops at the
// first step whose walk meets the end of the bases it sees (its reach), and
// keeps no report of it, so that the satellite is walked once, by the join.
TEST(chunked_scan, a_chunk_inside_a_long_satellite_is_cut_at_its_reach)
{
    std::string bases = "GATTACAGG";
    for (int i = 0; i < 400; ++i)
        bases += i % 37 == 5 ? "CATGC" : "CATTC";
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i)
        bases.push_back(letters[rng() % 4]); // no repeat near the record's end
    owned_record r(">satellite", bases);
    settings values;
    struct {
        uint64_t first, stop, reach, step;
        uint64_t cut;    // where the chunk's results end
        int reached_end; // the whole record was seen, and its end met (-1: either)
    } cases[] = {
        {100, 200, 50, 10, 100, 0},    // its first step walks into the reach's end
        {0, 100, 50, 4, 8, 0},         // the steps before the satellite are kept
        {100, 200, 5000, 10, 200, -1}, // a reach past the record's end: the whole chunk
        {1900, 2000, 100, 10, 2000, 0}, // the satellite ends within the reach
        {2100, 2210, 50, 10, 2210, 1}, // the last starts meet the record's end
    };
    for (const auto& c : cases) {
        chunk_scan chunk;
        chunk.first = c.first;
        chunk.stop = c.stop;
        chunk.reach = c.reach;
        chunk.step = c.step;
        search_workspace workspace;
        scan_chunk(r.record, values, format_native, chunk, workspace);
        EXPECT_EQ(chunk.cut, c.cut) << "first " << c.first;
        if (chunk.cut < chunk.stop) {
            EXPECT_EQ(chunk.exit, chunk.cut);
            EXPECT_LT(chunk.text.size(), 200u) << "first " << c.first;
        }
        if (c.reached_end >= 0) {
            EXPECT_EQ(chunk.reached_end, c.reached_end) << "first " << c.first;
        }
    }
}

// Satellites longer than several chunks in random records, with tiny chunks,
// reaches and steps, so that chunks are cut and the join scans on from the
// cuts; extreme fail scores make nearly every chunk cut.
TEST(chunked_scan, chunks_cut_inside_satellites_match_the_whole_scan)
{
    std::mt19937 rng(static_cast<uint32_t>(differential_seed(16161)));
    std::mt19937_64 option_rng(differential_seed(16161));
    const auto begin = std::chrono::steady_clock::now();
    const auto bound = std::chrono::duration<double>(differential_seconds(20));
    const uint64_t most = differential_cases(10000);
    uint64_t cases = 0;
    for (; cases < most; ++cases) {
        if (cases >= 300 && std::chrono::steady_clock::now() - begin > bound)
            break;
        output_format format;
        std::string options;
        settings values = random_settings(option_rng, format, options);
        if (cases % 4 == 3) {
            values.search.fail_score = rng() % 2 ? -2147483647 - 1 : -1000;
            options += " extreme fail score " + std::to_string(values.search.fail_score);
        }
        std::string bases = repeat_rich_bases(rng, rng() % 200);
        for (int satellites = 1 + static_cast<int>(rng() % 2); satellites > 0; --satellites) {
            std::string unit = repeat_rich_bases(rng, 1 + rng() % 5);
            std::string satellite;
            const size_t length = 100 + rng() % 500;
            while (satellite.size() < length)
                satellite += rng() % 40 == 0 ? std::string(1, letters[rng() % 4]) : unit;
            bases.insert(rng() % (bases.size() + 1), satellite);
            bases += repeat_rich_bases(rng, rng() % 100);
        }
        owned_record r(">test record", bases);
        const std::string expected = whole_scan(r.record, values, format);
        const uint64_t chunk = 1 + rng() % 60;
        const uint64_t reach = 1 + rng() % 40;
        const uint64_t step = 1 + rng() % 16;
        ASSERT_EQ(chunked_scan(r.record, values, chunk, format, reach, step), expected)
            << "case " << cases << " chunk " << chunk << " reach " << reach << " step " << step << " options "
            << options << " bases " << r.bases;
    }
    std::printf("%llu random cases\n", static_cast<unsigned long long>(cases));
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
        // Through the stream, as a pipe or a gzip file is read, or mapped
        // and parsed on the workers in pieces.
        options.map_input = file % 2;
        options.piece_bytes = 1 + rng() % 20000;
        ASSERT_EQ(run_parallel_captured(fasta, values, format, options), expected)
            << "file " << file << " options " << options_text << " chunk " << options.chunk_bases << " mapped "
            << options.map_input << " piece " << options.piece_bytes;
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
        options.map_input = file % 3 != 0;
        options.piece_bytes = 1 + rng() % 300;
        ASSERT_EQ(run_parallel_captured(fasta, values, format, options), expected)
            << "file " << file << " options " << options_text << " chunk " << options.chunk_bases << " mapped "
            << options.map_input << " piece " << options.piece_bytes;
    }
    std::remove(fasta.c_str());
}

// Under a mild mismatch score, the nested walks behind lambda's first
// repeats keep tables of rests past their own slots, drawn from the room
// the workers share, and the reader counts that room against a window
// small enough that it waits on it: the output stays one thread's.
TEST(parallel_run, tables_drawn_from_the_shared_room_hold_the_reader_back_not_the_output)
{
    const std::string genome = read_file(unpacked_genome("lambda_virus"));
    const std::string bases = genome.substr(genome.find('\n') + 1, 4 * 1500);
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += ">part" + std::to_string(i) + "\n" + bases.substr(static_cast<size_t>(i) * 1000, 1500) + "\n";
    const std::string fasta = temp_path("mild.fa");
    std::ofstream(fasta, std::ios::binary) << text;
    command_line parsed = parse_options({"-n", "-1"});
    ASSERT_TRUE(parsed.ok);
    const std::string expected = one_thread_output(fasta, parsed.values, format_native);
    for (int mapped = 0; mapped < 2; ++mapped) {
        for (int threads : {2, 3}) {
            parallel_options options;
            options.threads = threads;
            options.chunk_bases = 400;
            options.window_bytes = 64 << 10; // less than one table past its own slots
            options.map_input = mapped;
            EXPECT_EQ(run_parallel_captured(fasta, parsed.values, format_native, options), expected)
                << threads << " threads, mapped " << mapped;
        }
    }
    std::remove(fasta.c_str());
}

// The whole run in-process, side files and all, on one thread (threaded
// 0) or on the threaded run with the sizes given; returns what it wrote to
// standard output.
std::string run_file_captured(const std::string& fasta, const settings& values, const run_options& run,
                              const parallel_options& sizes, int threaded)
{
    std::string out_path = temp_path("run_out");
    out_flush();
    int saved = dup(1);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    if (threaded)
        run_file(fasta.c_str(), values, run, sizes);
    else
        run_file(fasta.c_str(), values, run);
    out_flush();
    dup2(saved, 1);
    close(saved);
    std::string text = read_file(out_path);
    std::remove(out_path.c_str());
    return text;
}

// The summary, the page and the reports of --output are made from the
// repeats that survive the join of a record's chunks, in input order:
// random records (names met again, for catalog identifiers; long ones
// with satellites across many tiny chunks, handed on while read) on 1, 2,
// 3 and many threads give every file and standard output of one thread.
TEST(parallel_run, side_files_match_one_thread)
{
    std::mt19937 rng(1313);
    std::mt19937_64 option_rng(1313);
    const std::string fasta = temp_path("sides.fa");
    const output_format all_formats[] = {format_native, format_bed, format_gff3, format_tsv, format_trgt,
                                         format_hipstr, format_gangstr, format_longtr, format_expansionhunter};
    for (int file = 0; file < 16; ++file) {
        std::string text;
        int records = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < records; ++i) {
            text += ">rec" + std::to_string(rng() % 4) + " " + std::to_string(i) + "\n";
            std::string bases = repeat_rich_bases(rng, 1 + rng() % (rng() % 3 == 0 ? 30000 : 800));
            if (rng() % 3 == 0) {
                std::string unit = repeat_rich_bases(rng, 1 + rng() % 5);
                std::string satellite;
                while (satellite.size() < 200 + rng() % 5000)
                    satellite += rng() % 60 == 0 ? std::string(1, letters[rng() % 4]) : unit;
                bases.insert(rng() % (bases.size() + 1), satellite);
            }
            for (size_t at = 0; at < bases.size(); at += 70)
                text += bases.substr(at, 70) + "\n";
        }
        std::ofstream(fasta, std::ios::binary) << text;
        output_format format;
        std::string options_text;
        settings values = random_settings(option_rng, format, options_text);
        values.report.show_all = file % 2;
        if (file % 4 == 1)
            format = all_formats[4 + rng() % 5];
        values.report.merge_gap = file % 3 == 0 ? static_cast<int32_t>(rng() % 20) : -1;
        // Each file's run: standard output, the summary, the page and a
        // few reports of --output in random formats.
        std::vector<output_format> side_formats;
        for (int k = 0; k < 3; ++k)
            side_formats.push_back(all_formats[rng() % 9]);
        const int with_stats = file % 5 != 4;
        const int with_page = file % 3 != 2;
        const std::string base = temp_path("sides");
        const std::vector<std::string> side_names = {base + ".stats", base + ".html", base + ".out0",
                                                     base + ".out1", base + ".out2"};
        auto files_of = [&](int threads, const parallel_options& sizes, std::string& out) {
            run_options run;
            run.format = format;
            run.threads = std::max(threads, 1);
            if (with_stats)
                run.stats_file = side_names[0].c_str();
            if (with_page)
                run.report_file = side_names[1].c_str();
            for (int k = 0; k < 3; ++k)
                run.outputs.push_back(output_target{side_formats[k], side_names[2 + k].c_str()});
            out = run_file_captured(fasta, values, run, sizes, threads > 0);
            std::vector<std::string> contents;
            for (const std::string& name : side_names) {
                contents.push_back(read_file(name));
                std::remove(name.c_str());
            }
            return contents;
        };
        std::string one_out;
        const std::vector<std::string> one_files = files_of(0, parallel_options{}, one_out);
        ASSERT_EQ(one_files[0].empty(), !with_stats);
        ASSERT_EQ(one_files[1].empty(), !with_page);
        parallel_options sizes;
        const int thread_counts[] = {1, 2, 3, 15};
        const int threads = thread_counts[file % 4];
        sizes.chunk_bases = 8 + rng() % 600;
        sizes.lead_bases = rng() % 2 ? rng() % 100 : rng() % 5000;
        sizes.window_bytes = rng() % 2 ? 1 + rng() % 50000 : 32 << 20;
        sizes.batch_records = 1 + static_cast<int>(rng() % 8);
        sizes.batch_bases = 1 + rng() % 500;
        sizes.piece_bytes = 1 + rng() % 2000;
        std::string many_out;
        const std::vector<std::string> many_files = files_of(threads, sizes, many_out);
        const std::string shown = "file " + std::to_string(file) + " threads " + std::to_string(threads) +
                                  " options " + options_text + " chunk " + std::to_string(sizes.chunk_bases);
        ASSERT_EQ(many_out, one_out) << shown;
        const char* what[] = {"stats", "page", "output 1", "output 2", "output 3"};
        for (size_t k = 0; k < one_files.size(); ++k)
            ASSERT_EQ(many_files[k], one_files[k]) << shown << " " << what[k];
    }
    std::remove(fasta.c_str());
}

// What a run left: its standard output, standard error and exit status.
struct run_bytes {
    int status = -1;
    std::string out;
    std::string err;
};

// The whole run of a file in a child process, so that a fatal input error
// ends only the child: on one thread (sizes null) or threaded with the
// sizes given, under the longest record accepted given.
// The run in a child process: on the threaded run with the sizes given,
// or (sizes null) on one thread, the file read through the stream as a
// pipe is, or mapped (map_one_thread) as a plain file is.
run_bytes run_in_child(const std::string& fasta, const settings& values, output_format format,
                       const parallel_options* sizes, uint64_t length_limit, int map_one_thread = 0)
{
    const std::string out_path = temp_path("child_out");
    const std::string err_path = temp_path("child_err");
    out_flush();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        record_length_limit = length_limit;
        run_options run;
        run.format = format;
        run.threads = sizes != nullptr ? std::max(sizes->threads, 1) : 1;
        if (sizes != nullptr)
            run_file(fasta.c_str(), values, run, *sizes);
        else
            run_file_in_turn(fasta.c_str(), values, run, map_one_thread);
        out_flush();
        std::fflush(stderr);
        _exit(0);
    }
    run_bytes result;
    int wait_status = 0;
    if (pid > 0 && waitpid(pid, &wait_status, 0) == pid)
        result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

// A FASTA file with the bytes a plain file may hold beside bases: blank
// lines first, CRLF line ends, lower case, N, '-', '*', spaces, tabs and
// X among the bases, '>' in the middle of a line, records without bases,
// descriptions with '>', tabs, carriage returns and zero bytes or longer
// than the field, a last line without its line feed or a description at
// the end; and in some files one fault: a bad character, a lone carriage
// return or a Ctrl-Z somewhere.
std::string odd_fasta(std::mt19937& rng)
{
    std::string text;
    const char* blanks[] = {"\n", " ", "\t", "\r\n"};
    for (int i = static_cast<int>(rng() % 4) - 2; i > 0; --i)
        text += blanks[rng() % 4];
    const std::string line_end = rng() % 3 == 0 ? "\r\n" : "\n";
    const bool spaced = rng() % 6 == 0; // spaces, tabs and X among the bases
    const int records = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < records; ++i) {
        std::string description = ">r" + std::to_string(rng() % 5);
        switch (rng() % 6) {
        case 0: description += " a>b\tc"; break;
        case 1: description += std::string(1, '\0') + "z"; break;
        case 2: description += " x\r"; break;
        case 3: description += " " + std::string(1000 + rng() % 100, 'd'); break;
        default: break;
        }
        text += description + line_end;
        const int size_kind = static_cast<int>(rng() % 10);
        const size_t length = size_kind == 0 ? 0 : size_kind < 7 ? 1 + rng() % 300 : 1000 + rng() % 20000;
        std::string bases = repeat_rich_bases(rng, length);
        for (char& b : bases) {
            const int roll = static_cast<int>(rng() % 200);
            if (roll < 20)
                b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
            else if (roll < 22)
                b = "N-*n"[rng() % 4];
        }
        const size_t width = rng() % 4 == 0 ? 1 + rng() % 200 : 60;
        for (size_t at = 0; at < bases.size(); at += width) {
            std::string line = bases.substr(at, width);
            if (spaced && rng() % 3 == 0)
                line.insert(rng() % (line.size() + 1), std::string(1, " \tXx"[rng() % 4]));
            text += line;
            // The next record's '>' may follow in the middle of a line.
            if (at + width < bases.size() || rng() % 8 != 0)
                text += line_end;
        }
    }
    if (rng() % 6 == 0)
        text += ">at the end";
    else if (rng() % 6 == 0 && !text.empty() && text.back() == '\n')
        text.pop_back();
    if (rng() % 3 == 0 && !text.empty()) {
        const std::string faults[] = {"#", "7", std::string(1, '\0'), "\rA", "@", std::string(1, 26)};
        text.insert(rng() % text.size(), faults[rng() % 6]);
    }
    return text;
}

// Mapped plain files with every kind of odd byte give the same standard
// output, standard error and exit status on many threads as on one, with
// short records batched and long ones parsed in pieces whose borders fall
// anywhere (inside carriage return and line feed pairs too).
TEST(parallel_run, odd_bytes_give_the_bytes_and_status_of_one_thread)
{
    // Long runs take their seed and file count from the environment.
    const uint64_t seed = differential_seed(2929);
    std::mt19937 rng(static_cast<uint32_t>(seed));
    std::mt19937_64 option_rng(seed);
    const std::string fasta = temp_path("odd.fa");
    const uint64_t files = differential_cases(48);
    for (uint64_t file = 0; file < files; ++file) {
        std::ofstream(fasta, std::ios::binary) << odd_fasta(rng);
        output_format format;
        std::string options_text;
        settings values = random_settings(option_rng, format, options_text);
        values.report.show_all = file % 2;
        const uint64_t length_limit = file % 5 == 4 ? 500 + rng() % 5000 : UINT32_MAX;
        parallel_options sizes;
        const int thread_counts[] = {1, 2, 3, 15};
        sizes.threads = thread_counts[file % 4];
        sizes.chunk_bases = 8 + rng() % 3000;
        sizes.piece_bytes = 1 + rng() % 4000;
        sizes.window_bytes = rng() % 2 ? 1 + rng() % 50000 : 32 << 20;
        sizes.batch_records = 1 + static_cast<int>(rng() % 8);
        sizes.batch_bases = 1 + rng() % 2000;
        const run_bytes one = run_in_child(fasta, values, format, nullptr, length_limit);
        const run_bytes mapped = run_in_child(fasta, values, format, nullptr, length_limit, 1);
        const run_bytes many = run_in_child(fasta, values, format, &sizes, length_limit);
        const std::string shown = "file " + std::to_string(file) + " threads " + std::to_string(sizes.threads) +
                                  " options " + options_text + " chunk " + std::to_string(sizes.chunk_bases) +
                                  " piece " + std::to_string(sizes.piece_bytes);
        ASSERT_TRUE(one.status == 0 || one.status == 1) << shown << one.err;
        EXPECT_EQ(mapped.status, one.status) << shown << " one thread, mapped";
        EXPECT_EQ(mapped.err, one.err) << shown << " one thread, mapped";
        ASSERT_TRUE(mapped.out == one.out) << shown << " one thread, mapped";
        EXPECT_EQ(many.status, one.status) << shown;
        EXPECT_EQ(many.err, one.err) << shown;
        ASSERT_TRUE(many.out == one.out) << shown;
    }
    std::remove(fasta.c_str());
}

// A long record whose last pieces are parsed after the reader has gone on
// to the records behind it: its last chunks were handed on for the length
// its bytes promised, and its last piece may hold fewer bases (spaces), a
// bad character, or no base at all in the whole record.  Pieces of a few
// bytes and many threads leave its last pieces to the workers nearly
// every time.
TEST(parallel_run, long_records_completed_after_the_reader_went_on)
{
    std::mt19937 rng(1717);
    std::mt19937_64 option_rng(1717);
    const std::string fasta = temp_path("ended.fa");
    auto lines_of = [](const std::string& bases) {
        std::string text;
        for (size_t at = 0; at < bases.size(); at += 60)
            text += bases.substr(at, 60) + "\n";
        return text;
    };
    const struct {
        const char* what;
        std::string last_lines; // the end of the long record's bytes
        bool bases_before;      // the long record has bases before them
    } cases[] = {
        {"regular", "ACGTACGTAC\n", true},
        {"spaces in its last lines", "AC  GT\n" + std::string(3000, ' ') + "\nCA CA CA\n", true},
        {"a bad character in its last line", "ACGTAC7GT\n", true},
        {"only line feeds", std::string(4000, '\n'), false},
        {"only spaces and line feeds", std::string(2000, ' ') + "\n" + std::string(2000, '\t') + "\n", false},
    };
    for (const auto& c : cases) {
        std::string text = ">short0\n" + lines_of(repeat_rich_bases(rng, 200));
        text += ">long\n";
        if (c.bases_before)
            text += lines_of(repeat_rich_bases(rng, 6000));
        text += c.last_lines;
        for (int i = 1; i < 40; ++i)
            text += ">short" + std::to_string(i) + "\n" + lines_of(repeat_rich_bases(rng, 1 + rng() % 300));
        text += ">long2\n" + lines_of(repeat_rich_bases(rng, 5000));
        std::ofstream(fasta, std::ios::binary) << text;
        for (int run = 0; run < 6; ++run) {
            output_format format;
            std::string options_text;
            settings values = random_settings(option_rng, format, options_text);
            values.report.show_all = run % 2;
            parallel_options sizes;
            sizes.threads = run % 3 == 0 ? 3 : 15;
            sizes.chunk_bases = 20 + rng() % 400;
            sizes.lead_bases = rng() % 2 ? 0 : rng() % 2000;
            sizes.piece_bytes = 16 + rng() % 200;
            sizes.batch_records = 1 + static_cast<int>(rng() % 8);
            sizes.batch_bases = 1 + rng() % 500;
            const run_bytes one = run_in_child(fasta, values, format, nullptr, UINT32_MAX, 1);
            const run_bytes many = run_in_child(fasta, values, format, &sizes, UINT32_MAX);
            const std::string shown = std::string(c.what) + ", run " + std::to_string(run) + " threads " +
                                      std::to_string(sizes.threads) + " options " + options_text + " chunk " +
                                      std::to_string(sizes.chunk_bases) + " piece " + std::to_string(sizes.piece_bytes);
            EXPECT_EQ(many.status, one.status) << shown;
            EXPECT_EQ(many.err, one.err) << shown;
            ASSERT_TRUE(many.out == one.out) << shown;
        }
    }
    std::remove(fasta.c_str());
}

// At the sizes of a real run (batches of 256 records, pieces of 1 MiB,
// chunks of 1,048,576 starts): thousands of tiny records around records of
// several MiB, in LF and in CRLF files, with a bad character near the end
// of the last long record in one of them.
TEST(parallel_run, tiny_records_and_huge_ones_at_the_default_sizes)
{
    std::mt19937 rng(5151);
    const std::string fasta = temp_path("huge.fa");
    struct {
        const char* line_end;
        bool bad_near_end;
    } cases[] = {{"\n", false}, {"\r\n", false}, {"\n", true}};
    for (const auto& c : cases) {
        std::string text;
        for (int part = 0; part < 2; ++part) {
            for (int i = 0; i < 3000; ++i)
                text += ">tiny" + std::to_string(i) + c.line_end + repeat_rich_bases(rng, 1 + rng() % 20) + c.line_end;
            text += std::string(">huge") + std::to_string(part) + c.line_end;
            const std::string bases = repeat_rich_bases(rng, 1500000 + rng() % 1000000);
            for (size_t at = 0; at < bases.size(); at += 60) {
                if (c.bad_near_end && part == 1 && at + 200 >= bases.size() && at + 140 < bases.size())
                    text += "#";
                text += bases.substr(at, 60) + c.line_end;
            }
        }
        std::ofstream(fasta, std::ios::binary) << text;
        settings values;
        const run_bytes one = run_in_child(fasta, values, format_native, nullptr, UINT32_MAX);
        ASSERT_EQ(one.status, c.bad_near_end ? 1 : 0) << one.err;
        const run_bytes mapped = run_in_child(fasta, values, format_native, nullptr, UINT32_MAX, 1);
        EXPECT_EQ(mapped.status, one.status) << "one thread, mapped";
        EXPECT_EQ(mapped.err, one.err) << "one thread, mapped";
        ASSERT_TRUE(mapped.out == one.out) << "one thread, mapped";
        for (int threads : {2, 3, 15}) {
            parallel_options sizes;
            sizes.threads = threads;
            const run_bytes many = run_in_child(fasta, values, format_native, &sizes, UINT32_MAX);
            EXPECT_EQ(many.status, one.status) << threads << " threads";
            EXPECT_EQ(many.err, one.err) << threads << " threads";
            ASSERT_TRUE(many.out == one.out) << threads << " threads";
        }
    }
    std::remove(fasta.c_str());
}

// One thread parses a mapped file's records a stretch of 1 MiB at a time:
// a line's end, a record's end, a Ctrl-Z or a bad byte right at the border
// of a stretch reads as through the stream.
TEST(one_thread_reading, bytes_at_the_border_of_a_stretch_read_as_through_the_stream)
{
    std::mt19937 rng(4242);
    const std::string fasta = temp_path("border.fa");
    const size_t border = size_t{1} << 20; // bytes of bases in the first stretch
    const std::string end_of_text(1, 26);
    const struct {
        const char* what;
        std::string at_border; // its first byte is the last of the stretch
        std::string after;
    } cases[] = {
        {"carriage return and line feed", "\r\n", "ACGTTACG\r\n>next\r\nGATTACA\r\n"},
        {"lone carriage return", "\rA", "CGT\n"},
        {"carriage return at the end of the file", "\r", ""},
        {"line feed", "\nA", "CAGT\n>next\nGGG\n"},
        {"next record", ">next\n", "ACGTACGT\n"},
        {"next record after the border", "A>next\n", "ACGTACGT\n"},
        {"Ctrl-Z", end_of_text, ">next\nACGT\n"},
        {"Ctrl-Z after the border", "A" + end_of_text, "ACGT\n"},
        {"bad byte", "#", "ACGT\n"},
        {"bad byte after the border", "A#", "ACGT\n"},
    };
    for (const auto& c : cases) {
        for (size_t record = 0; record < 2; ++record) {
            // The border in the first record, or in one after a short record.
            std::string text = record == 0 ? "" : ">short\nACACACACACACACACAC\n";
            text += ">long\n" + repeat_rich_bases(rng, border - 1) + c.at_border + c.after;
            std::ofstream(fasta, std::ios::binary) << text;
            settings values;
            const run_bytes one = run_in_child(fasta, values, format_native, nullptr, UINT32_MAX);
            const run_bytes mapped = run_in_child(fasta, values, format_native, nullptr, UINT32_MAX, 1);
            EXPECT_EQ(mapped.status, one.status) << c.what << " in record " << record;
            EXPECT_EQ(mapped.err, one.err) << c.what << " in record " << record;
            EXPECT_TRUE(mapped.out == one.out) << c.what << " in record " << record;
            if (one.status == 0) {
                EXPECT_GT(one.out.size(), 1000u) << c.what; // the long record's repeats
            }
        }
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
