// The FASTA record reader: a table of input files with the records they
// give, or the message and status they end with; and long records that grow
// the bases buffer.
#include "fasta_reader.h"

#include "common/input_stream.h"
#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct record_text {
    std::string description; // the text before the zero bytes of the field
    std::string bases;
};

struct reading {
    std::vector<record_text> records;
    std::string err;
};

// How a test reads the records: each into a new frame (read_record), or
// all into one frame used again and again (read_record_into), as the
// drivers do.
enum class frames { new_each, one_for_all };

// Reads every record, checking each record's shape: the field zero-filled
// after its text (also after a longer description of an earlier record),
// bases of exactly length bytes in a buffer shrunk to that length (or one
// at least that long, in a frame used again).
reading read_records_of(const std::string& path, frames how = frames::new_each)
{
    reading result;
    open_input(path.c_str());
    reset_input();
    testing::internal::CaptureStderr();
    auto* frame = static_cast<sequence_record*>(std::calloc(1, sizeof(sequence_record)));
    while (!the_input.at_end) {
        sequence_record* r = frame;
        if (how == frames::new_each) {
            r = read_record(path.c_str());
            if (r == nullptr)
                continue;
        } else if (!read_record_into(path.c_str(), frame)) {
            continue;
        }
        int text_length = description_text_length(r->description);
        std::string field(r->description, description_size);
        EXPECT_EQ(field.find_first_not_of('\0', static_cast<size_t>(text_length)), std::string::npos)
            << "bytes after the description text are not zero";
        EXPECT_GE(r->length, 1u);
        if (how == frames::new_each) {
            EXPECT_EQ(r->capacity, r->length) << "bases buffer not shrunk";
        } else {
            EXPECT_GE(r->capacity, r->length);
        }
        result.records.push_back({field.substr(0, static_cast<size_t>(text_length)),
                                  std::string(r->bases, r->length)});
        if (how == frames::new_each)
            free_record(r);
    }
    free_record(frame);
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

std::string with_file_name(std::string text, const std::string& name)
{
    const std::string token = "{file}";
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + name.size()))
        text.replace(at, token.size(), name);
    return text;
}

struct fasta_case {
    const char* name;
    std::string input;
    std::vector<record_text> records; // read before the run ends
    std::string err;                  // "{file}" stands for the file name
    int status;
};

std::string null_message(const std::string& description)
{
    return "? Null sequence encountered in file {file} (ignored)\n  " + description + "\n";
}

const std::string description_1024 = ">" + std::string(1023, 'd');
const std::string description_1500 = ">" + std::string(1023, 'd') + std::string(476, 'e');

