// The input stream: bytes of a file handed out one at a time under the text
// rules (CR LF as LF, a lone CR kept, Ctrl-Z ends the input), with one byte
// of pushback, across the boundaries of the 10240-byte blocks.
#include "common/input_stream.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The text rules of input_stream.h written as plainly as possible: the
// input ends at the first
// Ctrl-Z, and each CR directly followed by LF becomes one LF.
std::string translated(const std::string& raw)
{
    std::string cut = raw.substr(0, raw.find('\x1a'));
    std::string t;
    for (size_t i = 0; i < cut.size(); ++i) {
        if (cut[i] == '\r' && i + 1 < cut.size() && cut[i + 1] == '\n')
            continue; // the LF that follows stands for the pair
        t += cut[i];
    }
    return t;
}

// Every byte the stream delivers until its end, checking its invariants on
// the way: at_end stays 0 while bytes come and is set by the call that finds
// none.
std::string read_all()
{
    std::string got;
    unsigned char c = 0;
    for (;;) {
        int delivered = next_char(&c);
        EXPECT_LE(0, the_input.position);
        EXPECT_LE(the_input.position, the_input.filled);
        EXPECT_LE(the_input.filled, input_block_size);
        if (!delivered)
            break;
        EXPECT_EQ(the_input.at_end, 0) << "at byte " << got.size();
        got += static_cast<char>(c);
        if (got.size() > (1u << 24))
            break; // a stream that never ends
    }
    EXPECT_EQ(the_input.at_end, 1);
    return got;
}

struct input_stream_test : ::testing::Test {
    scratch_dir dir;

    void open_bytes(const std::string& bytes)
    {
        open_input(dir.write("in.txt", bytes).c_str());
        reset_input();
    }

    // Opens the bytes and expects exactly their translation, then the end
    // for good.
    void expect_delivers(const std::string& raw, const std::string& expected)
    {
        open_bytes(raw);
        std::string got = read_all();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(got[i])),
                      static_cast<int>(static_cast<unsigned char>(expected[i])))
                << "at byte " << i;
        unsigned char c = 'q';
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(next_char(&c), 0);
            EXPECT_EQ(c, 'q') << "nothing is delivered at the end";
            EXPECT_EQ(the_input.at_end, 1);
        }
    }
};

// Bytes without CR or Ctrl-Z, varied so that a lost or repeated byte shows.
std::string plain_bytes(size_t count)
{
    std::string t;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(i % 251);
        if (c == '\r' || c == 26)
            c = 'a';
        t += static_cast<char>(c);
    }
    return t;
}

TEST_F(input_stream_test, empty_file_ends_at_the_first_call)
{
    open_bytes("");
    EXPECT_EQ(the_input.at_end, 0);
    unsigned char c;
    EXPECT_EQ(next_char(&c), 0);
    EXPECT_EQ(the_input.at_end, 1);
    EXPECT_EQ(next_char(&c), 0);
    EXPECT_EQ(the_input.at_end, 1);
}

TEST_F(input_stream_test, files_around_whole_blocks_lose_and_repeat_nothing)
{
    for (size_t size : {1u, 10239u, 10240u, 10241u, 20479u, 20480u, 20481u, 30720u}) {
        SCOPED_TRACE(size);
        std::string raw = plain_bytes(size);
        expect_delivers(raw, raw);
    }
}

TEST_F(input_stream_test, zero_bytes_are_delivered)
{
    expect_delivers(std::string("\0A\0\0", 4), std::string("\0A\0\0", 4));
    std::string zeros(10240, '\0');
    expect_delivers(zeros, zeros);
}

TEST_F(input_stream_test, carriage_returns_in_one_block)
{
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"A\r\nB\r\n", "A\nB\n"},
        {"A\rB", "A\rB"},       // a lone CR is kept
        {"AB\r", "AB\r"},       // also as the last byte
        {"\r", "\r"},
        {"\r\r\n", "\r\n"},     // the first CR is lone, the second pairs
        {"\r\r", "\r\r"},
        {"\n\r", "\n\r"},
        {"\r\n\r\n", "\n\n"},
        {"A\x1a" "B", "A"},     // Ctrl-Z ends the input
        {"\x1a" "ABC", ""},
        {"A\r\x1a\n", "A\r"},   // a CR before Ctrl-Z is lone
        {"A\r\n\x1a", "A\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.raw)));
        expect_delivers(c.raw, c.expected);
    }
}

// A two-byte pattern placed at every offset around the first and second
// block boundaries of a file, whatever the size of the blocks read from it.
TEST_F(input_stream_test, carriage_returns_at_every_offset_around_block_boundaries)
{
    const char* patterns[] = {"\r\n", "\rA", "\r\r", "\r\x1a", "\x1a", "\r\r\n"};
    for (const char* pattern : patterns) {
        for (size_t base : {10240u, 20480u}) {
            for (size_t offset = base - 4; offset <= base + 3; ++offset) {
                std::string raw(base + 40, 'G');
                raw.replace(offset, std::string(pattern).size(), pattern);
                SCOPED_TRACE(testing::PrintToString(std::string(pattern)) + " at " + std::to_string(offset));
                expect_delivers(raw, translated(raw));
            }
        }
    }
}

// The pattern as the very last bytes of a file that ends at or near a block
// boundary: a held CR must come out when the file ends.
TEST_F(input_stream_test, carriage_return_as_last_byte_near_block_boundaries)
{
    for (size_t size : {10238u, 10239u, 10240u, 10241u, 20480u}) {
        for (const char* tail : {"\r", "\r\n", "\r\r"}) {
            std::string raw(size, 'C');
            std::string t = tail;
            raw.replace(size - t.size(), t.size(), t);
            SCOPED_TRACE(testing::PrintToString(t) + " ending a file of " + std::to_string(size));
            expect_delivers(raw, translated(raw));
        }
    }
}

