#include "classic_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string temp_dir()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != 0 ? dir : "/tmp";
}

std::string make_temp_path()
{
    std::string path = temp_dir() + "/classic_test_XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return path;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

classic_temp_file::classic_temp_file(const std::string& text) : path(make_temp_path())
{
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

classic_temp_file::~classic_temp_file() { std::remove(path.c_str()); }

classic_run_result classic_run(const std::string& program, const std::vector<std::string>& arguments,
                               const char* out_path)
{
    classic_temp_file out_file("");
    classic_temp_file err_file("");
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        int out_fd = ::open(out_path != nullptr ? out_path : out_file.path.c_str(), O_WRONLY | O_TRUNC);
        int err_fd = ::open(err_file.path.c_str(), O_WRONLY | O_TRUNC);
        if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    classic_run_result result;
    result.out = read_file(out_file.path);
    result.err = read_file(err_file.path);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

classic_run_result classic_run_on(const std::string& input)
{
    classic_temp_file file(input);
    classic_run_result result = classic_run(TANDRIL_CLASSIC_BIN, {"tandril-classic", file.path});
    // Messages name the file; the tests write FILE in its place.
    std::string& err = result.err;
    for (size_t at = err.find(file.path); at != std::string::npos; at = err.find(file.path, at))
        err.replace(at, file.path.size(), "FILE");
    return result;
}
