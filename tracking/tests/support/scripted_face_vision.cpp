/*
 * Builds synthetic faces and answers the tracker's detector and landmark calls from fields the
 * test fills in, without looking at any pixels. A handle has to pass Initialize before a detection
 * call answers from the script; until then the call returns kNotInitialized. Landmark calls also
 * log the box and model they were given, so a test can check what was asked. The helpers at the
 * end supply unique temporary paths and a scrambled face model file for an install folder.
 */
#include "scripted_face_vision.hpp"

#include "face_pose_solver.hpp"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace tracking_test {

// Works around the origin first: a circle of points, then the eye, nose and mouth points written
// over it, then the roll, and last the move to (cx, cy). The roll therefore turns the face about
// its own centre.
std::vector<qLumo::_QLumoPart> FrontalFace(float cx, float cy, float size, float eyeScore, float roll) {
    std::vector<qLumo::_QLumoPart> p(70);
    const float h = size / 2;
    // Outline and the other points spread around the box, symmetric about the centre column.
    for (int i = 0; i < 70; ++i) {
        // One full turn shared by 70 points; point 0 lies at the right edge and point 35 at the
        // left.
        const float a = static_cast<float>(i) / 70.0f * 6.2831853f;
        p[static_cast<std::size_t>(i)] = {h * std::cos(a), h * std::sin(a), 0.9f, 0};
    }
    // For size 250 the eye centres are 50 either side of the middle, so 100 apart, at y -37.5; the
    // nose is at -7.5 and the mouth at 22.5.
    const float eyeY = -0.15f * size, eyeDx = 0.2f * size, nose = 0.12f * size;
    p[36] = {-eyeDx - 0.05f * size, eyeY, 0.9f, 0};
    p[39] = {-eyeDx + 0.05f * size, eyeY, 0.9f, 0};
    p[42] = {eyeDx - 0.05f * size, eyeY, 0.9f, 0};
    p[45] = {eyeDx + 0.05f * size, eyeY, 0.9f, 0};
    p[30] = {0, eyeY + nose, 0.9f, 0};
    p[62] = {0, eyeY + 2 * nose, 0.9f, 0};  // mouth twice as far below the eyes as the nose
    // Points 68 and 69 are the eye centres, midway between the corners set above, and the two
    // points that carry `eyeScore`. A low score here makes the tracker lose the face.
    p[68] = {-eyeDx, eyeY, eyeScore, 0};
    p[69] = {eyeDx, eyeY, eyeScore, 0};
    const float c = std::cos(roll), s = std::sin(roll);
    for (qLumo::_QLumoPart& q : p) {
        // Both new coordinates are computed before either is stored, since each needs the old x
        // and y.
        const float x = q.x * c - q.y * s, y = q.x * s + q.y * c;
        q.x = cx + x;
        q.y = cy + y;
    }
    return p;
}

qLumo::_QLumoObject Box(float cx, float cy, float size) {
    qLumo::_QLumoObject o;
    // The order is left, right, top, bottom, not two corner points.
    o.rect = {cx - size / 2, cx + size / 2, cy - size / 2, cy + size / 2};
    o.score = 0.99f;  // a confident face
    return o;
}

qLumo::qLumoResult ScriptedFaceVision::Initialize(void* handle, const qLumo::QLumoContextTVM& context) {
    auto* h = static_cast<Handle*>(handle);
    // Recorded before the failure check, so a handle whose initialisation fails still shows what
    // it was asked to load.
    h->model = context.modelName;
    h->path = context.modulePath;
    if (std::find(failingModels.begin(), failingModels.end(), context.modelName) != failingModels.end()) {
        return qLumo::kRuntimeError;
    }
    h->initialised = true;
    return qLumo::kSuccess;
}

qLumo::qLumoResult ScriptedFaceVision::Finalize(void* handle) {
    auto* h = static_cast<Handle*>(handle);
    if (h == nullptr || !h->initialised) return qLumo::kNotInitialized;
    h->initialised = false;
    return qLumo::kSuccess;
}

qLumo::qLumoResult ScriptedFaceVision::DetectObject(void* handle, const std::uint8_t*, int, int, int,
                                                    qLumo::qLumoImageType, std::vector<qLumo::_QLumoObject>& out) {
    if (!static_cast<Handle*>(handle)->initialised) return qLumo::kNotInitialized;
    // Appends to whatever the caller's list already holds, unlike the landmark call, which
    // replaces its output.
    out.insert(out.end(), objects.begin(), objects.end());
    return qLumo::kSuccess;
}

qLumo::qLumoResult ScriptedFaceVision::DetectInstanceParts(void* handle, const std::uint8_t*, int, int, int,
                                                           qLumo::qLumoImageType, const qLumo::_QLumoFaceBox& face,
                                                           std::vector<qLumo::_QLumoPart>& out) {
    auto* h = static_cast<Handle*>(handle);
    if (!h->initialised) return qLumo::kNotInitialized;
    landmarkBoxes.push_back(face);
    landmarkModelsUsed.push_back(h->model);
    // The parts are handed over even when `landmarkStatus` is an error.
    out = parts;
    return landmarkStatus;
}

qLumo::qLumoResult ScriptedFaceVision::DetectInstancePartsAttribute(void* handle, const std::uint8_t* image, int width,
                                                                    int height, int stride, qLumo::qLumoImageType type,
                                                                    const qLumo::_QLumoFaceBox& face,
                                                                    std::vector<qLumo::_QLumoPart>& out,
                                                                    morvd::xr::IntAttributes&,
                                                                    morvd::xr::FloatAttributes& floats) {
    const qLumo::qLumoResult r = DetectInstanceParts(handle, image, width, height, stride, type, face, out);
    // Other errors still add the mask score; an uninitialised handle adds nothing.
    if (r == qLumo::kNotInitialized) return r;
    floats.emplace_back("mask", maskScore);
    return r;
}

std::string UniqueTempPath(const std::string& stem) {
    // The random part is drawn once per process and the counter separates calls within it, so test
    // programs running side by side get different folders.
    static const std::string process = std::to_string(std::random_device{}());
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() / ("tracking-" + stem + "-" + process + "-" + std::to_string(counter++)))
        .string();
}

std::string WriteParameterFile(const std::string& path, float eyeSpan) {
    std::ostringstream text;
    text << "# face model\n";
    for (int i = 0; i < 70; ++i) {
        // A 10 by 7 grid, x from -36 to 36 and y from -30 to 30, with z varied between -5 and 5 so
        // that the model is not flat.
        float x = static_cast<float>(i % 10) * 8 - 36, y = static_cast<float>(i / 10) * 10 - 30;
        float z = static_cast<float>((i * 7) % 11) - 5;
        // Each eye's six points run from -2 to +3 around its nominal centre. Both eyes shift by
        // the same 0.5, so their mean points stay exactly `eyeSpan` apart: -29.5 and 30.5 for 60.
        if (i >= 36 && i <= 41) { x = -eyeSpan / 2 + static_cast<float>(i - 38) ; y = -20; z = 0; }
        if (i >= 42 && i <= 47) { x = eyeSpan / 2 + static_cast<float>(i - 44); y = -20; z = 0; }
        text << "v " << x << ' ' << y << ' ' << z << '\n';
    }
    // The file holds the scrambled bytes, while the caller gets the readable text back.
    const std::string stored = morvd::xr::ScrambleBytes(text.str());
    std::ofstream(path, std::ios::binary) << stored;
    return text.str();
}

}  // namespace tracking_test
