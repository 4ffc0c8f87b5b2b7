/*
 * Produces the text and binary sections that accompany the detector in its container. The binary
 * one is a flat run of values without names or padding, so the order of the writes is the format
 * itself. Its counts must agree with the graph that the detector model builds.
 */
#include "models_tools/detnet_sections.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vaxo::models::tools {
namespace {

class SectionWriter {
public:
    void i16(int16_t v) { raw(&v, 2); }
    void u8(uint8_t v) { raw(&v, 1); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    std::string take() { return std::move(out_); }

private:
    // Copies the value's bytes in the machine's own byte order.
    void raw(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
    std::string out_;
};

struct PriorLayer {
    int16_t prior_count, width, height;
    std::vector<float> aspect_ratios;
    float min_size, max_size;
    uint8_t flip, clip;
};

}  // namespace

std::string detnet_meta_section() { return "meta\ntype=3\n"; }

// One label per class, in class order; the first has index 0, the background label written below.
std::string detnet_labels_section() { return "background\nface0\nface90\nface-90\nface180\n"; }

std::string detnet_ssd_config_section() {
    SectionWriter w;
    w.u32(0x20000);
    w.i16(3);    // channels
    w.i16(288);  // input height
    w.i16(288);  // input width
    w.i16(5);    // classes, background included
    w.i16(2);    // centre-size box coding
    w.i16(0);    // background label
    w.u8(1);     // shared box locations
    w.f32(0.45f);
    w.i16(400);
    w.i16(200);
    w.f32(0.01f);
    // Each prior count is width x height x anchors per cell: 36 x 36 x 3 = 3888, 18 x 18 x 6 =
    // 1944, 9 x 9 x 6 = 486, 5 x 5 x 4 = 100.
    const PriorLayer layers[] = {
        {3888, 36, 36, {0.5f}, 20, 40, 0, 1},
        {1944, 18, 18, {2, 3}, 40, 80, 1, 1},
        {486, 9, 9, {2, 3}, 80, 160, 1, 1},
        {100, 5, 5, {2}, 160, 320, 1, 1},
    };
    w.i16(static_cast<int16_t>(std::size(layers)));
    for (const PriorLayer& l : layers) {
        w.i16(l.prior_count);
        w.i16(l.width);
        w.i16(l.height);
        // The count precedes the ratios because their number differs between layers.
        w.i16(static_cast<int16_t>(l.aspect_ratios.size()));
        for (float a : l.aspect_ratios) w.f32(a);
        for (float v : {0.1f, 0.1f, 0.2f, 0.2f}) w.f32(v);
        w.f32(l.min_size);
        w.f32(l.max_size);
        w.u8(l.flip);
        w.u8(l.clip);
    }
    w.u8(0);  // no means
    return w.take();
}

}  // namespace vaxo::models::tools
