#pragma once
// Moving-average smoothing per channel: a jump restarts the channel, values close to the newest
// are averaged over the newest run of close values.
#include <vector>

namespace morvd::xr {

class IFilters {
public:
    virtual ~IFilters() = default;
    virtual float filter(float value, int channel) = 0;
    // 0 window (int), 1 static threshold (float), 2 jump threshold (float).
    virtual void setParam(int which, const void* value) = 0;
};

class MoveAveSmoother : public IFilters {
public:
    float filter(float value, int channel) override;
    void setParam(int which, const void* value) override;

    void resetChannels(int count) { histories.assign(static_cast<std::size_t>(count), {}); }
    void clearChannel(int channel) { histories.at(static_cast<std::size_t>(channel)).clear(); }

    int window = 0;
    float staticTHOLD = 0;
    float jumpTHOLD = 0;
    std::vector<std::vector<float>> histories;
};

// The warning for a negative static threshold, on the error stream.
void WarnNegativeStaticThreshold(float value);

}  // namespace morvd::xr
