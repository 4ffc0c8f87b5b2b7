#pragma once
// The MORV-B1 settings that the device node does not answer itself, mapped onto the display's
// command operations: brightness, audio volume, logo, software version, the two resets and the
// panel temperature the node measures. Every get reads the display (or the node), every set
// writes it. No lock of its own: the node calls it under its node lock.
#include "a2b1/wn/wn_command_if.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace com::vaxo::zkt::small_dev {

inline constexpr float kDefaultPanelTemperature = 25.0f;

class WnSettingIf {
public:
    virtual ~WnSettingIf() = default;
    virtual bool SetDevice(WnCommandIf* device) = 0;
    virtual bool DoesSupportSet(std::string_view key) = 0;
    // Reads no more of `value` than it holds; a value too short for the key is refused.
    virtual bool SetValue(std::string_view key, std::span<const std::uint8_t> value) = 0;
    virtual bool DoesSupportGet(std::string_view key) = 0;
    // Writes the value only on success, and only when `out` has room for it.
    virtual bool GetValue(std::string_view key, std::span<std::uint8_t> out) = 0;
};

class WnSettingsProvider final : public WnSettingIf {
public:
    // Reads the owning node's panel temperature; without one the temperature reads 25.0.
    using TemperatureSource = std::function<double()>;
    void SetNode(TemperatureSource panelTemperature) { panelTemperature_ = std::move(panelTemperature); }

    bool SetDevice(WnCommandIf* device) override;
    bool DoesSupportSet(std::string_view key) override;
    bool SetValue(std::string_view key, std::span<const std::uint8_t> value) override;
    bool DoesSupportGet(std::string_view key) override;
    bool GetValue(std::string_view key, std::span<std::uint8_t> out) override;

private:
    WnCommandIf* device_ = nullptr;
    TemperatureSource panelTemperature_;
};

}  // namespace com::vaxo::zkt::small_dev
