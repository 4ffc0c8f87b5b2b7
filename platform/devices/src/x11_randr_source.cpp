// The outputs of the X screen through RandR: those connected and driven by a CRTC, with their
// EDID property.
#include "platform/devices/system_device_tree.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vaxo::platform {
namespace {

// The base block and one extension block are more than the identification needs.
constexpr long kEdidWords = 64;

std::vector<std::uint8_t> edidOf(Display* display, RROutput output, Atom edidAtom) {
    if (edidAtom == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::uint8_t> edid;
    // The length is counted in 32-bit units, so 64 asks for up to 256 bytes, two EDID blocks of
    // 128. An output without the property reports format 0 and ends up with an empty vector.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, kEdidWords, False, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
        data != nullptr && format == 8) {
        edid.assign(data, data + count);
    }
    // Xlib allocates the data whatever the format, so it is freed even when the check above
    // refused it.
    if (data != nullptr) XFree(data);
    return edid;
}

class X11RandrSource final : public RandrSource {
public:
    // Opens a connection for each call and closes it again. Without a display or without RandR the
    // list is empty.
    std::vector<RandrOutput> outputs() const override {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return {};
        std::vector<RandrOutput> list;
        int eventBase = 0, errorBase = 0;
        if (XRRQueryExtension(display, &eventBase, &errorBase)) list = read(display);
        XCloseDisplay(display);
        return list;
    }

private:
    static std::vector<RandrOutput> read(Display* display) {
        std::vector<RandrOutput> list;
        const Window root = DefaultRootWindow(display);
        // Takes the configuration the server already holds and does not make it probe the
        // connectors again, which can be slow.
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        if (resources == nullptr) return list;
        // With True the atom is not created. When nobody has defined it the result is None, which
        // edidOf answers with an empty EDID.
        const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            if (info == nullptr) continue;
            // A connected output that is switched off has no CRTC, and so no position on the
            // screen to report.
            if (info->connection == RR_Connected && info->crtc != None) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
                    RandrOutput output;
                    output.name.assign(info->name, static_cast<std::size_t>(info->nameLen));
                    // Right and bottom lie one past the last pixel: x 1920 with width 1280 gives a
                    // right edge of 3200.
                    output.rect = {crtc->x, crtc->y, crtc->x + static_cast<std::int32_t>(crtc->width),
                                   crtc->y + static_cast<std::int32_t>(crtc->height)};
                    output.edid = edidOf(display, resources->outputs[i], edidAtom);
                    list.push_back(std::move(output));
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(info);
        }
        // Freed after the loop, because the output and CRTC queries are made against these
        // resources.
        XRRFreeScreenResources(resources);
        return list;
    }
};

}  // namespace

std::unique_ptr<RandrSource> x11RandrSource() { return std::make_unique<X11RandrSource>(); }

}  // namespace vaxo::platform
