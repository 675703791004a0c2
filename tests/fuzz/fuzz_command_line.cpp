// Fuzzing of tandril's command line: random argument vectors (the input cut
// at zero bytes) through parse_command_line.  Besides the sanitizers, every
// accepted command line must hold settings inside their ranges, and every
// argument must read as the number that exact arithmetic gives, saturated.
#include "command_line.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The number a text reads as: white space, a sign, digits; saturated to
// the 32-bit range.  Exact because it stops growing far above the range.
int64_t expected_number(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    int sign = 1;
    if (*p == '+' || *p == '-')
        sign = *p++ == '-' ? -1 : 1;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < (int64_t{1} << 40))
            value = value * 10 + (*p - '0');
    value *= sign;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return value;
}

void check_accepted(const command_line& c, int argc, char* const argv[])
{
    const settings& values = c.values;
    if (c.run.input_file != nullptr) {
        // Named by --input ("-" is standard input); nothing may follow it.
        bool standard_input = std::strcmp(c.run.input_file, "-") == 0;
        if (standard_input ? std::strcmp(c.file_name, "/dev/stdin") != 0 : c.file_name != c.run.input_file)
            fuzz_fail("the file name is not the one --input gave");
    } else if (c.file_name != argv[argc - 1]) {
        fuzz_fail("the file name is not the last argument");
    }
    if (values.report.min_copies_milli < 0 || values.report.min_copies_milli > 1000000000 || values.report.min_span < 0 ||
        values.report.merge_gap < -1 || values.report.motif_name < 0 || values.report.motif_name > 2 ||
        (values.report.acgt_only != 0 && values.report.acgt_only != 1))
        fuzz_fail("a catalog setting out of range");
    if (values.search.min_unit < 1 || values.search.max_unit > 5 || values.search.min_unit > values.search.max_unit)
        fuzz_fail("unit lengths out of range");
    if (values.search.match_score < 1 || values.search.mismatch_score > -1 || values.search.min_score < 1 || values.search.fail_score > -1)
        fuzz_fail("a score out of range");
    if (values.search.errors_per_100 > 100 || values.search.max_degrade < 1 || values.search.max_recursion < 0)
        fuzz_fail("-e, -d or -r out of range");
    if (values.report.flank_length < 0 || values.report.flank_length > 1000 || values.search.min_length < 0 || values.report.line_width < -1)
        fuzz_fail("-F, -L or -l out of range");
    if (values.search.max_recursion == 0 && values.search.mismatch_score != -60000)
        fuzz_fail("-r 0 without the mismatch score -60000");
    int64_t m = values.search.match_score;
    if (values.search.recursion_gate != 0 && values.search.recursion_gate != m && values.search.recursion_gate != 2 * m)
        fuzz_fail("recursion gate neither 0, m nor 2m");
    for (int32_t flag : {values.report.find_unit, values.report.collapse_strand, values.report.show_all, values.search.adjust_first_unit, values.report.percent_score,
                         values.search.auto_recursion})
        if (flag != 0 && flag != 1)
            fuzz_fail("a flag other than 0 or 1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces;
    pieces.emplace_back("tandril");
    std::string piece;
    for (size_t i = 0; i < size && pieces.size() < 64; ++i) {
        if (data[i] == 0) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(static_cast<char>(data[i]));
        }
    }
    if (!piece.empty() && pieces.size() < 64)
        pieces.push_back(piece);
    std::vector<char*> argv;
    for (std::string& p : pieces)
        argv.push_back(p.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(pieces.size());

    for (int i = 1; i < argc; ++i)
        if (read_number(argv[i]) != expected_number(argv[i]))
            fuzz_fail("read_number differs from exact reading");

    command_line c = parse_command_line(argc, argv.data());
    if (c.ok)
        check_accepted(c, argc, argv.data());
    return 0;
}
