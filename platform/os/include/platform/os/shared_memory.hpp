#pragma once
// Named shared memory, per user. A block is zero-filled only when this call created it;
// opening an existing block never touches its contents. A name lasts while some process holds
// its block and goes with the last close; a holder that dies only lets go of it, so a name
// whose every holder died stays until it is opened and closed once more.
#include <cstddef>
#include <memory>
#include <string>

namespace vaxo::platform {

class SharedMemory {
public:
    enum class Mode { OpenOrCreate, OpenExisting };

    // Opens or creates the block `name` (any text; it is mapped to a per-user shm name) of
    // exactly `size` bytes. Returns null on failure, including an existing block whose size
    // differs from `size` (so a mapping never reaches past the end of the object).
    static std::unique_ptr<SharedMemory> open(const std::string& name, std::size_t size,
                                              Mode mode = Mode::OpenOrCreate);
    // Removes the name; existing mappings stay valid.
    static bool unlink(const std::string& name);

    virtual ~SharedMemory() = default;
    virtual void* data() = 0;
    virtual std::size_t size() const = 0;
    virtual bool createdByThisCall() const = 0;
    virtual const std::string& name() const = 0;
};

}  // namespace vaxo::platform
