// One frame through the face tracker core: image preparation, detect or track, landmark
// smoothing and prediction, and the head position.
#include "tracker_core_state.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace morvd::xr {
namespace {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;

// (1 - w) * image + w * older, rounded and saturated.
cv::Mat Blend(const cv::Mat& image, const cv::Mat& older, float w) {
    cv::Mat out;
    cv::addWeighted(image, 1.0 - w, older, w, 0.0, out, CV_8U);
    return out;
}

cv::Point2d PixelOf(const LandmarkPoint& l, int width, int height) {
    return {static_cast<double>(l.x) * width, static_cast<double>(l.y) * height};
}

}  // namespace

// out must not be null; TrackerCoreProcess checks that first. The lock also covers the copy of
// output, so a mode change from another thread falls between frames. The return value is 0
// whatever the frame gave: the outcome is in code and faceFound.
int TrackerCore::FaceDetection(cv::InputArray image, FaceTrackResult* out) {
    TraceScope scope("morvd::xr::FaceDetection");
    std::lock_guard guard(frameLock_);
    const cv::Mat input = image.getMat();
    process(input, params);
    *out = output;
    return 0;
}

// Modes other than 1 and 2 become 0, which leaves the tracker's mode as it is. Tracking is dropped
// either way, so the next frame starts with detect.
void TrackerCore::SetTrackerMode(int mode, bool restart) {
    std::lock_guard guard(frameLock_);
    if (tracker == nullptr) return;
    const int normalised = (mode == 1 || mode == 2) ? mode : 0;
    if (restart) tracker->setRestart();
    if (normalised != 0) tracker->setMode(normalised);
    tracker->setTracking(false);
}

cv::Mat TrackerCore::process(const cv::Mat& input, TrackerParams p) {
    TraceScope scope("morvd::xr::process");
    cv::Mat working;
    if (input.channels() == 3) {
        cv::cvtColor(input, working, cv::COLOR_BGR2GRAY);
    } else if (input.channels() == 4) {
        cv::cvtColor(input, working, cv::COLOR_BGRA2GRAY);
    } else {
        // preFilter writes into its image, so the input is cloned here to keep the caller's pixels
        // unchanged.
        working = input.clone();
    }
    // convertTo saturates without scaling: a 16-bit value of 1000 becomes 255.
    if (working.depth() != CV_8U) working.convertTo(working, CV_8U);
    qMien_processFace(working, p, perFrame);
    if (perFrame.code != kNoCandidate) {
        cv::Mat overlay = input;
        qMien_RenderResult(overlay, perFrame, p);
    }
    return input;
}

void TrackerCore::preFilter(cv::Mat& image, const TrackerParams& p) {
    TraceScope scope("PreF");
    if (p.contrastGain != contrastGain) {
        contrast = ContrastTable(p.contrastGain);
        contrastGain = p.contrastGain;
    }
    // Set before the tracker runs, so the code of the frame before does not carry over.
    working.code = kTracked;
    if (p.contrastTable) {
        for (int y = 0; y < image.rows; ++y) {
            std::uint8_t* row = image.ptr<std::uint8_t>(y);
            for (int x = 0; x < image.cols; ++x) row[x] = contrast[row[x]];
        }
    }
    // A frame of another size starts the blend afresh.
    if (!blendA.empty() && blendA.size() != image.size()) blendA.release();
    // Mode 1 feeds its own result back, mode 2 keeps the unblended frame. With weight 0.5 and a
    // pixel going 100, 200, 200, mode 1 gives 100, 150, 175 and mode 2 gives 100, 150, 200.
    if (p.blendMode == 1) {
        blendA = blendA.empty() ? image.clone() : Blend(image, blendA, blendWeight);
        image = blendA.clone();
    } else if (p.blendMode == 2) {
        blendB = blendA.empty() ? image : Blend(image, blendA, blendWeight);
        // The frame must be stored before image is replaced by the blend, or mode 2 would average
        // over its own results like mode 1.
        blendA = image.clone();
        image = blendB.clone();
    }
}

void TrackerCore::postFilter(const TrackerParams& p) {
    TraceScope scope("PostF");
    // The filters change only this copy. The tracker gets working again on the next frame and so
    // continues from its own unfiltered landmarks.
    perFrame = working;
    // Each landmark owns two channels, 2k for x and 2k + 1 for y: landmark 5 uses 10 and 11. A
    // lost face clears them, so old positions do not pull on the next face.
    if (p.smoothing && smoother.histories.size() >= 2 * kLandmarkCount) {
        for (int k = 0; k < kLandmarkCount; ++k) {
            LandmarkPoint& l = perFrame.landmarks[k];
            if (perFrame.tracking) {
                l.x = smoother.filter(l.x, 2 * k);
                l.y = smoother.filter(l.y, 2 * k + 1);
            } else {
                smoother.clearChannel(2 * k);
                smoother.clearChannel(2 * k + 1);
            }
        }
    }
    if (p.kalman && kalman.size() == kLandmarkCount) {
        const float s = static_cast<float>(p.kalmanLookAhead);
        for (int k = 0; k < kLandmarkCount; ++k) {
            LandmarkPoint& l = perFrame.landmarks[k];
            cv::KalmanFilter& f = kalman[static_cast<std::size_t>(k)];
            // The prediction advances on every frame, and a measurement corrects it only while the
            // face is tracked.
            cv::Mat state = f.predict();
            if (perFrame.tracking) {
                const cv::Mat measurement = (cv::Mat_<float>(2, 1) << l.x, l.y);
                state = f.correct(measurement);
            }
            // The state is x, y and their change per frame. With x 0.50, change 0.01 and a
            // look-ahead of 3, the landmark goes out at 0.53.
            l.x = state.at<float>(0) + s * state.at<float>(2);
            l.y = state.at<float>(1) + s * state.at<float>(3);
        }
        // Lets a frame without a measurement pass on to to3D, where its code still decides whether
        // a face is reported.
        perFrame.tracking = 1;
    }
}

