/*
 * Decompresses with gzip through the shell; a nonzero status discards any partial output.
 */
#include "test_data.h"

#include "shell_run.h"

std::string data_file_text(const std::string& name)
{
    program_result r = run_shell("gzip -dc " + shell_quote(std::string(TEST_DATA_DIR) + "/" + name));
    return r.status == 0 ? r.out : std::string();
}
