#include "shell_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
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

void remove_scratch_directory()
{
    if (!scratch_directory.empty())
        std::system(("rm -rf " + shell_quote(scratch_directory)).c_str());
}

} // namespace

std::string scratch_path(const std::string& name)
{
    if (scratch_directory.empty()) {
        char pattern[] = "/tmp/tandril-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        scratch_directory = pattern;
        std::atexit(remove_scratch_directory);
    }
    return scratch_directory + "/" + name;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

shell_result run_shell(const std::string& command)
{
    static int serial = 0;
    std::string stem = scratch_path("run_" + std::to_string(++serial));
    std::string out_path = stem + ".out";
    std::string err_path = stem + ".err";
    std::string full = "( " + command + " ) </dev/null >" + shell_quote(out_path) + " 2>" + shell_quote(err_path);
    int raw = std::system(full.c_str());
    shell_result result;
    if (raw != -1 && WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    else if (raw != -1 && WIFSIGNALED(raw))
        result.status = 128 + WTERMSIG(raw);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

int have_tool(const std::string& name)
{
    return run_shell("command -v " + shell_quote(name)).status == 0;
}

std::string plain_data_file(const std::string& name)
{
    std::string path = scratch_path(name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        std::string source = std::string(TEST_DATA_DIR) + "/" + name + ".gz";
        shell_result r = run_shell("gzip -dc " + shell_quote(source) + " > " + shell_quote(path));
        if (r.status != 0)
            throw std::runtime_error("cannot inflate " + source + ": " + r.err);
    }
    return path;
}
