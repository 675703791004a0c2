// The record reader of tandril-classic on long seeded random records: runs
// of letters in both cases (read sixteen bytes at a time, through line
// feeds), into new frames or one frame used again, broken by the
// bytes it passes over, against the normalisation written out plainly; and
// a bad byte at every place of a run ends the run with its message.
#include "classic/classic_reader.h"

#include "common/input_stream.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string upper_case(char c) { return std::string(1, (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c); }

TEST(classic_reader, runs_of_letters_against_the_normalisation)
{
    std::mt19937 random(21);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string passed_over = " \t\n";
    scratch_dir dir;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> expected;
        std::string text;
        for (int record = 0; record < 3; ++record) {
            text += ">r" + std::to_string(record) + (round == 2 ? "\r\n" : "\n");
            std::string bases;
            // Around the first capacity, so that growing falls inside runs.
            const size_t count = 819200 - 40 + random() % 80 + (record == 2 ? 819200 : 0);
            while (bases.size() < count) {
                size_t run = random() % 3 == 0 ? random() % 20 : random() % 200;
                for (size_t i = 0; i < run; ++i) {
                    char c = letters[random() % letters.size()];
                    text += c;
                    bases += upper_case(c);
                }
                if (round == 2 && random() % 2 == 0)
                    text += "\r\n";
                else
                    text += passed_over[random() % passed_over.size()];
            }
            expected.push_back(bases);
        }
        const std::string path = dir.write("in.fa", text);
        open_input(path.c_str());
        reset_input();
        // Round 1 reads every record into one frame, as the program does.
        classic_record* frame = round == 1 ? classic_new_record() : nullptr;
        for (size_t i = 0; i < expected.size(); ++i) {
            classic_record* r = frame;
            if (frame != nullptr)
                ASSERT_EQ(classic_read_record_into(path.c_str(), frame), 1);
            else
                r = classic_read_record(path.c_str());
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->length, expected[i].size());
            EXPECT_TRUE(std::string(r->bases, r->length) == expected[i]) << "bases of record " << i << " differ";
            if (frame == nullptr)
                classic_free_record(r);
        }
        EXPECT_EQ(classic_read_record(path.c_str()), nullptr);
        classic_free_record(frame);
    }
}

TEST(classic_reader, bad_byte_at_every_place_of_a_run)
{
    scratch_dir dir;
    for (const char bad : {'-', '1', '\x80', '@', '[', '`', '{'}) {
        for (int at = 0; at < 40; ++at) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned char>(bad)) + " at " + std::to_string(at));
            std::string bases = std::string(at, 'c') + bad + std::string(40, 'G');
            const std::string path = dir.write("in.fa", ">s\nACGT\n" + bases + "\n");
            EXPECT_EXIT(
                {
                    open_input(path.c_str());
                    reset_input();
                    classic_read_record(path.c_str());
                },
                testing::ExitedWithCode(1), "^bad char in sequence, file " + path + ": [" + std::string(1, bad) + "]\n$");
        }
    }
}

} // namespace
