/*
 * Runs shell command lines for the tests and keeps their files in one temporary directory. The
 * first scratch_path call makes that directory and registers its removal at exit; later calls only
 * join a name to it. Names and paths built into commands here pass through shell_quote first.
 */
#include "shell_run.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped one and reopens it: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

namespace {

std::string scratch_directory;
pid_t scratch_owner = 0; // a forked child that ends through exit() leaves the directory to its parent

void remove_scratch_directory()
{
    if (!scratch_directory.empty() && getpid() == scratch_owner)
        std::system(("rm -rf " + shell_quote(scratch_directory)).c_str());
}

} // namespace

std::string scratch_path(const std::string& name)
{
    if (scratch_directory.empty()) {
        // A writable array, since mkdtemp replaces the XXXXXX in place.
        char pattern[] = "/tmp/tandril-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        scratch_directory = pattern;
        scratch_owner = getpid();
        std::atexit(remove_scratch_directory);
    }
    return scratch_directory + "/" + name;
}

program_result run_shell(const std::string& command)
{
    return run_program("/bin/sh", {"sh", "-c", command});
}

int have_tool(const std::string& name)
{
    // command is a shell builtin, so the lookup needs sh.
    return run_shell("command -v " + shell_quote(name)).status == 0;
}

std::string plain_data_file(const std::string& name)
{
    std::string path = scratch_path(name);
    struct stat info {};
    // Inflates only when nothing exists at the path yet.
    if (stat(path.c_str(), &info) != 0) {
        std::string source = std::string(TEST_DATA_DIR) + "/" + name + ".gz";
        program_result r = run_shell("gzip -dc " + shell_quote(source) + " > " + shell_quote(path));
        if (r.status != 0)
            throw std::runtime_error("cannot inflate " + source + ": " + r.err);
    }
    return path;
}
