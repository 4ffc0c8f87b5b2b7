#pragma once
// The buffers of one graph, by mapping name ("HeadPose:MORV-A1:0"), and one data handle per
// name.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "middleware/buffer/buffer.hpp"
#include "middleware/buffer/data_handle.hpp"

namespace vaxo::zorq::middleware {

class BuffMng {
public:
    BuffMng();
    ~BuffMng();
    BuffMng(const BuffMng&) = delete;
    BuffMng& operator=(const BuffMng&) = delete;

    // The buffer is registered also when its block could not be made. A name that is
    // registered already keeps its buffer, which is returned.
    Buffer* createBuffer(std::int32_t elementSize, std::int32_t slotCount,
                         const std::string& mappingName, const std::string& location);
    int destroyBuffer(const std::string& mappingName);
    DataHandle* getDataHandle(const std::string& mappingName);
    DataHandle* setWriteCallback(const std::string& mappingName, NodeThread* context,
                                 BufferWriteCallback callback);

private:
    DataHandle* handleLocked(const std::string& mappingName);

    std::map<std::string, std::unique_ptr<Buffer>> buffers_;
    std::map<std::string, std::unique_ptr<DataHandle>> handles_;
    std::int32_t createdCount_ = 0;
    std::mutex mutex_;
};

}  // namespace vaxo::zorq::middleware
