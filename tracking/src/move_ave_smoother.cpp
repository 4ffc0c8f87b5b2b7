/*
 * Keeps a short history per channel and returns the mean of the newest samples that lie close to
 * the incoming value; a channel must exist first (resetChannels creates them), since at() throws
 * otherwise.
 */
#include "move_ave_smoother.hpp"

#include <cmath>
#include <cstring>
#include <iostream>

namespace morvd::xr {

void WarnNegativeStaticThreshold(float value) {
    if (value < 0) std::cerr << "[ERROR] staticTHOLD value should  '>0' " << std::endl;
}

float MoveAveSmoother::filter(float v, int channel) {
    std::vector<float>& h = histories.at(static_cast<std::size_t>(channel));
    if (h.empty()) {
        h.push_back(v);
        return v;
    }
    if (std::fabs(v - h.back()) > jumpTHOLD) {
        h.clear();
        h.push_back(v);
        return v;
    }
    const std::size_t keep = window < 1 ? 1 : static_cast<std::size_t>(window);
    while (h.size() >= keep) h.erase(h.begin());
    h.push_back(v);
    double sum = 0;
    int n = 0;
    // With staticTHOLD 0.5 and history 1.0, 2.8, 3.0 (3.0 just added), the run takes 3.0 and 2.8,
    // stops at 1.0 and gives 2.9. A threshold of 0 or less admits nothing, so v comes back
    // unsmoothed.
    for (auto it = h.rbegin(); it != h.rend() && std::fabs(v - *it) < staticTHOLD; ++it) {
        sum += *it;
        ++n;
    }
    return n > 0 ? static_cast<float>(sum / n) : v;
}

void MoveAveSmoother::setParam(int which, const void* value) {
    switch (which) {
        case 0: std::memcpy(&window, value, sizeof window); break;
        case 1:
            std::memcpy(&staticTHOLD, value, sizeof staticTHOLD);
            WarnNegativeStaticThreshold(staticTHOLD);
            break;
        case 2: std::memcpy(&jumpTHOLD, value, sizeof jumpTHOLD); break;
        default: break;
    }
}

}  // namespace morvd::xr
