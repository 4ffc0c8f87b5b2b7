// An installed program opened with its folders checked one by one, reached directly and through
// a link, beside the kernel's own lookup of the same path (open with O_PATH): the ratio is what
// the check adds to each trackd start and module load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/installed_file_trust.hpp"
#include "platform/os/process.hpp"

namespace {

namespace fs = std::filesystem;
using vaxo::platform::InstalledFile;

// "<temp>/install/bin/trackd", and "<temp>/linked/bin/trackd" a link to it.
struct Install {
    Install() {
        fs::create_directories(program.parent_path());
        fs::create_directories(linked.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        for (const fs::path& p : {root, root / "install", program.parent_path(), root / "linked", linked.parent_path()}) {
            chmod(p.c_str(), 0755);
        }
        fs::create_symlink(program, linked);
    }
    ~Install() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root = fs::temp_directory_path() /
                    ("installed-file-bench-" + std::to_string(vaxo::platform::currentProcessId()));
    fs::path program = root / "install" / "bin" / "trackd";
    fs::path linked = root / "linked" / "bin" / "trackd";
};

const Install& install() {
    static const Install kInstall;
    return kInstall;
}

void KernelLookup(benchmark::State& state) {
    const std::string path = (state.range(0) != 0 ? install().linked : install().program).string();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        close(fd);
    }
}
BENCHMARK(KernelLookup)->ArgName("through_link")->Arg(0)->Arg(1);

void CheckedOpen(benchmark::State& state) {
    const fs::path path = state.range(0) != 0 ? install().linked : install().program;
    for (auto _ : state) {
        const InstalledFile file = InstalledFile::open(path);
        if (!file.trusted()) state.SkipWithError(file.distrust().c_str());
        benchmark::DoNotOptimize(file.descriptor());
    }
}
BENCHMARK(CheckedOpen)->ArgName("through_link")->Arg(0)->Arg(1);

}  // namespace
