#pragma once
// What the graph knows of a node before it exists: the manifest (name, library, products,
// inputs, outputs) and the buffer setting of its node thread.
#include <cstdint>
#include <string>
#include <vector>

namespace vaxo::zorq::middleware {

struct ManifestOutput {
    std::string Name;
    std::string Location;  // "Shared", "Local"; "VRAM" is refused when the buffer is made
};

struct NodeManifest {
    std::string NodeName;
    std::string DLL;  // kept for the record, never loaded
    std::vector<std::string> ProductWhiteList;  // empty: every product
    std::vector<std::string> InputData;         // position = input index
    std::vector<ManifestOutput> OutputData;
};

struct NodeSetting {
    std::int32_t Num = 0;  // slots per output ring buffer
    bool UseExternalModule = false;
    float PollingCycle = 4.0f;  // milliseconds; 0 polls without pause
};

}  // namespace vaxo::zorq::middleware
