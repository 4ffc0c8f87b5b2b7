#pragma once
// The process-wide table of sessions, keyed by the device's name text.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vaxo::zorq::viewcore {

class XrSession;

struct XrSessionRegistry {
    struct Entry {
        std::shared_ptr<XrSession> session;
        std::string deviceName;
    };
    std::mutex mutex;
    std::map<XrSession*, Entry> sessions;

    static XrSessionRegistry& instance();
};

}  // namespace vaxo::zorq::viewcore
