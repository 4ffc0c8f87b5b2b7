#pragma once
// How many processor cores this process may run on: the cores of its affinity mask (a process
// pinned with taskset or confined by a cgroup's cpuset sees only those), at least one.
namespace vaxo::platform {

int usableCoreCount();

}  // namespace vaxo::platform
