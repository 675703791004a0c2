// Fuzzing of a whole tandril run: a valid command line drawn from the input
// (values at the ends of their ranges or anywhere inside), then the rest of
// the input as the FASTA file, through parse_command_line and run_file.
// The report goes to /dev/null; the sanitizers and the leak check watch.
//
// With TANDRIL_FUZZ_SHOW set in the environment, the command line of each
// input is printed to standard error, to turn a finding into a test.
#include "command_line.h"
#include "driver.h"
#include "fuzz_settings.h"
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<std::string> options = fuzz_options(in);
    std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
    fuzz_command command;
    fuzz_build_command(command, options, fuzz_input_file(file.data(), file.size()));
    if (std::getenv("TANDRIL_FUZZ_SHOW") != nullptr) {
        for (std::string& a : command.args)
            std::fprintf(stderr, "%s ", a.c_str());
        std::fprintf(stderr, "(%zu bytes)\n", file.size());
    }
    command_line parsed = parse_command_line(static_cast<int>(command.args.size()), command.argv.data());
    if (!parsed.ok)
        fuzz_fail("a command line of valid values was refused");

    int status = 0;
    fuzz_begin_tracking();
    try {
        status = run_file(parsed.file_name, parsed.values, parsed.run);
    } catch (const fuzz_exit& e) {
        status = e.status;
    }
    fuzz_end_tracking(status != 0);
    if (status != 0 && status != 1)
        fuzz_fail("a run ended with a status other than 0 or 1");
    return 0;
}
