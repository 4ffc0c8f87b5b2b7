#pragma once
#include <stdexcept>
#include <string>

namespace vaxo::models::runtime {

// Raised for unusable graphs, parameter blobs and kernel libraries, and for failed kernel calls.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vaxo::models::runtime