void TrackerCore::to3D(const cv::Mat& image, const TrackerParams& p) {
    TraceScope scope("to3D");
    const int W = image.cols, H = image.rows;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const LandmarkPoint& l : perFrame.landmarks) {
        const cv::Point2d px = PixelOf(l, W, H);
        minX = std::min(minX, px.x);
        minY = std::min(minY, px.y);
        maxX = std::max(maxX, px.x);
        maxY = std::max(maxY, px.y);
    }
    const cv::Point2d left = (PixelOf(perFrame.landmarks[42], W, H) + PixelOf(perFrame.landmarks[45], W, H)) * 0.5;
    const cv::Point2d right = (PixelOf(perFrame.landmarks[36], W, H) + PixelOf(perFrame.landmarks[39], W, H)) * 0.5;
    double X = 0, Y = 0, Z = 0;
    if (p.faceModelFit) {
        TraceScope pnp("PnP");
        const FaceAlignResult copy = perFrame;
        const std::array<double, 3> t = solvers[0].solve(copy, p.fitFlag);
        X = t[0];
        Y = t[1];
        Z = t[2];
        solvers[0].guessValid = true;
    } else {
        const double d = cv::norm(left - right);
        const double fx = cameraMatrix(0, 0), fy = cameraMatrix(1, 1);
        const double cx = cameraMatrix(0, 2), cy = cameraMatrix(1, 2);
        // Similar triangles give the depth; the factor 0.007 cancels out. Eyes 63 mm apart, seen
        // 60 pixels apart with fx 600, are at 63 * 600 / 60 = 630 mm. X and Y then scale the eye
        // midpoint's offset from the optical centre, after the crop offset takes it back to
        // full-image pixels.
        Z = (p.eyeDistanceMm * fx * 0.007) / (d * 0.007);
        X = ((left.x + right.x) * 0.5 + cropX - cx) * Z / fx;
        Y = ((left.y + right.y) * 0.5 + cropY - cy) * Z / fy;
    }
    const double roll = std::fabs(left.x - right.x) > 0 ? std::atan((left.y - right.y) / (left.x - right.x)) : 0.0;
    output.code = perFrame.code;
    output.certainty = perFrame.certainty;
    // Only code, certainty and faceFound are new for a rejected frame; the other output fields
    // keep older values, so readers must check faceFound first. Clearing guessValid also undoes
    // the flag set by the solve above.
    if (perFrame.code != kTracked) {
        output.faceFound = 0;
        solvers[0].guessValid = solvers[1].guessValid = false;
        return;
    }
    output.faceX = minX;
    output.faceY = minY;
    output.faceWidth = maxX - minX;
    output.faceHeight = maxY - minY;
    output.eyeLeftX = left.x;
    output.eyeLeftY = left.y;
    output.eyeRightX = right.x;
    output.eyeRightY = right.y;
    output.roll = roll;
    output.faceFound = 1;
    output.headX = X;
    output.headY = Y;
    output.headZ = Z;
    output.rotation[0] = output.rotation[1] = output.rotation[2] = 0;
    // Landmarks go out as fractions of the frame, while the face box and eye centres above are in
    // pixels.
    std::copy(std::begin(perFrame.landmarks), std::end(perFrame.landmarks), std::begin(output.landmarks));
}

bool TrackerCore::qMien_processFace(cv::Mat& image, TrackerParams p, FaceAlignResult& frame) {
    TraceScope scope("morvd::xr::qMien_processFace");
    blendWeight = p.blendWeight;
    smoother.window = p.smoothingWindow;
    smoother.staticTHOLD = p.smoothingStatic;
    smoother.jumpTHOLD = p.smoothingJump;
    WarnNegativeStaticThreshold(p.smoothingStatic);
    preFilter(image, p);
    // The tracker gets a bare pointer with width and height but no row stride, so the rows must
    // lie back to back.
    if (!image.isContinuous()) image = image.clone();
    {
        TraceScope align("PAlignF");
        if (tracker != nullptr) {
            if (!tracker->isTracking()) {
                tracker->detect(image.data, image.cols, image.rows, working, p);
            } else {
                tracker->track(image.data, image.cols, image.rows, working, p);
                // A face lost by track is searched for again in the same frame.
                if (!tracker->isTracking()) tracker->detect(image.data, image.cols, image.rows, working, p);
            }
        }
    }
    postFilter(p);
    frame = perFrame;
    if (!perFrame.tracking) {
        output.certainty = perFrame.certainty;
        output.code = perFrame.code;
        output.faceFound = 0;
        solvers[0].guessValid = solvers[1].guessValid = false;
        return true;
    }
    to3D(image, p);
    return true;
}

}  // namespace morvd::xr