// CR LF line ends throughout: the blocks shrink, and every block boundary
// falls somewhere inside or between pairs.
TEST_F(input_stream_test, crlf_line_ends_throughout)
{
    std::string raw;
    while (raw.size() < 50000)
        raw += "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACG\r\n";
    expect_delivers(raw, translated(raw));
    std::string pairs;
    for (int i = 0; i < 10240; ++i)
        pairs += "\r\n";
    expect_delivers(pairs, std::string(10240, '\n'));
}

// Seeded random files rich in CR, LF and Ctrl-Z, of sizes around the block
// boundaries, against translated, the plain statement of those rules.
TEST_F(input_stream_test, random_files_against_the_text_rules)
{
    std::mt19937 random(20261230);
    const char alphabet[] = {'\r', '\r', '\n', 'A', 'T'};
    for (int round = 0; round < 120; ++round) {
        size_t size = 10240 * (1 + round % 3) - 6 + random() % 12;
        if (round % 10 == 9)
            size = random() % 40000;
        std::string raw;
        for (size_t i = 0; i < size; ++i)
            raw += alphabet[random() % sizeof alphabet];
        if (round % 4 == 3 && size > 0)
            raw[random() % size] = '\x1a';
        SCOPED_TRACE("round " + std::to_string(round) + ", size " + std::to_string(size));
        expect_delivers(raw, translated(raw));
        if (HasFatalFailure())
            return;
    }
}

TEST_F(input_stream_test, ctrl_z_ends_the_input_for_good)
{
    open_bytes(plain_bytes(100) + "\x1a" + plain_bytes(20000));
    EXPECT_EQ(read_all(), plain_bytes(100));
    reset_input(); // clears at_end, but the file stays ended
    EXPECT_EQ(the_input.at_end, 0);
    unsigned char c;
    EXPECT_EQ(next_char(&c), 0);
    EXPECT_EQ(the_input.at_end, 1);
}

TEST_F(input_stream_test, pushback_comes_first_then_the_stream_goes_on)
{
    open_bytes("AB");
    unsigned char c;
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(c, 'A');
    push_back_char('>');
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(c, '>');
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(c, 'B');
    EXPECT_EQ(next_char(&c), 0);
}

TEST_F(input_stream_test, second_pushback_replaces_the_first)
{
    open_bytes("AB");
    unsigned char c;
    ASSERT_EQ(next_char(&c), 1);
    push_back_char('x');
    push_back_char('y');
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(c, 'y');
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(c, 'B');
}

TEST_F(input_stream_test, pushback_is_delivered_even_after_the_end)
{
    open_bytes("A");
    unsigned char c;
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(next_char(&c), 0);
    EXPECT_EQ(the_input.at_end, 1);
    push_back_char('>');
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(c, '>');
    EXPECT_EQ(next_char(&c), 0);
    EXPECT_EQ(the_input.at_end, 1);
}

// Giving a byte back just before or after a refill.
TEST_F(input_stream_test, pushback_around_a_block_boundary)
{
    std::string raw = plain_bytes(20480 + 5);
    for (int taken = 10238; taken <= 10242; ++taken) {
        SCOPED_TRACE(taken);
        open_bytes(raw);
        std::string got;
        unsigned char c = 0;
        for (int i = 0; i < taken; ++i) {
            ASSERT_EQ(next_char(&c), 1);
            got += static_cast<char>(c);
        }
        push_back_char(static_cast<unsigned char>(got.back()));
        got.pop_back();
        got += read_all();
        EXPECT_EQ(got, raw);
    }
}

TEST_F(input_stream_test, reset_drops_the_pushback_and_clears_the_end)
{
    open_bytes("AB");
    push_back_char('z');
    reset_input();
    unsigned char c;
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(c, 'A');
    ASSERT_EQ(next_char(&c), 1);
    EXPECT_EQ(next_char(&c), 0);
    EXPECT_EQ(the_input.at_end, 1);
    reset_input();
    EXPECT_EQ(the_input.at_end, 0);
    EXPECT_EQ(next_char(&c), 0);
    EXPECT_EQ(the_input.at_end, 1);
}

// Input from a pipe arrives in pieces of any size, down to a single CR
// whose meaning only the next piece decides.  Whatever the pieces, the bytes
// delivered are those of the whole text.
TEST(input_stream_pipe, pieces_of_any_size)
{
    const std::vector<std::vector<std::string>> texts = {
        {"A", "\r", "\n", "B"},
        {"A\r", "\nB\r", "C"},
        {"\r", "\r", "\n", "\r"},
        {"AC\r", "\x1a", "GT"},
        {"A\r", ""},
    };
    for (const std::vector<std::string>& pieces : texts) {
        std::string whole;
        for (const std::string& p : pieces)
            whole += p;
        SCOPED_TRACE(testing::PrintToString(whole));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string read_end = "/proc/self/fd/" + std::to_string(fds[0]);
        open_input(read_end.c_str());
        ::close(fds[0]);
        reset_input();
        std::thread writer([&pieces, fd = fds[1]] {
            for (const std::string& p : pieces) {
                if (!p.empty() && ::write(fd, p.data(), p.size()) < 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(fd);
        });
        std::string got = read_all();
        writer.join();
        EXPECT_EQ(got, translated(whole));
    }
}

} // namespace
