// A second process for the platform tests: each command does one thing with a named object
// and reports through its exit code (probe_exit.hpp).
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/named_event.hpp"
#include "platform/os/named_mutex.hpp"
#include "platform/os/registry.hpp"
#include "platform/os/shared_memory.hpp"
#include "platform/devices/video_capture.hpp"
#include "probe/probe_exit.hpp"
#include "probe/probe_race.hpp"

namespace {

using namespace vaxo::platform;
using namespace vaxo::platform::test;
using namespace std::chrono_literals;

constexpr int kOk = kProbeOk, kFailed = kProbeFailed, kUsage = kProbeUsage, kOpenedExisting = kProbeOpenedExisting,
              kWrongContents = kProbeWrongContents, kOwnerDied = kProbeOwnerDied, kTimedOut = kProbeTimedOut;

constexpr auto kProbeWait = 10s;  // only a guard against a hung test; wakes come far sooner

void setEvent(const char* name) {
    if (auto ready = NamedEvent::open(name)) {
        ready->set();
    }
}

// Tells the test through `readyEvent` that the objects opened so far are held, and keeps them
// until the test sets `releaseEvent`.
int holdUntilReleased(const char* readyEvent, const char* releaseEvent) {
    const auto release = NamedEvent::open(releaseEvent);
    if (!release) {
        return kFailed;
    }
    setEvent(readyEvent);
    return release->wait(std::chrono::duration_cast<std::chrono::milliseconds>(kProbeWait)) ? kOk : kTimedOut;
}

// With `readyEvent` and `releaseEvent`, holds the block until released.
int shmWrite(const char* name, std::size_t size, int byte, const char* readyEvent = nullptr,
             const char* releaseEvent = nullptr) {
    const auto block = SharedMemory::open(name, size);
    if (!block) {
        return kFailed;
    }
    const bool created = block->createdByThisCall();
    if (created) {
        std::memset(block->data(), byte, size);
    }
    if (readyEvent != nullptr) {
        if (const int held = holdUntilReleased(readyEvent, releaseEvent); held != kOk) {
            return held;
        }
    }
    return created ? kOk : kOpenedExisting;
}

// Holds the named event or mutex until released.
int holdObject(const std::string& kind, const char* name, const char* readyEvent, const char* releaseEvent) {
    const auto event = kind == "event" ? NamedEvent::open(name) : nullptr;
    const auto mutex = kind == "mutex" ? NamedMutex::open(name) : nullptr;
    if (!event && !mutex) {
        return kind == "event" || kind == "mutex" ? kFailed : kUsage;
    }
    return holdUntilReleased(readyEvent, releaseEvent);
}

// Opens and closes the block `name` `rounds` times while another process does the same. Each
// holder counts itself both in the raced object and in the control block: the two counts
// differ as soon as two processes hold two different objects under one name.
int shmRace(const char* name, const char* controlName, int rounds) {
    const auto controlBlock = SharedMemory::open(controlName, sizeof(RaceControl), SharedMemory::Mode::OpenExisting);
    if (!controlBlock) {
        return kFailed;
    }
    auto* control = static_cast<RaceControl*>(controlBlock->data());
    control->arrived.fetch_add(1);
    while (control->arrived.load() < kRacers) {
        sched_yield();
    }
    const auto counted = [control](auto&& body) {
        while (control->busy.exchange(1, std::memory_order_acquire) != 0) {
            sched_yield();
        }
        const bool agreed = body();
        control->busy.store(0, std::memory_order_release);
        return agreed;
    };
    for (int round = 0; round < rounds; ++round) {
        const auto block = SharedMemory::open(name, sizeof(RacedBlock));
        if (!block) {
            return kFailed;
        }
        auto* raced = static_cast<RacedBlock*>(block->data());
        const bool agreedOnEntry = counted([&] { return ++raced->holders == ++control->holding; });
        sched_yield();  // holds the block a while, so that the other racer's rounds overlap this one
        const bool agreedOnExit = counted([&] { return raced->holders-- == control->holding--; });
        if (!agreedOnEntry || !agreedOnExit) {
            return kWrongContents;
        }
    }
    return kOk;
}

int shmRead(const char* name, std::size_t size, int byte) {
    const auto block = SharedMemory::open(name, size, SharedMemory::Mode::OpenExisting);
    if (!block) {
        return kFailed;
    }
    const auto* bytes = static_cast<const unsigned char*>(block->data());
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(byte)) {
            return kWrongContents;
        }
    }
    return kOk;
}

int mutexLock(const char* name) {
    const auto mutex = NamedMutex::open(name);
    if (!mutex) {
        return kFailed;
    }
    const auto result = mutex->lock();
    if (result == NamedMutex::LockResult::Failed) {
        return kFailed;
    }
    mutex->unlock();
    return result == NamedMutex::LockResult::AcquiredOwnerDied ? kOwnerDied : kOk;
}

