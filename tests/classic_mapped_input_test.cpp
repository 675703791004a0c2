// tandril-classic parses a plain file straight from its mapped pages and
// reads a pipe through the stream: the two give the same standard output,
// standard error and exit status on the bytes a file may hold, at the
// border of a parsed stretch of 1 MiB too.  Both runs read /dev/stdin, so
// that the messages name the same file.
#include "classic/classic_reader.h"
#include "classic/classic_stored_reader.h"
#include "common/input_stream.h"
#include "scratch_dir.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct both_readers {
    program_result mapped; // standard input redirected from the file
    program_result stream; // the file piped in
};

both_readers run_both(const std::string& path)
{
    const std::string program = shell_quote(TANDRIL_CLASSIC_BIN);
    return {run_shell(program + " /dev/stdin < " + shell_quote(path)),
            run_shell("cat " + shell_quote(path) + " | " + program + " /dev/stdin")};
}

void expect_same(const both_readers& r, const std::string& what)
{
    EXPECT_EQ(r.mapped.status, r.stream.status) << what;
    EXPECT_EQ(r.mapped.err, r.stream.err) << what;
    EXPECT_TRUE(r.mapped.out == r.stream.out) << what;
}

std::string random_letters(std::mt19937& rng, size_t count)
{
    // Mostly a few units repeated, so that repeats are found and reported.
    static const char* units[] = {"CA", "GATA", "TTAGG", "ACGTN"};
    std::string text;
    while (text.size() < count) {
        if (rng() % 4 == 0) {
            text += "ACGT"[rng() % 4];
            continue;
        }
        const std::string unit = units[rng() % 4];
        for (int copies = 2 + static_cast<int>(rng() % 8); copies > 0; --copies)
            text += unit;
    }
    text.resize(count);
    return text;
}

// Records with the bytes the classic reader keeps, passes over or stops
// at: letters of either case (X and the rest), blanks, tabs, CRLF line
// ends, '>' in the middle of a line, records without letters, long
// descriptions (each byte past the field warns), descriptions with
// carriage returns or zero bytes; and in some files one fault.
std::string odd_file(std::mt19937& rng)
{
    std::string text;
    const char* blanks[] = {"\n", " ", "\t", "\r\n"};
    for (int i = static_cast<int>(rng() % 4) - 2; i > 0; --i)
        text += blanks[rng() % 4];
    const std::string line_end = rng() % 3 == 0 ? "\r\n" : "\n";
    for (int record = 1 + static_cast<int>(rng() % 12); record > 0; --record) {
        std::string description = ">r" + std::to_string(rng() % 5);
        switch (rng() % 5) {
        case 0: description += " a>b\tc"; break;
        case 1: description += std::string(1, '\0') + "z\r"; break;
        case 2: description.append(1, ' ').append(1020 + rng() % 10, 'd'); break;
        default: break;
        }
        text += description + line_end;
        std::string bases = random_letters(rng, rng() % 5 == 0 ? 0 : 1 + rng() % 3000);
        for (char& c : bases) {
            const int roll = static_cast<int>(rng() % 100);
            if (roll < 10)
                c = static_cast<char>(c - 'A' + 'a');
            else if (roll < 12)
                c = "XxQz"[rng() % 4];
            else if (roll < 13)
                c = " \t"[rng() % 2];
        }
        const size_t width = rng() % 4 == 0 ? 1 + rng() % 100 : 60;
        for (size_t at = 0; at < bases.size(); at += width)
            text += bases.substr(at, width) + (at + width < bases.size() || rng() % 6 != 0 ? line_end : "");
    }
    if (rng() % 6 == 0)
        text += ">at the end";
    if (rng() % 3 == 0 && !text.empty()) {
        const std::string faults[] = {"#", "7", std::string(1, '\0'), "\rA", "-", std::string(1, 26)};
        text.insert(rng() % text.size(), faults[rng() % 6]);
    }
    return text;
}

TEST(classic_mapped_input, odd_files_read_as_through_the_stream)
{
    std::mt19937 rng(1717);
    scratch_dir dir;
    int failed = 0;
    int warned = 0;
    for (int file = 0; file < 60; ++file) {
        const std::string path = dir.write("odd.fa", odd_file(rng));
        const both_readers r = run_both(path);
        expect_same(r, "file " + std::to_string(file));
        failed += r.stream.status != 0;
        warned += r.stream.err.find("warning: description line truncated") != std::string::npos;
    }
    // The files hold faults and long descriptions, not only clean records.
    EXPECT_GT(failed, 5);
    EXPECT_GT(warned, 5);
}

