#pragma once
// An Xvfb server of this test process, for the camera window; an empty name when none starts.
#include <platform/os/process.hpp>

#include <memory>
#include <string>

namespace qxz::ga_dev::testing {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<vaxo::platform::ChildProcess> server_;
};

}  // namespace qxz::ga_dev::testing