// Adds one to a shared counter `times` times, by a read and a later write that only the mutex
// keeps from interleaving with other processes.
int mutexCount(const char* mutexName, const char* counterName, int times) {
    const auto mutex = NamedMutex::open(mutexName);
    const auto counter = SharedMemory::open(counterName, sizeof(std::uint64_t), SharedMemory::Mode::OpenExisting);
    if (!mutex || !counter) {
        return kFailed;
    }
    auto* value = static_cast<volatile std::uint64_t*>(counter->data());
    for (int i = 0; i < times; ++i) {
        NamedMutexLock lock(*mutex);
        if (!lock.locked()) {
            return kFailed;
        }
        const std::uint64_t seen = *value;
        sched_yield();
        *value = seen + 1;
    }
    return kOk;
}

[[noreturn]] void mutexHold(const char* name, const char* readyEvent) {
    const auto mutex = NamedMutex::open(name);
    if (!mutex || mutex->lock() == NamedMutex::LockResult::Failed) {
        std::_Exit(kFailed);
    }
    setEvent(readyEvent);
    for (;;) {
        pause();
    }
}

int eventWait(const char* name, const char* readyEvent) {
    const auto event = NamedEvent::open(name);
    if (!event) {
        return kFailed;
    }
    setEvent(readyEvent);
    return event->wait(std::chrono::duration_cast<std::chrono::milliseconds>(kProbeWait)) ? kOk : kTimedOut;
}

int eventSet(const char* name, int times) {
    const auto event = NamedEvent::open(name);
    if (!event) {
        return kFailed;
    }
    for (int i = 0; i < times; ++i) {
        if (!event->set()) {
            return kFailed;
        }
    }
    return kOk;
}

// Writes each argument followed by a NUL, so the test sees exactly what arrived.
int writeArgs(const char* file, int argc, char** argv) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < argc; ++i) {
        out.write(argv[i], static_cast<std::streamsize>(std::strlen(argv[i]) + 1));
    }
    return out ? kOk : kFailed;
}

// Writes the values "<prefix>0" ... under one key of the key store, each once.
int registryWrite(const char* key, const char* prefix, int times) {
    for (int i = 0; i < times; ++i) {
        if (!writeRegistryString(key, prefix + std::to_string(i), std::to_string(i))) {
            return kFailed;
        }
    }
    return kOk;
}

int writePid(const char* file) {
    const std::string temp = std::string(file) + ".part";
    {
        std::ofstream out(temp);
        out << getpid();
    }
    return std::rename(temp.c_str(), file) == 0 ? kOk : kFailed;
}

// Whether real cameras can be opened from where this copy of the probe lies, with the loader's
// complaints in `errorFile`: kOk when the V4L2 module is in use, kFailed when it is refused and
// not mapped, kWrongContents when the two disagree.
int videoCapture(const char* errorFile) {
    if (std::freopen(errorFile, "w", stderr) == nullptr) {
        return kUsage;
    }
    const bool supported = VideoCapture::camerasSupported();
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    const bool moduleMapped = mapped.find("liborvane_v4l2_capture.so") != std::string::npos;
    if (supported != moduleMapped) {
        return kWrongContents;
    }
    return supported ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return kUsage;
    }
    const std::string command = argv[1];
    if (command == "shm-write" && argc == 5) {
        return shmWrite(argv[2], std::strtoul(argv[3], nullptr, 10), std::atoi(argv[4]));
    }
    if (command == "shm-write" && argc == 7) {
        return shmWrite(argv[2], std::strtoul(argv[3], nullptr, 10), std::atoi(argv[4]), argv[5], argv[6]);
    }
    if (command == "hold" && argc == 6) {
        return holdObject(argv[2], argv[3], argv[4], argv[5]);
    }
    if (command == "shm-race" && argc == 5) {
        return shmRace(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (command == "shm-read" && argc == 5) {
        return shmRead(argv[2], std::strtoul(argv[3], nullptr, 10), std::atoi(argv[4]));
    }
    if (command == "mutex-lock" && argc == 3) {
        return mutexLock(argv[2]);
    }
    if (command == "mutex-count" && argc == 5) {
        return mutexCount(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (command == "mutex-hold" && argc == 4) {
        mutexHold(argv[2], argv[3]);
    }
    if (command == "event-wait" && argc == 4) {
        return eventWait(argv[2], argv[3]);
    }
    if (command == "event-set" && argc == 4) {
        return eventSet(argv[2], std::atoi(argv[3]));
    }
    if (command == "write-args" && argc >= 3) {
        return writeArgs(argv[2], argc - 3, argv + 3);
    }
    if (command == "registry-write" && argc == 5) {
        return registryWrite(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (command == "write-pid" && argc == 3) {
        return writePid(argv[2]);
    }
    if (command == "video-capture" && argc == 3) {
        return videoCapture(argv[2]);
    }
    if (command == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (command == "sleep") {
        for (;;) {
            pause();
        }
    }
    return kUsage;
}