TEST(classic_mapped_input, bytes_at_the_border_of_a_stretch_read_as_through_the_stream)
{
    std::mt19937 rng(1818);
    scratch_dir dir;
    const size_t border = size_t{1} << 20; // bytes of letters in the first stretch
    const std::string end_of_text(1, 26);
    const struct {
        const char* what;
        std::string at_border; // its first byte is the last of the stretch
        std::string after;
    } cases[] = {
        {"carriage return and line feed", "\r\n", "ACGTTACG\r\n>next\r\nGATTACA\r\n"},
        {"lone carriage return", "\rA", "CGT\n"},
        {"carriage return at the end of the file", "\r", ""},
        {"next record", ">next\n", "ACGTACGT\n"},
        {"Ctrl-Z", end_of_text, ">next\nACGT\n"},
        {"bad byte", "#", "ACGT\n"},
        {"bad byte after the border", "A#", "ACGT\n"},
    };
    for (const auto& c : cases) {
        const std::string path =
            dir.write("border.fa", ">short\nCACACACACACACACACA\n>long\n" + random_letters(rng, border - 1) +
                                       c.at_border + c.after);
        const both_readers r = run_both(path);
        expect_same(r, c.what);
        if (r.stream.status == 0) {
            EXPECT_GT(r.stream.out.size(), 1000u) << c.what; // the long record's repeats
        }
    }
}

TEST(classic_mapped_input, long_description_cut_short_by_the_end_of_the_input_still_warns)
{
    // The input ends inside the description: its characters past the
    // stored ones were read, and warned about, before it ended.
    scratch_dir dir;
    const std::string end_of_text(1, 26);
    const std::string long_line = ">r " + std::string(1100, 'd');
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"end of the file", ""},
        {"carriage return at the end of the file", "\r"},
        {"Ctrl-Z inside the line", "dd" + end_of_text + "dd\nACGT\n"},
        {"carriage return before a Ctrl-Z", "\r" + end_of_text},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write("cut.fa", ">first\nCACACACACACACACACACA\n" + long_line + c.tail);
        const both_readers r = run_both(path);
        expect_same(r, c.what);
        EXPECT_NE(r.stream.err.find("warning: description line truncated"), std::string::npos) << c.what;
    }
}

// Every record of the file through one of the two readers: its
// description and its bases.
std::vector<std::string> records_read(const std::string& path, bool mapped)
{
    open_input(path.c_str());
    reset_input();
    classic_stored_reader stored;
    if (mapped) {
        EXPECT_EQ(classic_open_stored(stored), 1);
    }
    classic_record* frame = classic_new_record();
    std::vector<std::string> records;
    while (mapped ? !stored.at_end : !the_input.at_end) {
        if (mapped ? classic_read_stored_record(stored, path.c_str(), frame)
                   : classic_read_record_into(path.c_str(), frame))
            records.push_back(std::string(frame->description, classic_description_length(*frame)) + "|" +
                              std::string(frame->bases, frame->length));
    }
    classic_free_record(frame);
    classic_close_stored(stored);
    return records;
}

// Runs of letters of both cases broken by line feeds (also CRLF), blanks
// and tabs at every place of a vector, in records around the first
// capacity and long enough to cross stretches, read with every vector
// width the processor has.
TEST(classic_mapped_input, letters_at_every_vector_width_read_as_through_the_stream)
{
    std::mt19937 rng(1919);
    scratch_dir dir;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char* breaks[] = {"\n", "\r\n", " ", "\t"};
    std::string text;
    for (int record = 0; record < 6; ++record) {
        text += ">r" + std::to_string(record) + (record % 2 ? "\r\n" : "\n");
        const size_t count = record < 3 ? 1 + rng() % 300 : 819200 - 100 + rng() % 1200000;
        for (size_t i = 0; i < count; ++i) {
            text += letters[rng() % letters.size()];
            if (rng() % 61 == 0)
                text += breaks[rng() % 4];
        }
        text += "\n";
    }
    const std::string path = dir.write("letters.fa", text);
    const std::vector<std::string> expected = records_read(path, false);
    ASSERT_EQ(expected.size(), 6u);
    const int widest = classic_stored_vector_bytes;
    for (int width : {64, 32, 0}) {
        if (width > widest)
            continue;
        classic_stored_vector_bytes = width;
        EXPECT_TRUE(records_read(path, true) == expected) << "vectors of " << width << " bytes";
    }
    classic_stored_vector_bytes = widest;
}

} // namespace
