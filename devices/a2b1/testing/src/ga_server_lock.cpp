#include "a2b1_testing/ga_server_lock.hpp"

#include <stdexcept>

namespace qxz::ga_dev::testing {

GaServerLock::GaServerLock() : mutex_(vaxo::platform::NamedMutex::open("orvane-test-morv-a2-server")) {
    // A test that died holding it leaves it free for the next one.
    if (!mutex_ || mutex_->lock() == vaxo::platform::NamedMutex::LockResult::Failed) {
        throw std::runtime_error("the MORV-A2 server lock cannot be taken");
    }
}

GaServerLock::~GaServerLock() { mutex_->unlock(); }

}  // namespace qxz::ga_dev::testing
