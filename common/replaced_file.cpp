#include "common/replaced_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporaries not yet committed.  A signal handler reads them, so they
// are plain arrays written before the flag that makes them live.
constexpr int max_uncommitted = 32; // the summary, the page and a report of --output in each format, twice over
char uncommitted_names[max_uncommitted][PATH_MAX];
volatile sig_atomic_t uncommitted_live[max_uncommitted];
int handlers_installed = 0;

// Names longer than this get a short temporary name of their own, so that
// the temporary's name never exceeds the longest name a folder allows.
constexpr size_t longest_plain_base = 200;

void on_fatal_signal(int signal_number)
{
    remove_uncommitted_files();
    // The disposition was reset on entry (SA_RESETHAND): raised again, the
    // signal ends the process as it would have without the handler.
    std::raise(signal_number);
}

// Signals whose default is to end the process.  One the caller ignores or
// handles is left as it is.
void install_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = 1;
    for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
        struct sigaction old;
        if (sigaction(signal_number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler {};
        handler.sa_handler = on_fatal_signal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESETHAND;
        sigaction(signal_number, &handler, nullptr);
    }
}

int free_slot()
{
    for (int i = 0; i < max_uncommitted; ++i) {
        if (!uncommitted_live[i])
            return i;
    }
    return -1;
}

int slot_of(const replaced_file& file)
{
    for (int i = 0; i < max_uncommitted; ++i) {
        if (uncommitted_live[i] && file.temporary == uncommitted_names[i])
            return i;
    }
    return -1;
}

void forget(const replaced_file& file)
{
    int slot = slot_of(file);
    if (slot >= 0)
        uncommitted_live[slot] = 0;
}

mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int open_in_place(replaced_file& file, const char* name)
{
    file.target = name;
    file.temporary.clear();
    file.stream = std::fopen(name, "w");
    return file.stream != nullptr;
}

} // namespace

int open_replaced_file(replaced_file& file, const char* name)
{
    file = replaced_file{};
    struct stat link;
    struct stat existing;
    bool replacing = false;
    if (::lstat(name, &link) == 0) {
        if (::stat(name, &existing) != 0)
            return open_in_place(file, name); // a link to nothing: opening creates its target
        if (S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        if (!S_ISREG(existing.st_mode))
            return open_in_place(file, name);
        // A file that could not be opened for writing is not replaced either.
        if (::access(name, W_OK) != 0)
            return 0;
        char* resolved = ::realpath(name, nullptr);
        if (resolved == nullptr)
            return 0;
        file.target = resolved;
        std::free(resolved);
        replacing = true;
    } else if (errno == ENOENT) {
        file.target = name;
    } else {
        return 0;
    }

    const size_t slash = file.target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : file.target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? file.target : file.target.substr(slash + 1);
    std::string pattern = folder + (base.size() <= longest_plain_base ? base : std::string(".tandril")) + ".partial.XXXXXX";
    const int slot = free_slot();
    if (slot < 0 || pattern.size() >= PATH_MAX) {
        errno = slot < 0 ? EMFILE : ENAMETOOLONG;
        return 0;
    }
    install_handlers();
    std::memcpy(uncommitted_names[slot], pattern.c_str(), pattern.size() + 1);
    uncommitted_live[slot] = 1; // before the file exists: a signal between the two removes nothing
    int fd = ::mkstemp(uncommitted_names[slot]);
    if (fd < 0) {
        int error = errno;
        uncommitted_live[slot] = 0;
        errno = error;
        return 0;
    }
    file.temporary = uncommitted_names[slot];
    ::fchmod(fd, replacing ? existing.st_mode & 07777 : new_file_mode());
    if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            // Not allowed to give it away: it belongs to whoever runs the program.
        }
    }
    file.stream = ::fdopen(fd, "w");
    if (file.stream == nullptr) {
        int error = errno;
        ::close(fd);
        ::unlink(file.temporary.c_str());
        forget(file);
        errno = error;
        return 0;
    }
    return 1;
}

int close_replaced_file(replaced_file& file)
{
    int error = 0;
    if (std::fflush(file.stream) != 0)
        error = errno != 0 ? errno : EIO;
    else if (std::ferror(file.stream) != 0)
        error = EIO; // an earlier write failed; its reason is gone
    // On disk before it takes the name, so that a crash leaves the old file or the new one.
    else if (!file.temporary.empty() && ::fsync(::fileno(file.stream)) != 0)
        error = errno;
    if (std::fclose(file.stream) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    file.stream = nullptr;
    if (error != 0 && !file.temporary.empty()) {
        ::unlink(file.temporary.c_str());
        forget(file);
        file.temporary.clear();
    }
    errno = error;
    return error == 0;
}

int place_replaced_file(replaced_file& file)
{
    if (file.temporary.empty())
        return 1;
    int error = 0;
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        error = errno;
        ::unlink(file.temporary.c_str());
    }
    forget(file);
    file.temporary.clear();
    errno = error;
    return error == 0;
}

void remove_uncommitted_files()
{
    for (int i = 0; i < max_uncommitted; ++i) {
        if (uncommitted_live[i]) {
            ::unlink(uncommitted_names[i]);
            uncommitted_live[i] = 0;
        }
    }
}

int same_file(const char* first, const char* second)
{
    struct stat a;
    struct stat b;
    if (::stat(first, &a) != 0 || ::stat(second, &b) != 0)
        return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
