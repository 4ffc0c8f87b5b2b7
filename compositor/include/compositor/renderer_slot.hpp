#pragma once
// One renderer of a compositor together with the application handles it was made or bound for.
#include <memory>
#include <stdexcept>
#include <utility>

namespace vaxo::zorq::xr_compositor_if {

// Calls a renderer factory; an uninstalled factory or a null renderer is an error, not a skip.
template <class Factory, class... Args>
auto MakeRenderer(const Factory& factory, const Args&... args) {
    if (!factory) throw std::runtime_error("No renderer is installed for this graphics API.");
    auto renderer = factory(args...);
    if (!renderer) throw std::runtime_error("The renderer factory returned no renderer.");
    return renderer;
}

// The keys are remembered only once a renderer exists for them, so a slot whose construction
// threw stays empty and the next submit builds again instead of drawing with nothing.
template <class Renderer, class Keys>
class RendererSlot {
public:
    Renderer* get() const { return renderer_.get(); }
    const Keys& keys() const { return keys_; }

    // Destroys the old renderer before making the new one.
    template <class Make>
    Renderer& Recreate(const Keys& keys, Make&& make) {
        if (!renderer_ || keys != keys_) {
            renderer_.reset();
            renderer_ = make();
            keys_ = keys;
        }
        return *renderer_;
    }

    // Keeps the old renderer (and its keys) until the new one exists.
    template <class Make>
    Renderer& ReplaceAfterCreate(const Keys& keys, Make&& make) {
        if (!renderer_ || keys != keys_) {
            auto fresh = make();
            renderer_ = std::move(fresh);
            keys_ = keys;
        }
        return *renderer_;
    }

    // Makes a renderer once and re-binds it to new handles afterwards.
    template <class Make, class Rebind>
    Renderer& CreateOrRebind(const Keys& keys, Make&& make, Rebind&& rebind) {
        if (!renderer_) {
            renderer_ = make();
        } else if (keys != keys_) {
            rebind(*renderer_);
        }
        keys_ = keys;
        return *renderer_;
    }

private:
    std::unique_ptr<Renderer> renderer_;
    Keys keys_{};
};

}  // namespace vaxo::zorq::xr_compositor_if
