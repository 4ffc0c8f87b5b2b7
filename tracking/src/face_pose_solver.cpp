/*
 * Reads a 3D point model from a scrambled text file and fits it to a face's landmarks to find
 * where the head is. load must run before solve: it descrambles the file, collects the points,
 * rescales them and stores the camera values that solve reads. solve pairs model points with
 * landmarks by index and lets OpenCV refine the rotation and translation members. The distance
 * correction is applied to a copy of the result.
 */
#include "face_pose_solver.hpp"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace morvd::xr {
namespace {

// Reads low byte first whatever the machine's byte order; bytes past the end count as zero. The
// offset must not exceed the size, or the subtraction wraps; both callers loop only while it is
// below the size.
std::uint32_t wordAt(const std::string& bytes, std::size_t offset) {
    unsigned char b[4] = {0, 0, 0, 0};
    std::memcpy(b, bytes.data() + offset, std::min<std::size_t>(4, bytes.size() - offset));
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void appendWord(std::string& out, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xff));
}

// Both ends are included.
struct SubsetRange {
    int first, last;
};

}  // namespace

// The chain runs over stored words, so a changed stored word spoils only its own plain word and
// the next. Output comes in whole words: 5 stored bytes give 8 plain ones.
std::string DescrambleBytes(const std::string& stored) {
    std::string plain;
    std::uint32_t previous = kParamFileSeed;
    for (std::size_t at = 0; at < stored.size(); at += 4) {
        const std::uint32_t word = wordAt(stored, at);
        appendWord(plain, word ^ previous);
        previous = word;
    }
    return plain;
}

// The running XOR is itself the stored word, which makes this the inverse of DescrambleBytes. Text
// whose length is no multiple of four comes back with zero bytes at its end.
std::string ScrambleBytes(const std::string& plain) {
    std::string stored;
    std::uint32_t previous = kParamFileSeed;
    for (std::size_t at = 0; at < plain.size(); at += 4) {
        previous ^= wordAt(plain, at);
        appendWord(stored, previous);
    }
    return stored;
}

int readScrambledFile(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // One server runs the tracker for every application: a missing file fails the load, never the process.
        std::perror("fopen");
        return 1;
    }
    std::string stored;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) stored.append(buffer, n);
    std::fclose(file);
    // Descrambled in one go because each word depends on the one before it, across buffer borders
    // too. The result is appended to whatever text already holds.
    text += DescrambleBytes(stored);
    return 0;
}

// Subset 5, for example, gives 4 + 4 + 12 = 20 indices. Callers must still check them against
// their own model size.
std::vector<int> LandmarkSubset(int subset) {
    static const std::vector<std::vector<SubsetRange>> kSubsets = {
        {{0, 69}},
        {{0, 3}, {13, 47}},
        {{36, 47}},
        {{27, 47}},
        {{17, 47}},
        {{0, 3}, {13, 16}, {36, 47}},
    };
    if (subset <= 0) subset = 0;
    if (subset >= static_cast<int>(kSubsets.size())) return {};
    std::vector<int> out;
    for (const SubsetRange& r : kSubsets[static_cast<std::size_t>(subset)]) {
        for (int i = r.first; i <= r.last; ++i) out.push_back(i);
    }
    return out;
}

FacePoseSolver::FacePoseSolver() = default;

void FacePoseSolver::load(const std::string& path, const cv::Matx33d& k, const cv::Mat& d, int ox, int oy,
                          float eyeDistance, bool distanceCorrectionOn, int subset) {
    std::string text;
    // Reading comes before any member changes, so a file that cannot be opened leaves the earlier
    // setup intact.
    if (readScrambledFile(path, text) != 0) throw std::runtime_error("cannot open the face model file " + path);
    model.clear();  // a load retried after a failed one starts afresh
    originX = ox;
    originY = oy;
    distanceCorrection = distanceCorrectionOn;
    landmarkSubset = subset;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line, '\n')) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            const std::size_t blank = line.find(' ', start);
            // At the last field blank is npos, and the huge length makes substr take the rest of
            // the line. An empty line still yields one empty field, so fields[0] exists. Two
            // blanks in a row also yield an empty field, which std::stof rejects if it is used as
            // a coordinate.
            fields.push_back(line.substr(start, blank - start));
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
        // This also skips a last line made only of the zero bytes that pad the final word.
        if (fields[0] != "v") continue;
        if (fields.size() < 4) throw std::invalid_argument("model point with fewer than three values");
        model.emplace_back(std::stof(fields[1]), std::stof(fields[2]), std::stof(fields[3]));
    }
    scaleModelToEyeDistance(eyeDistance);
    cameraMatrix = cv::Mat(k).clone();
    d.convertTo(distortion, CV_64F);
}

