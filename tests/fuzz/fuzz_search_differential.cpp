// Fuzzing of tandril's search and report against the literal reference
// (tests/reference_search): a valid command line and a record drawn from
// the input, and the report text of scan_sequence compared byte for byte
// with the reference's.  The reference counts its extension calls; a case
// beyond the budget is passed over, since the literal extension's work
// grows exponentially with the depth under some scores.
#include "command_line.h"
#include "fuzz_settings.h"
#include "fuzz_support.h"
#include "output/record_output.h"
#include "record_scan.h"
#include "reference_search.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint64_t reference_call_limit = 20000;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<std::string> options = fuzz_options(in);
    fuzz_command command;
    fuzz_build_command(command, options, "x.fa");
    command_line parsed = parse_command_line(static_cast<int>(command.args.size()), command.argv.data());
    if (!parsed.ok)
        fuzz_fail("a command line of valid values was refused");

    // Bases from the remaining bytes: the low two bits name A, C, G or T;
    // the top sixteenth of the byte values is N.
    std::string bases;
    for (uint8_t b : in.ConsumeRemainingBytes<uint8_t>())
        bases.push_back(b >= 0xF0 ? 'N' : "ACGT"[b & 3]);
    if (bases.empty())
        return 0;
    owned_record record(">fuzz", bases);

    reference_budget budget;
    budget.limit = reference_call_limit;
    std::string expected = reference_scan_report(record.record, parsed.values, budget);
    if (budget.exhausted)
        return 0;
    settings values = parsed.values;
    run_output out; // the native report, the one the reference writes
    scan_sequence(record.record, values, out);
    if (out.text != expected) {
        if (std::getenv("TANDRIL_FUZZ_SHOW") != nullptr) {
            for (std::string& a : command.args)
                std::fprintf(stderr, "%s ", a.c_str());
            std::fprintf(stderr, "\nbases %s\nproduction:\n%s\nreference:\n%s\n", bases.c_str(), out.text.c_str(),
                         expected.c_str());
        }
        fuzz_fail("report differs from the literal reference");
    }
    return 0;
}
