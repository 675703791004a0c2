/*
 * Turns fuzzing bytes into a tandril command line. fuzz_options draws flags and values from the
 * provider one after another, so adding or moving a draw changes what a saved input stands for.
 * fuzz_build_command then puts the program name and file name around the options and fills the
 * pointer array that the parser takes.
 */
#include "fuzz_settings.h"

#include <cstdint>

namespace {

// A value from [low, high]: often one of its ends, otherwise anywhere.
int32_t pick(FuzzedDataProvider& in, int32_t low, int32_t high)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return low;
    case 1: return high;
    // With [0, 1000] this draws from 0 to 10; with [1, 5] the end 11 is cut to 5. The sum cannot
    // overflow while low is 1 or less, as it is for the callers here.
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

std::vector<std::string> fuzz_options(FuzzedDataProvider& in)
{
    std::vector<std::string> args;
    for (const char* flag : {"-a", "-x", "-z", "-j", "-p", "-A"})
        if (in.ConsumeBool())
            args.emplace_back(flag);
    int32_t max_unit = pick(in, 1, 5);
    // Bounded by the unit just drawn, so -v does not exceed -u: after -u 3 it lies in 1 to 3.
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
    const char* formats[] = {"--format=native", "--format=bed", "--format=gff3", "--format=tsv"};
    if (in.ConsumeBool())
        args.emplace_back(formats[in.ConsumeIntegralInRange(0, 3)]);
    return args;
}

void fuzz_build_command(fuzz_command& command, const std::vector<std::string>& options, const char* file_name)
{
    command.args = {"tandril"};
    command.args.insert(command.args.end(), options.begin(), options.end());
    command.args.emplace_back(file_name);
    command.argv.clear();
    // Pointers are taken only once args is complete, since a growing vector may move its strings
    // and leave them dangling.
    for (std::string& a : command.args)
        command.argv.push_back(a.data());
    command.argv.push_back(nullptr);
}