const std::vector<fasta_case>& fasta_cases()
{
    static const std::vector<fasta_case> cases = {
        // Records and their description lines.
        {"empty file", "", {}, "", 0},
        {"only empty and blank lines", "\n  \n\t\n\n \t \n", {}, "", 0},
        {"one record", ">a\nACGT\n", {{">a", "ACGT"}}, "", 0},
        {"two records", ">a\nAC\nGT\n>b c\nTTAA\n", {{">a", "ACGT"}, {">b c", "TTAA"}}, "", 0},
        {"no final line feed", ">a\nACGT", {{">a", "ACGT"}}, "", 0},
        {"blanks, tabs and empty lines before '>'", "\n \t\n\n  \t>a b\tc \nAC\n", {{">a b\tc ", "AC"}}, "", 0},
        {"blank lines between records", ">a\nAC\n\n  \n>b\nG\n", {{">a", "AC"}, {">b", "G"}}, "", 0},
        {"CR LF line ends", "\r\n>a x\r\nAC\r\nGT\r\n>b\r\nT\r\n", {{">a x", "ACGT"}, {">b", "T"}}, "", 0},
        {"lone CR kept in a description", ">a\rb\nAC\n", {{">a\rb", "AC"}}, "", 0},
        {"description of exactly 1024 characters", description_1024 + "\nAC\n", {{description_1024, "AC"}}, "", 0},
        {"description of 1025 characters", description_1024 + "Z\nAC\n", {{description_1024, "AC"}}, "", 0},
        {"description of 1500 characters, then its bases", description_1500 + "\nACGT\n>b\nT\n",
         {{description_1024, "ACGT"}, {">b", "T"}}, "", 0},
        {"'>' in the middle of a line", ">a\nACG>b x\nTT\n", {{">a", "ACG"}, {">b x", "TT"}}, "", 0},
        {"'>' twice", ">a\nAC\n>>b\nG\n", {{">a", "AC"}, {">>b", "G"}}, "", 0},
        {"a null record whose description holds a zero byte, then a longer one", std::string(">a\0bcd\n>567\nA\n", 14),
         {{">567", "A"}}, null_message(">a"), 0},
        {"a description across the end of an input block",
         ">a\n" + std::string(10225, 'A') + "\n>" + std::string(40, 'd') + " x\nAC\n",
         {{">a", std::string(10225, 'A')}, {">" + std::string(40, 'd') + " x", "AC"}}, "", 0},
        {"a long record, then a short one", ">a\n" + std::string(3000, 'G') + "\n>b\nTA\n",
         {{">a", std::string(3000, 'G')}, {">b", "TA"}}, "", 0},

        // Bases: upper-cased, X dropped, other letters, '-' and '*' as N.
        {"every lower-case letter", ">a\nabcdefghijklmnopqrstuvwxyz\n", {{">a", "ANCNNNGNNNNNNNNNNNNTNNNNN"}}, "", 0},
        {"every upper-case letter", ">a\nABCDEFGHIJKLMNOPQRSTUVWXYZ\n", {{">a", "ANCNNNGNNNNNNNNNNNNTNNNNN"}}, "", 0},
        {"x and X vanish", ">a\nACxXxGT\nXx\n", {{">a", "ACGT"}}, "", 0},
        {"gaps and stops", ">a\nA-C*G\n--\n", {{">a", "ANCNGNN"}}, "", 0},
        {"blanks and tabs in sequence lines", ">a\nA C\tG\n\n  T \n", {{">a", "ACGT"}}, "", 0},
        {"Ctrl-Z ends the input", ">a\nAC\x1aGT\n>b\nAA\n", {{">a", "AC"}}, "", 0},

        // Records without bases.
        {"two description lines in a row", ">a\n>b\nAC\n", {{">b", "AC"}}, null_message(">a"), 0},
        {"description line at the end", ">a\nAC\n>b\n", {{">a", "AC"}}, null_message(">b"), 0},
        {"only blank lines and X after the description", ">a x\n\n \t\nXxX\n>b\nG\n", {{">b", "G"}},
         null_message(">a x"), 0},
        {"null record with a 1500-character description", description_1500 + "\n>b\nT\n", {{">b", "T"}},
         null_message(description_1024), 0},
        {"null record whose description holds a zero byte", std::string(">a\0b\n>c\nA\n", 10), {{">c", "A"}},
         null_message(">a"), 0},
        {"three null records", ">a\n>b\n\n>c\n", {}, null_message(">a") + null_message(">b") + null_message(">c"), 0},

        // The input ends inside a description line: dropped without a word.
        {"file ends inside a description", ">a\nAC\n>b", {{">a", "AC"}}, "", 0},
        {"file ends right after '>'", ">a\nAC\n>", {{">a", "AC"}}, "", 0},
        {"file ends inside an indented description", ">a\nAC\n  >b x", {{">a", "AC"}}, "", 0},
        {"only a description without line feed", ">seq9", {}, "", 0},
        {"text without any line feed", "ACGT 1234 .,;", {}, "", 0},
        {"text without line feed but with a lone CR", "AC\rGT", {}, "", 0},

        // The first line of text does not begin with '>'.
        {"bases before the first '>'", "ACGT\n>a\nAC\n", {}, "format error in input file:  missing '>'\n", 1},
        {"indented text before the first '>'", "\n  \tx y\n>a\nAC\n", {}, "format error in input file:  missing '>'\n", 1},
        {"lone CR before the '>'", "\r>a\nAC\n", {}, "format error in input file:  missing '>'\n", 1},

        // Bytes not allowed in a sequence.
        {"a digit", ">a\nAC1G\n", {}, "bad char in sequence, file {file}: 1\n", 1},
        {"a dot", ">a\nAC.G\n", {}, "bad char in sequence, file {file}: .\n", 1},
        {"a lone CR", ">a\nAC\rG\n", {}, "bad char in sequence, file {file}: \r\n", 1},
        {"a lone CR at the end of the file", ">a\nACG\r", {}, "bad char in sequence, file {file}: \r\n", 1},
        {"a byte above 127", ">a\nAC\xc3G\n", {}, "bad char in sequence, file {file}: \xc3\n", 1},
        // Inside long runs of bases, which the reader takes eight at a time:
        // A and a with the top bit set are still bad characters.
        {"A with the top bit set among bases", ">a\n" + std::string(37, 'C') + "\xc1" + std::string(30, 'G') + "\n", {},
         "bad char in sequence, file {file}: \xc1\n", 1},
        {"a with the top bit set among bases", ">a\n" + std::string(40, 't') + "\xe1" + std::string(30, 'a') + "\n", {},
         "bad char in sequence, file {file}: \xe1\n", 1},
        {"a zero byte", std::string(">a\nAC\0G\n", 8), {}, std::string("bad char in sequence, file {file}: \0\n", 37), 1},
        {"a bad byte in the second record", ">a\nAC\n>b\nG#\n", {{">a", "AC"}}, "bad char in sequence, file {file}: #\n", 1},
    };
    return cases;
}

