// The process-wide senders behind sendToChannel: one kept connection per channel name, so that
// callers that only know a name still send without connecting each time.
#include <map>
#include <memory>
#include <mutex>

#include "platform/ipc/ipc_channel.hpp"

namespace vaxo::platform {
namespace {

// Enough for every channel a process talks to at once; the least recently used is closed.
constexpr std::size_t kMaxKeptConnections = 256;

struct KeptSender {
    explicit KeptSender(const std::string& name) : sender(name) {}
    std::mutex mutex;  // one message at a time on the stream
    ChannelSender sender;
    std::uint64_t lastUse = 0;
};

class SenderTable {
public:
    std::shared_ptr<KeptSender> get(const std::string& name) {
        std::lock_guard lock(mutex_);
        auto& slot = table_[name];
        if (!slot) {
            slot = std::make_shared<KeptSender>(name);
            if (table_.size() > kMaxKeptConnections) {
                evictOldest(name);
            }
        }
        slot->lastUse = ++useCounter_;
        return slot;
    }

    void forget(const std::string& name) {
        std::lock_guard lock(mutex_);
        table_.erase(name);  // a sender still holding it finishes its message first
    }

private:
    void evictOldest(const std::string& keep) {
        auto oldest = table_.end();
        for (auto it = table_.begin(); it != table_.end(); ++it) {
            if (it->first != keep && (oldest == table_.end() || it->second->lastUse < oldest->second->lastUse)) {
                oldest = it;
            }
        }
        if (oldest != table_.end()) {
            table_.erase(oldest);
        }
    }

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<KeptSender>> table_;
    std::uint64_t useCounter_ = 0;
};

SenderTable& senderTable() {
    static SenderTable* table = new SenderTable;  // outlives static destruction
    return *table;
}

}  // namespace

ChannelSendResult sendToChannel(const std::string& name, std::span<const std::uint8_t> message,
                                std::chrono::milliseconds timeout) {
    const std::shared_ptr<KeptSender> kept = senderTable().get(name);
    std::lock_guard lock(kept->mutex);
    return kept->sender.send(message, timeout);
}

void forgetChannel(const std::string& name) { senderTable().forget(name); }

}  // namespace vaxo::platform
