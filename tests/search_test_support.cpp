#include "search_test_support.h"

#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

exact_record::exact_record(const std::string& description, const std::string& bases)
    : storage(new char[bases.empty() ? 1 : bases.size()])
{
    std::memcpy(record.description, description.data(), std::min<size_t>(description.size(), description_size - 1));
    std::memcpy(storage.get(), bases.data(), bases.size());
    record.bases = storage.get();
    record.length = static_cast<uint32_t>(bases.size());
    record.capacity = bases.size();
}

settings settings_from(const std::vector<std::string>& options)
{
    std::vector<std::string> all = {"tandril"};
    all.insert(all.end(), options.begin(), options.end());
    all.push_back("x.fa");
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    command_line parsed = parse_command_line(static_cast<int>(all.size()), argv.data());
    EXPECT_EQ(parsed.ok, 1) << "command line refused";
    return parsed.values;
}

namespace {

std::string temp_dir()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

} // namespace

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string write_temp_file(const std::string& name, const std::string& text)
{
    std::string path = temp_dir() + "/tandril_test_" + std::to_string(getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

program_run run_program(const std::string& program, const std::vector<std::string>& arguments)
{
    program_run result;
    std::string base = temp_dir() + "/tandril_run_" + std::to_string(getpid());
    std::string out_path = base + ".out", err_path = base + ".err";
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child)
        return result;
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

std::ostream& operator<<(std::ostream& os, const repeat_state& s)
{
    return os << "{start " << s.start << " end " << s.end << " unit " << s.unit_length << " phase " << s.phase
              << " score " << s.score << " mis " << s.mismatches << " ins " << s.insertions << " del "
              << s.deletions << " n " << s.skipped_n << " depth " << s.depth << "}";
}
