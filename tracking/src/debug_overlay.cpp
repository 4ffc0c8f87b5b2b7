// The tracker's debug overlay: landmarks, face box and status texts drawn into the caller's
// image; a failed frame also drops the reported face.
#include "tracker_core_state.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvd::xr {
namespace {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;

const cv::Scalar kTextColour(255, 0, 255);

struct CodeText {
    std::int32_t code;
    const char* text;
};
// Texts for codes 3 to 12; the lookup at the end of qMien_RenderResult compares codes and does not
// index, so the order is free.
constexpr CodeText kCodeTexts[] = {
    {3, "TError: Lost Tracking"},     {4, "TError: Face Scale Change"}, {5, "TError: Out of Bounds"},
    {6, "TError: too Small Face"},    {7, "TError: too Fast Roll"},     {8, "TError: Large Face Yaw"},
    {9, "TError: Face Aspect"},       {10, "TError: Face Aspect Change"}, {11, "TError: too Large Z"},
    {12, "TError: Low Confidence"},
};

// x and y give the left end of the text's baseline, so the letters stand above y.
void Text(cv::Mat& image, const char* text, int x, int y) {
    cv::putText(image, text, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, 0.4, kTextColour, 1, cv::LINE_8);
}

// Text beyond 254 characters is cut off. The arguments pass through C varargs, so their types must
// match the format's conversions.
template <typename... Args>
void Formatted(cv::Mat& image, int x, int y, const char* format, Args... args) {
    char buffer[255];
    std::snprintf(buffer, sizeof buffer, format, args...);
    Text(image, buffer, x, y);
}

}  // namespace

// Two jobs share this method: drawing, which needs the overlay switched on and a non-empty image,
// and dropping the face of a failed frame, which happens either way. The result is true in both
// cases.
bool TrackerCore::qMien_RenderResult(cv::Mat& image, FaceAlignResult& r, const TrackerParams& p) {
    TraceScope scope("morvd::xr::qMien_RenderResult");
    const int W = image.cols, H = image.rows;
    const bool draw = p.debugOverlay && !image.empty();
    // The starting values lie beyond any pixel position, so the first landmark sets all four
    // limits.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const LandmarkPoint& l : r.landmarks) {
        const double x = static_cast<double>(l.x) * W, y = static_cast<double>(l.y) * H;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        if (draw) {
            // The last argument, 4, means four fractional bits: centre and radius count sixteenths
            // of a pixel. x = 100.25 is passed as 1604, and radius 16 is one pixel. The line
            // thickness grows with the width: 1 at 640 columns, 2 at 1280.
            cv::circle(image, cv::Point(static_cast<int>(std::lround(x * 16)), static_cast<int>(std::lround(y * 16))),
                       16, cv::Scalar(255, 255, 255), static_cast<int>(std::ceil(W / 640.0)), cv::LINE_AA, 4);
        }
    }
    if (draw) {
        // A tracked frame shows the box around its landmarks, one pixel wider on each side; any
        // other frame shows the box stored in the result, in another colour.
        if (r.code == kTracked) {
            cv::rectangle(image, cv::Point(static_cast<int>(std::lround(minX - 1)), static_cast<int>(std::lround(minY - 1))),
                          cv::Point(static_cast<int>(std::lround(maxX + 1)), static_cast<int>(std::lround(maxY + 1))),
                          cv::Scalar(250, 0, 250), 1, cv::LINE_AA);
        } else {
            cv::rectangle(image, cv::Point(static_cast<int>(r.boxX), static_cast<int>(r.boxY)),
                          cv::Point(static_cast<int>(r.boxX + r.boxW), static_cast<int>(r.boxY + r.boxH)),
                          cv::Scalar(0, 250, 250), 1, cv::LINE_AA);
        }
        const char* label = p.objectDetectorVariant ? "Detected By qMien:DAN+SOD:2020_0602Ver"
                            : p.networkLabel        ? "Detected By qMien:DAN:2020_0602Ver"
                                                    : "Detected By qMien:SDM:2020_0602Ver";
        Text(image, label, 0, 400);
        // The mask model is named only when landmarkModel is 8 and this frame used it; otherwise
        // the normal model's name is shown.
        const std::string& dict = (p.landmarkModel == 8 && r.maskModel) ? maskModelName : normalModelName;
        Formatted(image, 0, 420, "DictName:test%s", dict.c_str());
        Formatted(image, 0, 440, "PnPMode:%d", p.landmarkSubset);
        Text(image, "HEAD: (n/a, n/a)", 375, 35);
        Formatted(image, 375, 50, "FACE: (%7.3f, %7.3f)", minX, minY);
        Formatted(image, 375, 65, "SIZE: (%7.3f, %7.3f)", maxX - minX, maxY - minY);
        Formatted(image, 375, 80, "CERTAINTY: %1.3f", static_cast<double>(r.certainty));
        // Landmarks are fractions of the image, so they are scaled to pixels first. Each eye point
        // is the midpoint of two landmarks: x positions 300 and 340 give 320.
        const auto px = [&](int i) { return cv::Point2d(r.landmarks[i].x * W, r.landmarks[i].y * H); };
        const cv::Point2d left = (px(42) + px(45)) * 0.5, right = (px(36) + px(39)) * 0.5;
        Formatted(image, 375, 95, "EYE L: (%7.3f, %7.3f)", left.x, left.y);
        Formatted(image, 375, 110, "EYE R: (%7.3f, %7.3f)", right.x, right.y);
        // The angles are held in radians and converted for display only.
        const double toDegrees = 180.0 / static_cast<double>(3.1415927410125732f);
        Formatted(image, 300, 125, "ROLL: (%7.3f, %7.3f,%7.3f)", r.roll * toDegrees, r.pitch * toDegrees,
                  r.yaw * toDegrees);
        // The head position is read from output, not from r, so it must be filled in before this
        // call for the text to show the current frame.
        if (p.faceModelFit) {
            Formatted(image, 300, 220, "X,Y,Z(SolvePnP): (%7.1f, %7.1f,%7.1f)", output.headX, output.headY,
                      output.headZ);
            if (p.landmarkModel == 8) Formatted(image, 375, 200, "Mask Score: (%4.3f)", static_cast<double>(r.maskScore));
        }
        Formatted(image, 375, 140, "DISTANCE: %7.1lf", output.headZ);
    }
    // This part also runs with the overlay off. It clears only faceFound, leaving the other output
    // values as they were, and marks both solvers' guesses invalid so that the lost face's pose is
    // not taken as a valid start.
    if (r.code != kTracked) {
        output.faceFound = 0;
        solvers[0].guessValid = solvers[1].guessValid = false;
        if (draw && r.code > 0) {
            Text(image, "TError: Lost Detection", 0, 350);
            // An accepted detection has no error text of its own.
            const auto* entry = std::find_if(std::begin(kCodeTexts), std::end(kCodeTexts),
                                             [&](const CodeText& c) { return c.code == r.code; });
            // Code 7 draws "Lost Detection" with "too Fast Roll" below it; a positive code without
            // an entry gets the first line alone.
            if (entry != std::end(kCodeTexts)) Text(image, entry->text, 0, 370);
        }
    }
    return true;
}

}  // namespace morvd::xr
