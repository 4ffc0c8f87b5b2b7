#include "platform/os/dynamic_library.hpp"

#include <dlfcn.h>

namespace vaxo::platform {
namespace {

class DlLibrary final : public DynamicLibrary {
public:
    DlLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~DlLibrary() override { dlclose(handle_); }
    void* symbol(const std::string& name) const override { return dlsym(handle_, name.c_str()); }
    const std::string& path() const override { return path_; }

private:
    void* handle_;
    std::string path_;
};

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& path, std::string* error) {
    // dlopen of an empty path would hand back the program itself.
    if (path.empty()) {
        if (error != nullptr) {
            *error = "empty library path";
        }
        return nullptr;
    }
    // Local binding keeps one library's symbols from resolving another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* why = dlerror();
            *error = why != nullptr ? why : "cannot load " + path;
        }
        return nullptr;
    }
    return std::make_unique<DlLibrary>(handle, path);
}

}  // namespace vaxo::platform
