#pragma once
// The MORV-A2 setting keys that the device node does not answer itself, mapped onto the
// display's settings operations. The provider holds no values: every get reads the display and
// every set writes it. Values arrive and leave with their buffer sizes, which each key checks.
#include "a2b1/ga/ga_command_if.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace qxz::ga_dev {

class GaSettingIf {
public:
    virtual ~GaSettingIf() = default;
    virtual bool SetDevice(GaCommandIf* device) = 0;
    virtual bool DoesSupportSet(std::string_view key) const = 0;
    virtual bool SetValue(std::string_view key, const void* value, std::size_t size) = 0;
    virtual bool DoesSupportGet(std::string_view key) const = 0;
    virtual bool GetValue(std::string_view key, void* out, std::size_t size) = 0;
};

// One key of the provider: whether it is offered for get and set, and the operations (null:
// offered but answered with nothing).
struct GaSettingKey {
    std::string_view key;
    bool gettable;
    bool (*get)(GaCommandIf& device, void* out, std::size_t size);
    bool settable;
    bool (*set)(GaCommandIf& device, const void* value, std::size_t size);
};

std::span<const GaSettingKey> GaSettingKeys();

class GaSettingsProvider final : public GaSettingIf {
public:
    bool SetDevice(GaCommandIf* device) override {
        device_ = device;
        return true;
    }
    bool DoesSupportSet(std::string_view key) const override;
    bool SetValue(std::string_view key, const void* value, std::size_t size) override;
    bool DoesSupportGet(std::string_view key) const override;
    bool GetValue(std::string_view key, void* out, std::size_t size) override;

private:
    GaCommandIf* device_ = nullptr;  // the open display's, not owned
};

}  // namespace qxz::ga_dev
