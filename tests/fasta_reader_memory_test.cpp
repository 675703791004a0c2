// The bases buffer of a record under the allocator's eye: its 1 MiB steps,
// the final shrink, what happens when memory runs out, and the longest
// record that a 32-bit length can count (checked with a lowered limit).
//
// This executable is linked with the allocator's malloc, calloc and realloc
// wrapped,
// so that the calls of the reader can be counted and made to fail.
#include "fasta_reader.h"

#include "common/input_stream.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

namespace {

// Allocator calls seen while watching, and the one to fail (counted from 1;
// 0 fails none).
struct allocator_watch {
    int watching = 0;
    size_t malloc_sizes[64];
    int malloc_calls = 0;
    int fail_malloc_call = 0;
    size_t realloc_sizes[64];
    int realloc_calls = 0;
    int fail_realloc_call = 0;
    size_t calloc_sizes[64];
    int calloc_calls = 0;
    int fail_calloc_call = 0;
};

allocator_watch watch;

} // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    if (watch.watching) {
        int call = ++watch.malloc_calls;
        if (call <= 64)
            watch.malloc_sizes[call - 1] = size;
        if (call == watch.fail_malloc_call)
            return nullptr;
    }
    return __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (watch.watching) {
        int call = ++watch.calloc_calls;
        if (call <= 64)
            watch.calloc_sizes[call - 1] = count * size;
        if (call == watch.fail_calloc_call)
            return nullptr;
    }
    return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    if (watch.watching) {
        int call = ++watch.realloc_calls;
        if (call <= 64)
            watch.realloc_sizes[call - 1] = size;
        if (call == watch.fail_realloc_call)
            return nullptr; // the block stays as it was
    }
    return __real_realloc(block, size);
}

namespace {

constexpr size_t step = 1048576;

struct fasta_reader_memory : ::testing::Test {
    scratch_dir dir;
    std::string path;

    void SetUp() override { watch = allocator_watch{}; }
    void TearDown() override { watch.watching = 0; }

    // Opens one record of count bases ("ACGT" over and over, 70 to a line).
    void open_record(size_t count, const std::string& extra = "")
    {
        std::string text = ">big\n";
        for (size_t i = 0; i < count; ++i) {
            text += "ACGT"[i % 4];
            if (i % 70 == 69)
                text += '\n';
        }
        path = dir.write("in.fa", text + "\n" + extra);
        open_input(path.c_str());
        reset_input();
    }

