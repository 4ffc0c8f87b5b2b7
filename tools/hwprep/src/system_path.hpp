#pragma once
// The machine-wide `Path` value in the machine key store.
#include <string>

namespace vaxo::hwprep {

inline constexpr const char* kEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Appends ";" and `folder` to the machine `Path` unless the value already holds `folder`, in
// any letter case, anywhere; an unreadable or empty `Path` is left alone. Nothing is expanded.
void AddLibFolderToSystemPath(const std::string& folder);

}  // namespace vaxo::hwprep
