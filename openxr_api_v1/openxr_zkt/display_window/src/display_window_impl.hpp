#pragma once
// The state behind DisplayWindow: the window thread's objects and the drawing objects that the
// application threads use under the context mutex.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "openxr_zkt/display_window.hpp"
#include "platform/window/native_window.hpp"
#include "platform/window/window_swap_chain.hpp"

namespace vaxo::openxr {

inline constexpr char kDisplayWindowClassName[] = "OpenXR for ZKT Display Window Class";
inline constexpr char kDisplayWindowTitle[] = "OpenXR for ZKT Display Window";
inline constexpr char32_t kControlPanelShortcut = U's';
// How often the window thread looks at the control panel while no message arrives.
inline constexpr std::chrono::milliseconds kMessageWait{50};

// One quad vertex: position and texture coordinate.
struct QuadVertex {
    float position[3];
    float texcoord[2];
};
static_assert(sizeof(QuadVertex) == 20);
inline constexpr QuadVertex kQuadVertices[4] = {
    {{-1, 1, 0}, {0, 0}}, {{1, -1, 0}, {1, 1}}, {{-1, -1, 0}, {0, 1}}, {{1, 1, 0}, {1, 0}}};
inline constexpr std::uint16_t kQuadIndices[6] = {0, 1, 2, 0, 3, 1};

inline constexpr std::uint32_t kModelBufferSize = 96;
inline constexpr std::uint32_t kPixelConstantsSize = 64;

struct DisplayWindow::Impl {
    Impl(DisplayWindowConfig c, DisplayWindowHooks h);

    void DisplayWindowThreadMain();
    void RunMessageLoop();
    void WindowProc(const platform::window::WindowMessage& message);
    void WatchControlPanel();
    void CreateShaders();
    void ReleaseResources();
    void BindQuadInput(d3d::ShaderResourceView* view);
    void WriteModelBuffer(float transformFlag, const RowMatrix& transposedMatrix);
    void DrawQuad();
    d3d::BlendState* BlendFor(std::uint64_t layerFlags) const;
    bool HasShaders() const { return vertexShader && pixelShader && inputLayout; }

    const DisplayWindowConfig config;
    const DisplayWindowHooks hooks;
    const RowMatrix viewProjection;

    std::mutex windowStartMutex;
    bool displayWindowStarted = false;
    std::thread displayWindowThread;
    std::atomic<bool> threadEnded{true};
    std::atomic<bool> displayWindowReady{false};
    std::atomic<std::uintptr_t> displayWindowHwnd{0};
    std::int32_t displayWindowWidth = 0;
    std::int32_t displayWindowHeight = 0;
    // Created and reset by the window thread; others post to it under windowMutex.
    std::mutex windowMutex;
    std::unique_ptr<platform::window::NativeWindow> window;
    void PostCloseToWindow();
    bool altKeyDown = false;
    std::atomic<bool> panelShown{false};

    // The drawing objects live on the application's GL connection, so the thread that closes the
    // window releases them (not the window thread, which must not use that connection). Once
    // the window is closing, nothing draws into it.
    std::mutex contextMutex;
    bool windowClosing = false;
    void StopDrawing();
    void ReleaseDrawingObjects();
    RefPtr<d3d::Device> device;
    RefPtr<d3d::DeviceContext> context;
    // The window shows the back buffer from the device's share group where the device's context
    // can draw into the window (an Xlib application's); otherwise a CPU copy of it.
    RefPtr<d3d::WindowSwapChain> glSwapchain;
    std::unique_ptr<platform::window::WindowSwapChain> displayWindowSwapchain;
    bool HasSwapchain() const { return glSwapchain || displayWindowSwapchain; }
    RefPtr<d3d::Texture2D> backBuffer;
    RefPtr<d3d::RenderTargetView> renderTargetView;
    RefPtr<d3d::DepthStencilState> depthStencilState;
    RefPtr<d3d::BlendState> blendState, premultipliedBlendState, opaqueBlendState;
    RefPtr<d3d::SamplerState> samplerState;
    // For an image drawn at its own size: each pixel centre is a texel centre, where the linear
    // filter gives the texel itself, at about the price of a second read per pixel on llvmpipe.
    RefPtr<d3d::SamplerState> pointSamplerState;
    RefPtr<d3d::Buffer> quadVertexBuffer, quadIndexBuffer;
    // The indexed quad unrolled into six vertices: the software context draws without indices.
    RefPtr<d3d::Buffer> quadTriangleBuffer;
    RefPtr<d3d::Buffer> quadConstModelBuffer;
    RefPtr<d3d::Buffer> constFlipBuffer, constGammaBuffer, constOpaqueAlphaBuffer;
    RefPtr<d3d::VertexShader> vertexShader;
    RefPtr<d3d::PixelShader> pixelShader;
    RefPtr<d3d::InputLayout> inputLayout;
};

}  // namespace vaxo::openxr