// Moves the origin midway between the eye centres, each the mean of six points, and scales the
// model so that they lie eyeDistance apart: centres 50 apart and a distance of 65 give a factor of
// 1.3. Negating y and z together is a half turn about x, so the model is not mirrored; it matches
// OpenCV's camera axes, with y down and z forward.
void FacePoseSolver::scaleModelToEyeDistance(float eyeDistance) {
    if (model.size() < 48) throw std::out_of_range("face model needs the eye points 36 to 47");
    cv::Point3d a(0, 0, 0), b(0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        a += cv::Point3d(model[36 + i]);
        b += cv::Point3d(model[42 + i]);
    }
    a *= 1.0 / 6;
    b *= 1.0 / 6;
    const double d = cv::norm(b - a);
    const double factor = eyeDistance / d;
    std::cout << factor << std::endl;
    const cv::Point3d m = (a + b) * 0.5;
    for (cv::Point3f& p : model) {
        p = cv::Point3f(static_cast<float>((p.x - m.x) * factor), static_cast<float>(-(p.y - m.y) * factor),
                        static_cast<float>(-(p.z - m.z) * factor));
    }
}

std::array<double, 3> FacePoseSolver::solve(const FaceAlignResult& face, bool /*flag*/) {
    std::vector<cv::Point3f> objectPoints;
    std::vector<cv::Point2f> imagePoints;
    for (int i : LandmarkSubset(landmarkSubset)) {
        // Skipping before either push keeps the two lists paired. A model of 68 points simply
        // leaves out landmarks 68 and 69.
        if (static_cast<std::size_t>(i) >= model.size()) continue;
        const LandmarkPoint& l = face.landmarks[i];
        // Fractions become pixels, then move by the origin: width 640, x 0.5 and originX 4 give
        // 324.
        imagePoints.emplace_back(static_cast<float>(face.width) * l.x + static_cast<float>(originX),
                                 static_cast<float>(face.height) * l.y + static_cast<float>(originY));
        objectPoints.push_back(model[static_cast<std::size_t>(i)]);
    }
    // solvePnP is told to start from rotation and translation, so both must hold usable values.
    // Without a valid guess the search starts unrotated, 500 straight ahead.
    if (!guessValid) {
        rotation = cv::Mat::zeros(1, 3, CV_64F);
        translation = (cv::Mat_<double>(1, 3) << 0, 0, 500);
    }
    // With fewer than four pairs nothing is solved, and the starting translation goes on to the
    // correction below.
    if (objectPoints.size() >= 4) {
        cv::solvePnP(objectPoints, imagePoints, cameraMatrix, distortion, rotation, translation, true,
                     cv::SOLVEPNP_ITERATIVE);
    }
    // A copy, so the members keep the uncorrected solution.
    cv::Vec3d t(translation.at<double>(0), translation.at<double>(1), translation.at<double>(2));
    if (distanceCorrection) {
        const double d = cv::norm(t);
        // Changes the length but not the direction: d 500, gain 1.1 and offset -20 give 530, a
        // factor of 1.06. A zero length has no direction and is left alone.
        if (d > 0) t *= (distanceGain * d + distanceOffset) / d;
    } else {
        t = cv::Vec3d(t[0] * scaleX, t[1] * scaleY, t[2] * scaleZ);
    }
    return {t[0], t[1], t[2]};
}

}  // namespace morvd::xr
