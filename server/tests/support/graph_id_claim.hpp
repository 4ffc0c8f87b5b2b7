#pragma once
// Graph ids name shared buffers of the whole user, so tests that run at the same time must not
// share one. A claim is a file created exclusively; a claim whose owner died is taken over.
#include <cstdint>
#include <filesystem>

namespace vaxo::zorq::trackd_test {

class GraphIdClaim {
public:
    GraphIdClaim();  // waits until an id of the server tests' range is free
    ~GraphIdClaim();
    GraphIdClaim(const GraphIdClaim&) = delete;
    GraphIdClaim& operator=(const GraphIdClaim&) = delete;
    std::uint8_t id() const { return id_; }

private:
    std::filesystem::path file_;
    std::uint8_t id_ = 0;
};

}  // namespace vaxo::zorq::trackd_test
