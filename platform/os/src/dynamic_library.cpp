#include "platform/os/dynamic_library.hpp"

#include <dlfcn.h>

#include <optional>

#include "platform/os/installed_file_trust.hpp"

namespace vaxo::platform {
namespace {

class DlLibrary final : public DynamicLibrary {
public:
    DlLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    DlLibrary(void* handle, InstalledFile file) : handle_(handle), path_(file.path().string()), file_(std::move(file)) {}
    ~DlLibrary() override { dlclose(handle_); }
    void* symbol(const std::string& name) const override { return dlsym(handle_, name.c_str()); }
    const std::string& path() const override { return path_; }

private:
    void* handle_;
    std::string path_;
    // The loader knows the library by its descriptor's name: that number is not reused before
    // the library is closed.
    std::optional<InstalledFile> file_;
};

void* openLibrary(const std::string& path, const std::string& shown, std::string* error) {
    // Local binding keeps one library's symbols from resolving another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : "cannot load " + shown;
    }
    return handle;
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& path, std::string* error) {
    // dlopen of an empty path would hand back the program itself.
    if (path.empty()) {
        if (error != nullptr) {
            *error = "empty library path";
        }
        return nullptr;
    }
    void* handle = openLibrary(path, path, error);
    return handle != nullptr ? std::make_unique<DlLibrary>(handle, path) : nullptr;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(InstalledFile file, std::string* error) {
    if (!file.trusted()) {
        if (error != nullptr) {
            *error = file.distrust();
        }
        return nullptr;
    }
    void* handle = openLibrary(file.descriptorPath(), file.path().string(), error);
    return handle != nullptr ? std::make_unique<DlLibrary>(handle, std::move(file)) : nullptr;
}

}  // namespace vaxo::platform
