// Faults found by fuzzing (tests/fuzz), each pinned by a test named after
// it with a tiny inline fixture, for each program that reads the input.
#include "gzip_two_records.h"
#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A gzip member with a reserved flag bit set (0x20, 0x40 or 0x80 in its
// fourth byte) is no gzip member: zlib refuses it, but igzip inflated it,
// so the build with igzip read the file as if it were whole.  Now every
// build ends with "invalid gzip header", also for a later member, after
// the report of the records read before.
TEST(gzip_member_with_reserved_flag_bits, is_refused_as_invalid_header)
{
    for (const program& p : programs()) {
        scratch_dir dir;
        program_result whole = run_program(p.path, {p.name, dir.write("whole.gz", two_records_gz)}, dir.path);
        ASSERT_EQ(whole.status, 0) << p.name;
        size_t second = whole.out.find(">r2");
        ASSERT_NE(second, std::string::npos) << p.name;
        for (unsigned char bit : {0x20, 0x40, 0x80}) {
            std::string flagged = two_records_gz;
            flagged[3] = static_cast<char>(flagged[3] | bit);
            for (int later = 0; later < 2; ++later) {
                SCOPED_TRACE(std::string(p.name) + ", flag " + std::to_string(bit) + (later ? ", second member" : ""));
                std::string file = later ? two_records_gz + flagged : flagged;
                std::string path = dir.write("flagged.gz", file);
                program_result r = run_program(p.path, {p.name, path}, dir.path);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "error in compressed file " + path + ": invalid gzip header\n");
                // A second member's fault comes before the end of the first
                // member's last record is known.
                EXPECT_EQ(r.out, later ? whole.out.substr(0, second) : "");
            }
        }
    }
}

} // namespace
