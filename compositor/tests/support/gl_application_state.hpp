#pragma once
// An OpenGL application's state that differs from the defaults wherever a renderer binds,
// enables or clears, and a snapshot of that state, so that a test can tell whether a renderer
// handed the context back as it found it.
#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vaxo::zorq::testing {

// Named values read back from the context; two snapshots compare entry by entry.
struct GlStateSnapshot {
    std::vector<std::pair<std::string, std::int64_t>> values;
    bool operator==(const GlStateSnapshot&) const = default;
};
GlStateSnapshot TakeGlStateSnapshot();
// The entries in which `after` differs from `before`, for a failure message.
std::string GlStateDifferences(const GlStateSnapshot& before, const GlStateSnapshot& after);

// Makes the objects of an application (framebuffer, program, pipeline, vertex array, buffers,
// textures, sampler, a pixel-unpack buffer with its own row layout) and binds them all on the
// current context; deletes them at the end.
class GlApplicationState {
public:
    GlApplicationState();
    ~GlApplicationState();
    GlApplicationState(const GlApplicationState&) = delete;
    GlApplicationState& operator=(const GlApplicationState&) = delete;

private:
    GLuint framebuffer_ = 0, readFramebuffer_ = 0, colour_ = 0, program_ = 0, pipeline_ = 0, vertexArray_ = 0;
    GLuint buffers_[3] = {}, textures_[4] = {}, sampler_ = 0, unpackBuffer_ = 0;
};

}  // namespace vaxo::zorq::testing