TEST(read_record, table_of_input_files)
{
    scratch_dir dir;
    for (const fasta_case& c : fasta_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("in.fa", c.input);

        // The program: its messages and its status.
        program_result r = run_program(TANDRIL_BIN, {"tandril", "in.fa"}, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, with_file_name(c.err, "in.fa"));
        if (c.records.empty()) {
            EXPECT_EQ(r.out, "");
        }

        // The records themselves, read directly when the run goes through
        // (a fatal condition would end this process too).
        if (c.status != 0 || r.status != 0)
            continue;
        for (frames how : {frames::new_each, frames::one_for_all}) {
            reading got = read_records_of(path, how);
            EXPECT_EQ(got.err, with_file_name(c.err, path));
            ASSERT_EQ(got.records.size(), c.records.size());
            for (size_t i = 0; i < got.records.size(); ++i) {
                EXPECT_EQ(got.records[i].description, c.records[i].description) << "record " << i;
                EXPECT_EQ(got.records[i].bases, c.records[i].bases) << "record " << i;
            }
        }
    }
}

TEST(read_record, none_once_the_stream_is_at_its_end)
{
    scratch_dir dir;
    std::string path = dir.write("in.fa", ">a\nAC\n");
    open_input(path.c_str());
    reset_input();
    sequence_record* r = read_record(path.c_str());
    ASSERT_NE(r, nullptr);
    free_record(r);
    EXPECT_EQ(the_input.at_end, 1);
    EXPECT_EQ(read_record(path.c_str()), nullptr);
    EXPECT_EQ(read_record(path.c_str()), nullptr);
}

// Bases in lines of 60, cycling through the four letters with a period
// that does not divide the buffer step, so that a shifted byte shows.
std::string base_lines(size_t count, std::string& bases)
{
    const char letters[] = "ACGTTGCAAGC";
    bases.clear();
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char b = letters[i % 11];
        bases += b;
        text += b;
        if (i % 60 == 59)
            text += '\n';
    }
    return text;
}

// Records at and around whole multiples of the 1 MiB step of the bases
// buffer, each followed by another record whose '>' stands right behind the
// last base or on the next line.
TEST(read_record, records_around_the_buffer_step)
{
    scratch_dir dir;
    const size_t step = 1048576;
    for (size_t count : {step - 1, step, step + 1, 2 * step, 2 * step + 1}) {
        for (const char* between : {"\n", ""}) {
            SCOPED_TRACE(std::to_string(count) + (*between ? " with a line feed" : " with '>' attached"));
            std::string bases;
            std::string text = ">long\n" + base_lines(count, bases) + between + ">next\nGA\n";
            reading got = read_records_of(dir.write("in.fa", text));
            EXPECT_EQ(got.err, "");
            ASSERT_EQ(got.records.size(), 2u);
            EXPECT_EQ(got.records[0].description, ">long");
            ASSERT_EQ(got.records[0].bases.size(), count);
            EXPECT_TRUE(got.records[0].bases == bases) << "bases differ";
            EXPECT_EQ(got.records[1].bases, "GA");
        }
    }
}

