#pragma once
// Named kernel objects live in one namespace shared by every user of the machine, so each
// name carries the owner's uid and the kind of object it names.
#include <string>

namespace vaxo::platform::posix {

enum class ObjectKind { SharedMemory, Mutex, Event };

// "/orvane-<uid>-<kind>-<escaped name>": a valid shm_open/sem_open name for any text. Bytes
// outside [A-Za-z0-9._-] are %-escaped so that distinct names never meet; an overlong name
// keeps a prefix and ends in a hash of the whole.
std::string objectName(ObjectKind kind, const std::string& name);

}  // namespace vaxo::platform::posix
