#pragma once
// Designed detector outputs for the tracker tests: a face-vision stand-in that answers every
// detection from a script the test sets, and frontal faces built from landmark geometry.
#include "face_vision_api.hpp"
#include "tracker_params.hpp"

#include <deque>
#include <string>
#include <vector>

namespace tracking_test {

// 70 parts of a frontal face (zero yaw and pitch for the face engine): a box of `size` pixels
// centred at (cx, cy), eye points scored `eyeScore`, rolled by `roll` radians.
std::vector<qLumo::_QLumoPart> FrontalFace(float cx, float cy, float size, float eyeScore, float roll = 0.0f);

class ScriptedFaceVision : public morvd::xr::FaceVisionApi {
public:
    struct Handle {
        std::string kind;
        std::string model;
        std::string path;
        bool initialised = false;
    };

    void* CreateSod() override { return make("sod"); }
    void* CreateDan() override { return make("dan"); }
    void* CreateDanAttr() override { return make("dan-attr"); }
    void Dispose(void** handle) override { *handle = nullptr; }
    qLumo::qLumoResult Initialize(void* handle, const qLumo::QLumoContextTVM& context) override;
    qLumo::qLumoResult Finalize(void* handle) override;
    qLumo::qLumoResult DetectObject(void* handle, const std::uint8_t* image, int width, int height, int stride,
                                    qLumo::qLumoImageType type, std::vector<qLumo::_QLumoObject>& objects) override;
    qLumo::qLumoResult DetectInstanceParts(void* handle, const std::uint8_t* image, int width, int height, int stride,
                                           qLumo::qLumoImageType type, const qLumo::_QLumoFaceBox& face,
                                           std::vector<qLumo::_QLumoPart>& parts) override;
    qLumo::qLumoResult DetectInstancePartsAttribute(void* handle, const std::uint8_t* image, int width, int height,
                                                    int stride, qLumo::qLumoImageType type,
                                                    const qLumo::_QLumoFaceBox& face,
                                                    std::vector<qLumo::_QLumoPart>& parts,
                                                    morvd::xr::IntAttributes& ints,
                                                    morvd::xr::FloatAttributes& floats) override;

    // What the detector and the landmark models answer, until changed.
    std::vector<qLumo::_QLumoObject> objects;
    std::vector<qLumo::_QLumoPart> parts;
    float maskScore = 0.0f;
    qLumo::qLumoResult landmarkStatus = qLumo::kSuccess;
    // Models whose initialisation fails.
    std::vector<std::string> failingModels;

    // What the trackers asked.
    std::vector<qLumo::_QLumoFaceBox> landmarkBoxes;
    std::vector<std::string> landmarkModelsUsed;
    std::deque<Handle> handles;

private:
    void* make(const char* kind) {
        handles.push_back({kind, "", "", false});
        return &handles.back();
    }
};

// A detector box of `size` pixels centred at (cx, cy).
qLumo::_QLumoObject Box(float cx, float cy, float size);

// A fresh path under the temporary folder, unique to this process and call.
std::string UniqueTempPath(const std::string& stem);

// A parameter file with a face model of 70 points whose eye centres are `eyeSpan` apart.
std::string WriteParameterFile(const std::string& path, float eyeSpan = 60.0f);

}  // namespace tracking_test
