#include "common/standard_streams.h"

#include "common/fatal_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool is_open(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF; }

// Puts /dev/null on a closed descriptor.  Without /dev/null (a bare chroot)
// the descriptor stays closed, as it was given.
void fill_with_null(int descriptor, int mode)
{
    if (is_open(descriptor))
        return;
    int fd = ::open("/dev/null", mode);
    if (fd < 0 || fd == descriptor)
        return;
    ::dup2(fd, descriptor);
    ::close(fd);
}

} // namespace

void guard_standard_streams()
{
    // Looked at first: filling descriptor 0 or 2 may take the number 1 on
    // the way (and give it back).
    const bool output_open = is_open(1);
    fill_with_null(0, O_RDONLY);
    fill_with_null(2, O_WRONLY);
    if (!output_open) {
        // The wording of every failed write of the report (output_stream).
        std::fprintf(stderr, "error writing output: %s\n", std::strerror(EBADF));
        fatal_exit(1);
    }
}
