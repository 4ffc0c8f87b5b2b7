/*
 * Estimates free cores from the difference between two readings of the kernel's counters. The
 * constructor takes the first reading, and current() takes another once the interval has passed
 * and keeps it as the next base. If the core list or the first reading fails, the answer stays at
 * the usable count. current() changes its state without a lock; ThreadPool calls it under its
 * launch lock.
 */
#include "spare_cores.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vaxo::models::runtime {
namespace {

// Long enough for the kernel's tick counters to say something (ticks are 10 ms), short enough to
// follow a game that starts or stops.
constexpr std::chrono::milliseconds kInterval{250};
constexpr double kTicksPerSecond = 100.0;  // USER_HZ of the counters

// "0-3,6,8-9" -> {0, 1, 2, 3, 6, 8, 9}
std::vector<int32_t> parse_core_list(const std::string& text) {
    std::vector<int32_t> cores;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        const size_t dash = part.find('-');
        try {
            const int32_t first = std::stoi(part.substr(0, dash));
            const int32_t last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
            // The cap on the total keeps a huge range from filling memory.
            for (int32_t c = first; c <= last && cores.size() < 4096; ++c) cores.push_back(c);
        } catch (const std::exception&) {
            return {};
        }
    }
    // take() searches this list with binary_search, which needs it sorted.
    std::sort(cores.begin(), cores.end());
    return cores;
}

std::vector<int32_t> affinity_cores() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cpus_allowed_list:", 0) == 0) return parse_core_list(line.substr(line.find(':') + 1));
    }
    return {};
}

}  // namespace

SpareCores::SpareCores(int32_t usable) : usable_(usable), cores_(affinity_cores()), spare_(usable) {
    readable_ = !cores_.empty() && take(last_);
}

bool SpareCores::take(Sample& sample) const {
    std::ifstream stat("/proc/stat");
    if (!stat) return false;
    double idle_ticks = 0;
    size_t found = 0;
    for (std::string line; std::getline(stat, line);) {
        // Skips the "cpu" line with the totals, whose fourth character is a space, and keeps
        // "cpu0", "cpu1" and so on.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        int32_t core = -1;
        double user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
        fields >> core >> user >> nice >> system >> idle >> iowait;
        if (!fields || !std::binary_search(cores_.begin(), cores_.end(), core)) continue;
        idle_ticks += idle + iowait;
        ++found;
    }
    if (found == 0) return false;
    sample.at = std::chrono::steady_clock::now();
    sample.idle_seconds = idle_ticks / kTicksPerSecond;
    sample.own_run_seconds = 0;
    sample.own_queued_seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double run_ns = 0, queued_ns = 0;
        // A thread may end between the listing and this read; it then adds nothing.
        if (schedstat >> run_ns >> queued_ns) {
            sample.own_run_seconds += run_ns * 1e-9;
            sample.own_queued_seconds += queued_ns * 1e-9;
        }
    }
    return !error;
}

int32_t SpareCores::current() {
    if (!readable_ || std::chrono::steady_clock::now() - last_.at < kInterval) return spare_;
    Sample now;
    // last_ is left alone, so the next call tries again at once.
    if (!take(now)) return spare_;
    const double wall = std::chrono::duration<double>(now.at - last_.at).count();
    // The sums cover living threads only, so they can shrink when one ends; the difference is then
    // held at 0.
    const double ran = std::max(0.0, now.own_run_seconds - last_.own_run_seconds);
    const double queued = std::max(0.0, now.own_queued_seconds - last_.own_queued_seconds);
    const double uncontended = ran + queued > 0 ? ran / (ran + queued) : 1.0;
    // Over 0.25 s with 0.5 s idle, 0.3 s run and 0.1 s queued, uncontended is 0.75 and the result
    // (0.5 + 0.225) / 0.25 = 2.9, rounded to 3. The interval test above keeps wall from being 0.
    const double free_cores = (now.idle_seconds - last_.idle_seconds + ran * uncontended) / wall;
    last_ = now;
    spare_ = std::clamp(static_cast<int32_t>(std::lround(free_cores)), 1, usable_);
    return spare_;
}

}  // namespace vaxo::models::runtime
