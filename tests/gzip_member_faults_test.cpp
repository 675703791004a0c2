// What may follow the last gzip member, and the words for a damaged member,
// for both programs.  Zero bytes after the last member are padding (tape
// blocks, archives rounded up) that gzip and zcat accept: the run reads the
// file as if they were absent.  Anything else after the last member stays
// an error, also behind zero bytes.  A damaged member is worded the same by
// the builds on either inflate library: a header checksum (FHCRC) that does
// not match is an invalid header, any fault inside the deflate stream is
// invalid deflate data.
#include "gzip_two_records.h"
#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t gzip_header_size = 10;

uint32_t crc32_of(const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The member with its one deflate block marked with the reserved block type 3.
std::string with_reserved_block_type()
{
    std::string damaged = two_records_gz;
    damaged[gzip_header_size] = static_cast<char>(damaged[gzip_header_size] | 0x06);
    return damaged;
}

// The member with the FHCRC flag and a header checksum, changed by `damage`
// (0 keeps it right).
std::string with_header_checksum(uint16_t damage)
{
    std::string header = two_records_gz.substr(0, gzip_header_size);
    header[3] = static_cast<char>(header[3] | 0x02);
    const uint16_t check = static_cast<uint16_t>((crc32_of(header) & 0xffffu) ^ damage);
    return header + static_cast<char>(check & 0xff) + static_cast<char>(check >> 8) +
           two_records_gz.substr(gzip_header_size);
}

// What a run reports before it ends.
enum reported { nothing, first_record, whole_file, whole_file_twice };

struct file_case {
    const char* what;
    std::string file;
    int status;          // 0, or 1 with the message below
    const char* reason;  // of "error in compressed file NAME: REASON"
    reported out;        // a fault after a member's data comes before its last record's end is known
};

std::vector<file_case> cases()
{
    const std::string zeros_past_a_block(300000, '\0'); // more than one block of compressed input
    const char* const after = "data after the last gzip member";
    return {
        {"one zero byte", two_records_gz + std::string(1, '\0'), 0, "", whole_file},
        {"a tape block of zeros", two_records_gz + std::string(512, '\0'), 0, "", whole_file},
        {"zeros over several blocks", two_records_gz + zeros_past_a_block, 0, "", whole_file},
        {"zeros after two members", two_records_gz + two_records_gz + std::string(64, '\0'), 0, "", whole_file_twice},
        {"a byte after zeros", two_records_gz + std::string(512, '\0') + "x", 1, after, first_record},
        {"a byte after zeros over several blocks", two_records_gz + zeros_past_a_block + "\x01", 1, after,
         first_record},
        {"a member after zeros", two_records_gz + std::string(16, '\0') + two_records_gz, 1, after,
         first_record},
        {"text after the member", two_records_gz + "trailing\n", 1, after, first_record},
        {"a right header checksum", with_header_checksum(0), 0, "", whole_file},
        {"a wrong header checksum", with_header_checksum(0x1234), 1, "invalid gzip header", nothing},
        {"a wrong header checksum in a second member", two_records_gz + with_header_checksum(0x0100), 1,
         "invalid gzip header", first_record},
        {"a reserved deflate block type", with_reserved_block_type(), 1, "invalid deflate data", nothing},
    };
}

TEST(gzip_member_faults, zero_padding_is_ignored_and_other_faults_worded_alike)
{
    for (const program& p : programs()) {
        scratch_dir dir;
        program_result whole = run_program(p.path, {p.name, dir.write("whole.gz", two_records_gz)}, dir.path);
        ASSERT_EQ(whole.status, 0) << p.name;
        const size_t second = whole.out.find(">r2");
        ASSERT_NE(second, std::string::npos) << p.name;
        program_result twice =
            run_program(p.path, {p.name, dir.write("twice.gz", two_records_gz + two_records_gz)}, dir.path);
        ASSERT_EQ(twice.status, 0) << p.name;
        const std::string reports[] = {"", whole.out.substr(0, second), whole.out, twice.out};
        for (const file_case& c : cases()) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.what);
            const std::string path = dir.write("case.gz", c.file);
            program_result r = run_program(p.path, {p.name, path}, dir.path);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.status == 0 ? "" : "error in compressed file " + path + ": " + c.reason + "\n");
            EXPECT_EQ(r.out, reports[c.out]);
        }
    }
}

} // namespace
