#pragma once
// The runtime's own window over the light-field display: a borderless pop-up on a thread of
// its own with a message loop, and the drawing objects with which the frame path shows the
// compositor's panel-size target in it (or draws a quad layer into a side-by-side canvas).
// All drawing runs on the caller's thread, on the runtime's Direct3D 11 device.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::openxr {

namespace d3d = platform::d3d11;
using platform::RefPtr;

// A 4 x 4 float matrix in the row-vector convention of DirectXMath: m[row][column], a point
// is transformed as p * M, the translation sits in row 3.
struct RowMatrix {
    std::array<std::array<float, 4>, 4> m{};

    static RowMatrix Identity();
    friend RowMatrix operator*(const RowMatrix& a, const RowMatrix& b);
    RowMatrix Transposed() const;
    friend bool operator==(const RowMatrix&, const RowMatrix&) = default;
};

// Left-handed look-at and perspective, as XMMatrixLookAtLH and XMMatrixPerspectiveFovLH.
RowMatrix LookAtLH(std::array<float, 3> eye, std::array<float, 3> focus, std::array<float, 3> up);
RowMatrix PerspectiveFovLH(float fovAngleY, float aspect, float nearZ, float farZ);
// look-at (eye (0, 0, -0.1), focus 0, up +y) times perspective (0.55 rad, aspect, 0.1, 1000).
RowMatrix WindowViewProjection(float aspect);

// XrCompositionLayerFlags bits that choose the blend state.
inline constexpr std::uint64_t kLayerBlendTextureSourceAlpha = 0x2;
inline constexpr std::uint64_t kLayerUnpremultipliedAlpha = 0x4;

// Where DrawToWindow puts the texture.
enum class DrawMode : std::int32_t { LeftHalf = 0, RightHalf = 1, Fit = 2 };
// XrEyeVisibility.
enum class EyeVisibility : std::int32_t { Both = 0, Left = 1, Right = 2 };

// The display's desktop rectangle in pixels (the first rectangle of the device record).
struct DesktopRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the window needs from the runtime object, read when the window thread starts.
struct DisplayWindowHooks {
    // The control panel, when one exists: open it (Alt+S) and ask whether it is still open.
    std::function<bool()> hasControlPanel;
    std::function<void()> showControlPanel;
    std::function<bool()> isControlPanelVisible;
    // vaxo_zorqEnableStereo on the native session with the given value.
    std::function<void(bool)> enableStereo;
};

struct DisplayWindowConfig {
    DesktopRect displayRect;
    // The application window stored through vaxo_openxrSetAppWindowHandle; 0 when none.
    std::uintptr_t ownerWindow = 0;
    // Folder of the runtime library; the shader files are "../shader/..." below it. Empty:
    // the folder of the library that holds this code.
    std::filesystem::path libraryFolder;
    // The X display to open; empty: $DISPLAY.
    std::string displayName;
    // How often the swapchain start polls for the window (100 ms by default).
    std::chrono::milliseconds readyPollInterval{100};
};

// The error thrown by CheckHResult and the window thread: "HRESULT failure [%x]\n    Origin:
// %s\n    Source: %s".
[[noreturn]] void ThrowHResultFailure(std::int32_t hr, const char* origin, const char* source);
void CheckHResult(std::int32_t hr, const char* origin, const char* source);

class DisplayWindow {
public:
    DisplayWindow(DisplayWindowConfig config, DisplayWindowHooks hooks);
    // Closes a window that is still open and joins its thread.
    ~DisplayWindow();
    DisplayWindow(const DisplayWindow&) = delete;
    DisplayWindow& operator=(const DisplayWindow&) = delete;

    // The first xrCreateSwapchain of a session: under the start mutex, when the window was not
    // started in this session, start its thread (unless one still runs from before
    // xrEndSession), wait until it is shown and create the drawing resources on `device`.
    // A standard exception in this sequence is swallowed; the window counts as started.
    void StartForSwapchain(d3d::Device* device);
    // xrEndSession: the next session's first swapchain re-marks the window without a new thread.
    void ClearStarted();
    // xrDestroySession: wait until the window is ready, close it, join the thread, clear started.
    void CloseDisplayWindow();

    void StartDisplayWindow();
    void CreateWindowResources(d3d::Device* device);
    // Created by xrCreateSwapchain when missing.
    void CreateFlipBuffer(d3d::Device* device, bool openglSession);
    void CreateGammaBuffers(d3d::Device* device);
    bool HasFlipBuffer() const;
    bool HasGammaBuffers() const;

    // xrEndFrame: clear the back buffer to (0, 0, 0, 0), and present it at the end.
    void ClearBackBuffer();
    void Present();

    void DrawToWindow(d3d::ShaderResourceView* view, std::uint64_t layerFlags, bool transform, DrawMode mode,
                      const RowMatrix& matrix);
    void DrawQuadToCanvas(d3d::ShaderResourceView* view, std::uint64_t layerFlags, const RowMatrix& matrix,
                          d3d::RenderTargetView* target, std::uint32_t targetWidth, std::uint32_t targetHeight,
                          EyeVisibility eyes);

    bool Started() const;
    bool Ready() const;
    bool ThreadRunning() const;
    // The X window id of the window; 0 when there is none.
    std::uintptr_t WindowHandle() const;
    std::int32_t Width() const;
    std::int32_t Height() const;
    // The control panel was opened from this window and is watched until it closes.
    bool PanelShown() const;
    // Guards the window's use of the immediate context (creation, draws, clear, present, release).
    std::mutex& ContextMutex();
    // The back buffer as the last draw left it; null without resources.
    d3d::Texture2D* BackBuffer() const;
    // Both shader files were compiled and the input layout exists.
    bool HasShaders() const;
    // Present shows the back buffer straight from the device's GL share group, not a CPU copy.
    bool PresentsThroughGl() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vaxo::openxr
