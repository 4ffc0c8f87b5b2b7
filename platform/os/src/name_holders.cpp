#include "name_holders.hpp"

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vaxo::platform::posix {
namespace {

// Where shm_open keeps its objects on Linux.
constexpr const char* kSharedMemoryFolder = "/dev/shm";

int lockRetryingInterrupts(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

bool nameRefersTo(int fd, const std::string& objectName) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && held.st_nlink > 0 &&
           stat((kSharedMemoryFolder + objectName).c_str(), &named) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

}  // namespace

bool joinHolders(int fd, const std::string& objectName) {
    // Blocks only while a leaving holder removes the name; the check below then sees it gone.
    return lockRetryingInterrupts(fd, LOCK_SH) == 0 && nameRefersTo(fd, objectName);
}

void leaveHolders(int fd, const std::string& objectName) {
    // Only with no other holder left does the lock turn exclusive; a holder joining meanwhile
    // waits for it and then finds the name gone.
    if (lockRetryingInterrupts(fd, LOCK_EX | LOCK_NB) == 0 && nameRefersTo(fd, objectName)) {
        shm_unlink(objectName.c_str());
    }
    close(fd);
}

}  // namespace vaxo::platform::posix
