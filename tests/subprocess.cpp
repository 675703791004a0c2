/*
 * Forks a child whose output streams are pipes and reads both to their end in the parent. Only
 * then is the child reaped and its wait status turned into one number. When a pipe or the fork
 * fails, the caller gets the default result, with status -1 and empty strings.
 */
#include "subprocess.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads from both pipes until both are closed, so that neither can fill up
// and stall the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char chunk[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the closed slot stays quiet while the other
                // pipe is still read.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

program_result run_program(const std::string& path, const std::vector<std::string>& argv,
                           const std::string& working_directory)
{
    program_result result;
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        return result;
    std::vector<char*> child_argv;
    for (const std::string& a : argv)
        child_argv.push_back(const_cast<char*>(a.c_str()));
    child_argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // _exit skips the stdio flush and exit handlers inherited from the parent; 126 marks a
        // failed chdir, 127 a failed exec.
        if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0)
            ::_exit(126);
        ::execv(path.c_str(), child_argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return result;
    }
    // End of file arrives only once no write end is open, hence the closes above; waiting first
    // could deadlock on a full pipe.
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // A child that calls exit(3) gives 3; one killed by SIGKILL, signal 9, gives 137.
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.status = 128 + WTERMSIG(wait_status);
    return result;
}
