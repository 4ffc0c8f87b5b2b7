#pragma once
// Loading of shared libraries by path and symbol look-up in that library only.
#include <memory>
#include <string>

namespace vaxo::platform {

class InstalledFile;

class DynamicLibrary {
public:
    // Null on failure; lastError() then says why.
    static std::unique_ptr<DynamicLibrary> load(const std::string& path, std::string* error = nullptr);
    // Loads the opened, checked file itself, not whatever its path names by now; the library
    // keeps the descriptor, so its number names this library for as long as it is loaded.
    // path() is the file's path. Null when the file is not trusted.
    static std::unique_ptr<DynamicLibrary> load(InstalledFile file, std::string* error = nullptr);
    virtual ~DynamicLibrary() = default;
    virtual void* symbol(const std::string& name) const = 0;  // looked up in this library only
    virtual const std::string& path() const = 0;
};

}  // namespace vaxo::platform
