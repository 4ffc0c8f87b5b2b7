// The device-information text written beside a pose log.
#include "a2b1/common/pose_log.hpp"

#include <cmath>
#include <cstdio>

namespace qxz::ga_dev {
namespace {

std::string pair(std::string_view key, std::string_view value) {
    std::string text;
    text.append("\"").append(key).append("\":\"").append(value).append("\"");
    return text;
}

// Gives six decimals, so 1.5 becomes "1.500000". The longest finite float needs 47 characters,
// which fits the buffer.
std::string fixed(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// Rounds up to whole GiB, because the usable memory is often a little below the installed size:
// 17000000000 bytes are about 15.8 GiB and read "16GB".
std::string memoryText(std::uint64_t bytes) {
    const float gib = static_cast<float>(bytes) * (1.0f / 1073741824.0f);
    return std::to_string(static_cast<long long>(std::ceil(gib))) + "GB";
}

std::string_view sensorRangeName(int range) {
    switch (range) {
        case 1: return "ExhibitionMode";
        case 2: return "WatcherMode";
        default: return "CreationMode";
    }
}

}  // namespace

// Returns an empty text when there is no system description. Every value is written as a string,
// numbers included.
std::string WriteDeviceInfoJson(const vaxo::platform::SystemDescription* system, bool autoExposure,
                                float gain, int sensorRange, bool graphicsPriority) {
    if (system == nullptr) return {};
    std::string text = "{\n";
    text += pair("PC NAME", system->computerName) + ",\n";
    text += pair("OS", system->operatingSystem) + ",\n";
    text += pair("CPU", system->processorName) + ",\n";
    text += pair("MEMORY", memoryText(system->totalPhysicalMemoryBytes)) + ",\n";
    text += pair("GPU", system->graphicsAdapterName) + ",\n";
    text += pair("AutoExposure", autoExposure ? "Auto" : "Manual") + ",\n";
    text += pair("Gain", fixed(gain));
    // A negative range leaves out the whole "A2" object. The separating comma is written here and
    // not after the gain, so the text has no trailing comma in either case.
    if (sensorRange >= 0) {
        text += ",\n\"A2\":{\n";
        text += pair("Sensor range", sensorRangeName(sensorRange)) + ",\n";
        text += pair("Graphics processing priority settings",
                     graphicsPriority ? "High Performance Quality" : "High Image Quality");
        text += "\n}";
    }
    text += "\n}\n";
    return text;
}

// Describes the running machine; when that fails, the null pointer makes the result empty.
std::string WriteDeviceInfoJson(bool autoExposure, float gain, int sensorRange, bool graphicsPriority) {
    const auto system = vaxo::platform::describeSystem();
    return WriteDeviceInfoJson(system ? &*system : nullptr, autoExposure, gain, sensorRange, graphicsPriority);
}

}  // namespace qxz::ga_dev
