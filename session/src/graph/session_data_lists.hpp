#pragma once
// Which data a session reads for its product: the union of the entries of the built-in data
// lists that apply to the product id, sorted by bytes, without duplicates.
#include <string>
#include <vector>

namespace vaxo::zorq::viewcore {

std::vector<std::string> SessionDataNames(const std::string& productId);

}  // namespace vaxo::zorq::viewcore
