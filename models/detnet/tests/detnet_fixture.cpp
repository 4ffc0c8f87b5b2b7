/*
 * Fills a vector from a 64-bit Mersenne Twister, so repeating the seed, count and bounds repeats
 * the values.
 */
#include "detnet_fixture.hpp"

#include <random>

namespace detnet_test {

std::vector<float> seeded_floats(size_t n, uint64_t seed, float lo, float hi) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

}  // namespace detnet_test
