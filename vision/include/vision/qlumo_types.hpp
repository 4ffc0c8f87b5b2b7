#pragma once
// Result codes, device and image types, and the contexts that name a network model and its kernel library.
#include <cstdint>
#include <string>

namespace qLumo {

enum qLumoResult : int32_t {
    kSuccess = 0,
    kPartsNotReady = 1,
    kStreamError = 2,
    kOutOfMemory = 3,
    kNullArgument = 4,
    kRuntimeError = 5,
    kUnsupportedModel = 7,
    kInvalidParameter = 8,
    kUnsupportedDevice = 9,
    kNotInitialized = 10,
    kAlreadyInitialized = 11,
    kUnsupportedInput = 13,
};

// DLPack device codes, handed to the runtime unchanged.
enum qLumoDeviceType : int32_t {
    kDeviceCpu = 1,
    kDeviceGpu = 2,
    kDeviceOpenCL = 4,
};

// The caller's 8-bit pixel layout.
enum qLumoImageType : int32_t {
    kImageGray8 = 1,
    kImageColor24 = 2,
    kImageColor24Swapped = 3,  // first and third channel exchanged relative to kImageColor24
    kImageColor32 = 4,
};

class QLumoContext {
public:
    QLumoContext() = default;
    QLumoContext(const QLumoContext&) = default;
    QLumoContext(QLumoContext&&) = default;
    QLumoContext& operator=(const QLumoContext&) { return *this; }
    QLumoContext& operator=(QLumoContext&&) { return *this; }
    virtual qLumoResult Check() const = 0;

protected:
    ~QLumoContext() = default;  // destroyed through its own type
};

class QLumoContextTVM : public QLumoContext {
public:
    // Defined in the library, so that the exported constructor does not hang on whether a caller
    // inlined it.
    QLumoContextTVM(const std::string& model_name, const std::string& module_path, qLumoDeviceType device_type,
                    int device_id);
    QLumoContextTVM(const QLumoContextTVM&) = default;
    virtual ~QLumoContextTVM() = default;

    // 9 for a device type other than CPU, GPU or OpenCL; 8 for a CPU id above 0.
    qLumoResult Check() const override;

    std::string modelName;
    std::string modulePath;
    int32_t deviceType;
    int32_t deviceId;
    int32_t typeCode = 2;  // float
    int32_t typeBits = 32;
    int32_t typeLanes = 1;
};

}  // namespace qLumo
