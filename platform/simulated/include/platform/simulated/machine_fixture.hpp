#pragma once
// A machine's answers recorded for tests of the system's device tree: a copy of its /sys made from
// a listing, and what RandR said of its outputs.
#include "platform/devices/system_device_tree.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace vaxo::platform {

// The listing has "path = text" for a file, "path -> target" for a link and "#" for a comment; the
// copy lives in a private temporary folder that goes with the object. Throws std::runtime_error
// for a listing that cannot be read or a line of another form.
class SysfsFixture {
public:
    explicit SysfsFixture(const std::filesystem::path& listing);
    ~SysfsFixture();
    SysfsFixture(const SysfsFixture&) = delete;
    SysfsFixture& operator=(const SysfsFixture&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// One line an output: "name left top width height edid-in-hex" ("-" for none), "#" for a comment.
// Throws std::runtime_error like SysfsFixture.
class RandrFixture final : public RandrSource {
public:
    explicit RandrFixture(const std::filesystem::path& answers);
    std::vector<RandrOutput> outputs() const override { return outputs_; }

private:
    std::vector<RandrOutput> outputs_;
};

}  // namespace vaxo::platform
