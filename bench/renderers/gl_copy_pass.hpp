#pragma once
// The baseline of the renderer benchmarks: one full-screen pass that copies a texture into
// another of the same size through a fragment program, on the GL context current on the thread.
// A renderer's frame costs at least this much on the same GL driver. Its two other forms add
// sixteen constants to every texel, read either from a uniform block in the fragment program or
// from flat inputs that the vertex program fills from the block: the price of a pass's constants
// per fragment on the driver, beside the plain copy.
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace vaxo::bench {

enum class CopyConstants { None, FragmentBlock, FlatInputs };

class GlCopyPass {
public:
    GlCopyPass(int width, int height, CopyConstants constants = CopyConstants::None);
    ~GlCopyPass();
    GlCopyPass(const GlCopyPass&) = delete;
    GlCopyPass& operator=(const GlCopyPass&) = delete;

    // Issues the pass; the caller waits for it (glFinish) where it measures.
    void Run();
    // Reads the target back, which also waits for the pass: the Direct3D frames end with a
    // read-back of theirs, since their GL work runs on the device's own context.
    void ReadBack(std::vector<std::uint8_t>& out) const;

private:
    int width_, height_;
    GLuint source_ = 0, target_ = 0, framebuffer_ = 0, vertexArray_ = 0, program_ = 0, constants_ = 0;
};

}  // namespace vaxo::bench