// Seeded random records of every byte the reader accepts, against the
// normalisation written out plainly.
void random_records_against_the_normalisation()
{
    std::mt19937 random(1230);
    const std::string accepted = "acgtnxACGTNXrRyY-* \t\n\n";
    scratch_dir dir;
    for (int round = 0; round < 4; ++round) {
        size_t size = 300000 + random() % 2500000;
        std::vector<record_text> expected;
        std::string text;
        for (int record = 0; record < 3; ++record) {
            record_text r{">r" + std::to_string(record), ""};
            text += r.description + "\n";
            size_t count = record == 1 ? 17 : size;
            for (size_t i = 0; i < count; ++i) {
                char c = accepted[random() % accepted.size()];
                text += c;
                char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
                if (upper == 'A' || upper == 'C' || upper == 'G' || upper == 'T')
                    r.bases += upper;
                else if (upper != 'X' && upper != ' ' && upper != '\t' && upper != '\n')
                    r.bases += 'N';
            }
            expected.push_back(r);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        // Odd rounds read every record into one frame (long, short, long).
        reading got = read_records_of(dir.write("in.fa", text), round % 2 ? frames::one_for_all : frames::new_each);
        EXPECT_EQ(got.err, "");
        ASSERT_EQ(got.records.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got.records[i].description, expected[i].description);
            EXPECT_EQ(got.records[i].bases.size(), expected[i].bases.size());
            EXPECT_TRUE(got.records[i].bases == expected[i].bases) << "bases of record " << i << " differ";
        }
    }
}

// Long runs of a, c, g and t in both cases (read eight bytes at a time),
// broken at random places by every other byte the reader accepts, with
// record sizes around the buffer step.
void runs_of_bases_against_the_normalisation()
{
    std::mt19937 random(8);
    const std::string run_letters = "acgtACGT";
    const std::string others = "nxNXrRyY-* \t\n";
    scratch_dir dir;
    for (int round = 0; round < 4; ++round) {
        std::vector<record_text> expected;
        std::string text;
        for (int record = 0; record < 3; ++record) {
            record_text r{">r" + std::to_string(record), ""};
            text += r.description + "\n";
            size_t count = 1048576 - 40 + random() % 80 + (round == 3 ? 1048576 : 0);
            while (r.bases.size() < count) {
                size_t run = random() % 3 == 0 ? random() % 9 : random() % 200;
                for (size_t i = 0; i < run; ++i) {
                    char c = run_letters[random() % run_letters.size()];
                    text += c;
                    r.bases += static_cast<char>(c & ~0x20);
                }
                char c = others[random() % others.size()];
                text += c;
                char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
                if (upper != 'X' && upper != ' ' && upper != '\t' && upper != '\n')
                    r.bases += 'N';
            }
            expected.push_back(r);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        // Odd rounds read every record into one frame (long, short, long).
        reading got = read_records_of(dir.write("in.fa", text), round % 2 ? frames::one_for_all : frames::new_each);
        EXPECT_EQ(got.err, "");
        ASSERT_EQ(got.records.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got.records[i].bases.size(), expected[i].bases.size());
            EXPECT_TRUE(got.records[i].bases == expected[i].bases) << "bases of record " << i << " differ";
        }
    }
}

} // namespace

// Each width of vector that the reader may store bases with, as far as
// this processor has it.
template <typename Check>
void at_every_vector_width(Check check)
{
    const int widest = reader_vector_bytes;
    for (int width : {64, 32, 16, 0}) {
        if (width > widest)
            continue;
        SCOPED_TRACE("vectors of " + std::to_string(width) + " bytes");
        reader_vector_bytes = width;
        check();
    }
    reader_vector_bytes = widest;
}

TEST(read_record, random_records_against_the_normalisation)
{
    at_every_vector_width(random_records_against_the_normalisation);
}

TEST(read_record, runs_of_bases_against_the_normalisation)
{
    at_every_vector_width(runs_of_bases_against_the_normalisation);
}
