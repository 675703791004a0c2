// Fuzzing of a whole tandril run: a valid command line drawn from the input
// (values at the ends of their ranges or anywhere inside), then the rest of
// the input as the FASTA file, through parse_command_line and run_file.
// The report goes to /dev/null; the sanitizers and the leak check watch.
//
// With TANDRIL_FUZZ_SHOW set in the environment, the command line of each
// input is printed to standard error, to turn a finding into a test.
#include "command_line.h"
#include "driver.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A value from [low, high]: often one of its ends, otherwise anywhere.
int32_t pick(FuzzedDataProvider& in, int32_t low, int32_t high)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return low;
    case 1: return high;
    case 2: return in.ConsumeIntegralInRange<int32_t>(low, low + 10 < high ? low + 10 : high);
    default: return in.ConsumeIntegralInRange<int32_t>(low, high);
    }
}

void add_option(std::vector<std::string>& args, const char* option, int32_t value)
{
    args.emplace_back(option);
    args.push_back(std::to_string(value));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<std::string> args{"tandril"};
    for (const char* flag : {"-a", "-x", "-z", "-j", "-p", "-A"})
        if (in.ConsumeBool())
            args.emplace_back(flag);
    int32_t max_unit = pick(in, 1, 5);
    int32_t min_unit = pick(in, 1, max_unit);
    add_option(args, "-u", max_unit);
    add_option(args, "-v", min_unit);
    if (in.ConsumeBool())
        add_option(args, "-m", pick(in, 1, INT32_MAX));
    if (in.ConsumeBool())
        add_option(args, "-n", pick(in, INT32_MIN, -1));
    if (in.ConsumeBool())
        add_option(args, "-s", pick(in, 1, INT32_MAX));
    if (in.ConsumeBool())
        add_option(args, "-f", pick(in, INT32_MIN, -1));
    if (in.ConsumeBool())
        add_option(args, "-e", pick(in, INT32_MIN, 100));
    if (in.ConsumeBool())
        add_option(args, "-d", pick(in, 1, INT32_MAX));
    if (in.ConsumeBool())
        add_option(args, in.ConsumeBool() ? "-R" : "-r", pick(in, 0, 6));
    if (in.ConsumeBool())
        add_option(args, "-F", pick(in, 0, 1000));
    if (in.ConsumeBool())
        add_option(args, "-L", pick(in, 0, INT32_MAX));
    if (in.ConsumeBool())
        add_option(args, "-l", pick(in, -1, INT32_MAX));
    std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
    const char* name = fuzz_input_file(file.data(), file.size());
    args.emplace_back(name);

    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    if (std::getenv("TANDRIL_FUZZ_SHOW") != nullptr) {
        for (std::string& a : args)
            std::fprintf(stderr, "%s ", a.c_str());
        std::fprintf(stderr, "(%zu bytes)\n", file.size());
    }
    argv.push_back(nullptr);
    command_line parsed = parse_command_line(static_cast<int>(args.size()), argv.data());
    if (!parsed.ok)
        fuzz_fail("a command line of valid values was refused");

    int status = 0;
    fuzz_begin_tracking();
    try {
        status = run_file(parsed.file_name, parsed.values);
    } catch (const fuzz_exit& e) {
        status = e.status;
    }
    fuzz_end_tracking(status != 0);
    if (status != 0 && status != 1)
        fuzz_fail("a run ended with a status other than 0 or 1");
    return 0;
}