    sequence_record* read_watched()
    {
        watch.watching = 1;
        sequence_record* r = read_record(path.c_str());
        watch.watching = 0;
        return r;
    }
};

bool holds_bases(const sequence_record* r, size_t count)
{
    if (r == nullptr || r->length != count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (r->bases[i] != "ACGT"[i % 4])
            return false;
    return true;
}

TEST_F(fasta_reader_memory, a_short_record_starts_at_one_step_and_shrinks_to_its_length)
{
    open_record(4);
    sequence_record* r = read_watched();
    ASSERT_TRUE(holds_bases(r, 4));
    ASSERT_EQ(watch.calloc_calls, 1); // the frame, its description cleared
    EXPECT_EQ(watch.calloc_sizes[0], sizeof(sequence_record));
    ASSERT_EQ(watch.malloc_calls, 1); // the bases
    EXPECT_EQ(watch.malloc_sizes[0], step);
    ASSERT_EQ(watch.realloc_calls, 1);
    EXPECT_EQ(watch.realloc_sizes[0], 4u);
    free_record(r);
}

// The buffer grows before each byte is read once it is full: a record that
// fills it exactly grows once more before its end is seen.
TEST_F(fasta_reader_memory, buffer_grows_in_steps_of_one_mebibyte)
{
    const struct {
        size_t count;
        std::vector<size_t> reallocs;
    } cases[] = {
        {step - 1, {step - 1}},
        {step, {2 * step, step}},
        {step + 1, {2 * step, step + 1}},
        {3 * step + 5, {2 * step, 3 * step, 4 * step, 3 * step + 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        watch = allocator_watch{};
        open_record(c.count);
        sequence_record* r = read_watched();
        ASSERT_TRUE(holds_bases(r, c.count));
        EXPECT_EQ(r->capacity, c.count);
        ASSERT_EQ(static_cast<size_t>(watch.realloc_calls), c.reallocs.size());
        for (size_t i = 0; i < c.reallocs.size(); ++i)
            EXPECT_EQ(watch.realloc_sizes[i], c.reallocs[i]) << "call " << i;
        free_record(r);
    }
}

TEST_F(fasta_reader_memory, failed_shrink_keeps_the_larger_buffer_with_every_base)
{
    for (size_t count : {size_t{4}, step, step + 1}) {
        SCOPED_TRACE(count);
        watch = allocator_watch{};
        open_record(count, ">next\nGG\n");
        watch.fail_realloc_call = count < step ? 1 : 2; // the shrink
        sequence_record* r = read_watched();
        ASSERT_TRUE(holds_bases(r, count));
        EXPECT_EQ(r->capacity, count < step ? step : 2 * step);
        free_record(r);
        sequence_record* next = read_record(path.c_str());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(std::string(next->bases, next->length), "GG");
        free_record(next);
    }
}

TEST_F(fasta_reader_memory, failed_growth_ends_the_run)
{
    EXPECT_EXIT(
        {
            open_record(2 * step + 1);
            watch.fail_realloc_call = 2;
            read_watched();
        },
        testing::ExitedWithCode(1), "^Unable to realloc to 3145728 bytes\\.\n$");
}

TEST_F(fasta_reader_memory, failed_first_allocation_ends_the_run)
{
    for (int fail_frame : {1, 0}) {
        SCOPED_TRACE(fail_frame);
        EXPECT_EXIT(
            {
                open_record(10);
                if (fail_frame)
                    watch.fail_calloc_call = 1;
                else
                    watch.fail_malloc_call = 1;
                read_watched();
            },
            testing::ExitedWithCode(1), "^unable to malloc\\(\\) memory for sequence\\.\n$");
    }
}

TEST_F(fasta_reader_memory, longest_record_is_what_a_32_bit_length_counts)
{
    EXPECT_EQ(record_length_limit, 4294967295u);
}

// A record one base longer than the limit ends the run; one of exactly the
// limit is read whole, and the next record after it too.
TEST_F(fasta_reader_memory, record_at_the_length_limit)
{
    const uint64_t saved = record_length_limit;
    for (uint64_t limit : {uint64_t{10}, uint64_t{step}}) {
        SCOPED_TRACE(limit);
        record_length_limit = limit;
        open_record(limit, ">next\nACGT\n");
        sequence_record* r = read_record(path.c_str());
        EXPECT_TRUE(holds_bases(r, limit));
        free_record(r);
        r = read_record(path.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->length, 4u);
        free_record(r);

        EXPECT_EXIT(
            {
                open_record(limit + 1);
                read_record(path.c_str());
            },
            testing::ExitedWithCode(1),
            "^sequence too long in file " + path + ": more than " + std::to_string(limit) + " bases\n$");
    }
    record_length_limit = saved;
}

// Bytes that add no base (X, blanks, line feeds) do not count.
TEST_F(fasta_reader_memory, dropped_bytes_do_not_count_towards_the_limit)
{
    const uint64_t saved = record_length_limit;
    record_length_limit = 10;
    path = dir.write("in.fa", ">x\nACGTACGTAC X x \n\nXX\n");
    open_input(path.c_str());
    reset_input();
    sequence_record* r = read_record(path.c_str());
    EXPECT_TRUE(r != nullptr && r->length == 10);
    free_record(r);
    record_length_limit = saved;
}

} // namespace
