#pragma once
// A named object lives as long as some process holds it, the lifetime every caller expects of
// a named object: each holder keeps a shared flock on the object's descriptor, and the holder
// that leaves last removes the name. A holder that dies loses its lock with its descriptors.
#include <string>

namespace vaxo::platform::posix {

// Takes the holder's lock on `fd`, just opened by `objectName`. False when the name no longer
// refers to that object (its last holder removed it meanwhile): the caller closes `fd` and
// opens the name afresh, so it never ends up alone with an object nobody else can find.
bool joinHolders(int fd, const std::string& objectName);

// Closes `fd`; the last holder also removes the name, unless it names a newer object by then.
void leaveHolders(int fd, const std::string& objectName);

}  // namespace vaxo::platform::posix
