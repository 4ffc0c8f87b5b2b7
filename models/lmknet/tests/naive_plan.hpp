#pragma once
// A plain executor of the landmark plans, written from the layer definitions alone: scalar
// loops, the sums in ascending reduction order from +0.0, bias after the sum, then the residual
// or the clip; 3 x 3 windows pad all sides by one at stride 1, only bottom and right at stride 2.
#include "lmknet_fixture.hpp"

namespace lmknet_test {

// Head values in head order.
std::vector<Values> run_naive(const LmknetModel& m, const std::map<std::string, Values>& params, const Values& image);

}  // namespace lmknet_test
