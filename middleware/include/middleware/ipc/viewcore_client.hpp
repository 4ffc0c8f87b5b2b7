#pragma once
// viewcore's end of the connection to trackd, one per session graph: connect with or without
// exclusive ownership, send query frames and keep-alives, wait for get answers, and a receive
// thread that listens for the server's disconnection notice.
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "middleware/ipc/runtime_message.hpp"

namespace vaxo::platform {
class ChannelReceiver;
}

namespace vaxo::zorq::viewcore {

class ViewcoreClient {
public:
    ViewcoreClient();
    ~ViewcoreClient();
    ViewcoreClient(const ViewcoreClient&) = delete;
    ViewcoreClient& operator=(const ViewcoreClient&) = delete;

    // Builds the channel names for the process's product id and connects: 0, or -1.
    std::int8_t Connect(std::uint8_t exclusive, std::int32_t connectionNumber);
    // Opens the ack channel, then asks: the server never has to wait for the channel to appear.
    std::int8_t SendConnect(std::uint8_t exclusive);
    std::int32_t RecvAck(platform::ChannelReceiver& ackChannel);
    // A QueryFrame as a data message: 0, or -1 (not connected, or the send failed).
    std::int8_t SendData(const void* frame, std::uint64_t size);
    // Waits for the answer of a get on `key`'s answer channel: 0, or -1 when the server reported
    // that a node failed the get. The wait is bounded and ends early when the server goes
    // away. An answer longer than `length` leaves zeros.
    std::int32_t RecvData(const std::string& key, std::uint64_t length, void* buffer);
    // Get in one call: opens the answer channel, then sends the frame, so the answer never has
    // to wait for the channel to appear. 0, or -1.
    std::int32_t QueryGet(const std::string& key, std::uint64_t length, void* buffer);
    // Fails once the server has gone; sends a keep-alive message only when nothing went to the
    // server for the keep-alive wire interval.
    std::int8_t SendKeepAlive();
    bool ServerExists(std::uint8_t count, std::uint64_t intervalMs);
    void SendDisconnect();
    void Disconnect();

    bool isConnected() const { return connected.load(); }
    std::uint32_t clientProcessId() const { return processId; }
    std::uint32_t clientThreadId() const { return recvThreadId.load(); }

private:
    void CreateRecvThread();
    void DestroyRecvThread();
    void ReceiveLoop(std::promise<void>& started);
    // SendToServer with this client's ids, remembering when it last succeeded.
    std::int8_t sendToServer(RuntimeMessageType type, std::uint64_t size, const void* payload);
    std::int32_t waitForAnswer(platform::ChannelReceiver& channel, std::uint64_t length, void* buffer);
    // The answer channel of `key`, opened on its first get and kept until the connection ends;
    // null when it cannot be opened. Callers hold getMutex.
    platform::ChannelReceiver* answerChannel(const std::string& key);
    // Waits for the answer on the kept channel; one that missed its answer is closed, so that a
    // late answer never passes for the next get's.
    std::int32_t awaitAnswer(const std::string& key, std::uint64_t length, void* buffer);
    void closeAnswerChannels();

    std::uint32_t processId;
    std::thread recvThread;
    std::atomic<std::uint32_t> recvThreadId{0};
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    std::atomic<std::int64_t> lastServerSendNs{0};  // steady clock, any message to the server
    std::int32_t connectionNumber = 0;
    std::mutex threadMutex;  // the receive thread is started and joined from several threads
    std::mutex getMutex;  // one get at a time: the answer channel name has no caller thread in it
    std::map<std::string, std::unique_ptr<platform::ChannelReceiver>> answerChannels;  // under getMutex
};

}  // namespace vaxo::zorq::viewcore
