/*
 * Reads the packaged images and the text fixtures that label them. The fixture readers take their
 * lines from fixture_lines and split them at white space, so a file name cannot hold a space. A
 * missing image comes back as an empty matrix, whereas a missing or malformed fixture throws.
 * read_split builds a whole HeldOutSplit in one pass, and the split's own methods then derive
 * layout points from any mesh with the same vertex numbering.
 */
#include "packaged_faces.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vision_test {

std::string packaged_face_folder() {
    const char* env = std::getenv("ORVANE_FACE_IMAGES");
    // A variable that is set but empty counts as unset.
    return env && *env ? env : FACE_IMAGES_DIR;
}

cv::Mat read_packaged_image(const std::string& file, int frame) {
    const std::string path = packaged_face_folder() + "/" + file;
    if (frame < 0) return cv::imread(path, cv::IMREAD_COLOR);
    cv::VideoCapture video(path);
    cv::Mat image;
    // A video that does not open gives an empty image, the same sign of a missing file that imread
    // gives for a still.
    if (!video.isOpened()) return image;
    video.set(cv::CAP_PROP_POS_FRAMES, frame);
    video.read(image);
    return image;
}

namespace {

// The fixture's lines without the comments.
std::vector<std::string> fixture_lines(const std::string& name) {
    const std::string path = std::string(FACE_FIXTURES_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Only a '#' in the first column marks a comment; further in, it is data.
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

LabelledFace read_labelled_face(std::istringstream& fields, const std::string& line) {
    LabelledFace f;
    fields >> f.file >> f.frame >> f.box.x >> f.box.y >> f.box.width >> f.box.height;
    // One check is enough: once an extraction fails, the stream stays failed and the later ones
    // read nothing.
    if (!fields) throw std::runtime_error("bad label line: " + line);
    return f;
}

}  // namespace

std::vector<LabelledFace> held_out_faces() {
    std::vector<LabelledFace> faces;
    for (const std::string& line : fixture_lines("held_out_faces.txt")) {
        std::istringstream fields(line);
        faces.push_back(read_labelled_face(fields, line));
    }
    return faces;
}

std::vector<FaceWithPoints> held_out_face_points() {
    std::vector<FaceWithPoints> faces;
    for (const std::string& line : fixture_lines("held_out_face_points.txt")) {
        std::istringstream fields(line);
        // read_labelled_face leaves the stream just after the box, so the loop below goes on with
        // the ten coordinates on the same line.
        FaceWithPoints f{read_labelled_face(fields, line), std::vector<cv::Point2f>(5)};
        for (cv::Point2f& p : f.five) fields >> p.x >> p.y;
        if (!fields) throw std::runtime_error("bad point line: " + line);
        faces.push_back(f);
    }
    return faces;
}

double taught_point_error(const std::function<cv::Point2f(int)>& point68, const std::vector<cv::Point2f>& five) {
    double sum = 0;
    for (int k = 0; k < 5; ++k) sum += cv::norm(point68(kFiveIn68[k]) - five[static_cast<size_t>(k)]);
    // five[0] and five[2] are the outer eye corners, so the result does not depend on the face's
    // size in pixels: a mean miss of 3 pixels with the corners 60 apart gives 0.05.
    return sum / 5 / cv::norm(five[0] - five[2]);
}

std::vector<std::string> held_out_face_free_images() { return fixture_lines("held_out_face_free.txt"); }

namespace {

HeldOutSplit read_split(const std::string& fixture) {
    HeldOutSplit split;
    for (const std::string& line : fixture_lines(fixture)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "face") {
            SplitFace f;
            fields >> f.file >> f.bin >> f.centre.x >> f.centre.y >> f.size;
            // Reads triples until the line runs out or a field is not a number; the count below
            // then catches a line that stopped early. A full mesh is 478 * 3 = 1434 numbers.
            for (cv::Point3d p; fields >> p.x >> p.y >> p.z;) f.mesh.push_back(p);
            if (f.mesh.size() != 478) throw std::runtime_error("bad face line: " + line.substr(0, 80));
            split.faces.push_back(std::move(f));
        } else if (kind == "posed") {
            PosedFace f;
            fields >> f.face >> f.bin >> f.centre.x >> f.centre.y >> f.size >> f.turn >> f.tip;
            // The index counts the face lines from 0 and is checked against those read so far, so
            // a posed line must come after its face. A skin line must too.
            if (!fields || f.face >= split.faces.size()) throw std::runtime_error("bad posed line: " + line);
            split.posed.push_back(f);
        } else if (kind == "skin") {
            size_t face = 0;
            std::string group;
            fields >> face >> group;
            const bool known = group == "light" || group == "medium" || group == "dark";
            if (!fields || face >= split.faces.size() || !known) throw std::runtime_error("bad skin line: " + line);
            split.faces[face].skin = group;
        } else if (kind == "triangles") {
            size_t count = 0;
            fields >> count;
            split.triangles.resize(count);
            for (auto& t : split.triangles) fields >> t[0] >> t[1] >> t[2];
            if (!fields) throw std::runtime_error("bad triangles line");
            // render_pose indexes its points unchecked and puts its ring points right after the
            // mesh's, so an index of 478 would quietly pick a ring point there instead of failing.
            for (const auto& t : split.triangles) {
                for (int v : t) {
                    if (v < 0 || v >= 478) throw std::runtime_error("triangle vertex out of the mesh");
                }
            }
        } else if (kind == "layout") {
            for (std::string point; fields >> point;) {
                std::vector<int>& vertices = split.layout.emplace_back();
                std::istringstream terms(point);
                // A point is one or more vertex numbers joined by '+': "7+12" gives {7, 12} and
                // "4" gives {4}. std::stoi throws by itself on a term that does not start with a
                // number.
                for (std::string v; std::getline(terms, v, '+');) vertices.push_back(std::stoi(v));
                const bool inside = std::all_of(vertices.begin(), vertices.end(), [](int v) { return v >= 0 && v < 478; });
                if (vertices.empty() || !inside) throw std::runtime_error("bad layout point: " + point);
            }
            if (split.layout.size() != 68) throw std::runtime_error("bad layout line");
        } else {
            throw std::runtime_error("bad split line: " + line.substr(0, 80));
        }
    }
    // This waits until every line is read, because a skin line may stand anywhere after its face.
    for (const SplitFace& f : split.faces) {
        if (f.skin.empty()) throw std::runtime_error("a face of " + f.file + " has no skin line");
    }
    return split;
}

}  // namespace

HeldOutSplit held_out_mesh_split() { return read_split("held_out_mesh_split.txt"); }

HeldOutSplit held_out_album_split() { return read_split("held_out_album_split.txt"); }

std::vector<std::string> held_out_album_face_free_images() { return fixture_lines("held_out_album_face_free.txt"); }

std::vector<cv::Point3d> HeldOutSplit::layout_points(const std::vector<cv::Point3d>& mesh) const {
    // read_split accepts a fixture without a layout line, so its absence only shows here, when the
    // points are asked for.
    if (layout.size() != 68) throw std::runtime_error("the held-out split has no layout line");
    std::vector<cv::Point3d> points;
    for (const std::vector<int>& vertices : layout) {
        cv::Point3d sum(0, 0, 0);
        // at() throws when the mesh is shorter than the layout expects.
        for (int v : vertices) sum += mesh.at(static_cast<size_t>(v));
        points.push_back(sum / static_cast<double>(vertices.size()));
    }
    return points;
}

std::vector<cv::Point2d> HeldOutSplit::points70(const std::vector<cv::Point3d>& mesh) const {
    std::vector<cv::Point2d> points;
    for (const cv::Point3d& p : layout_points(mesh)) points.emplace_back(p.x, p.y);
    // The corner indices are those of the 68-point layout. This centre lands at index 68 and the
    // next one at 69.
    points.push_back((points[36] + points[39]) / 2);
    points.push_back((points[42] + points[45]) / 2);
    return points;
}

double box_overlap(const cv::Rect& a, const cv::Rect& b) {
    // Held as a double so that the division below is not an integer one. Two 10x10 boxes shifted
    // by 5 along one side share 50 and cover 150, giving 1/3; boxes that do not touch give 0.
    const double inter = (a & b).area();
    return inter / (a.area() + b.area() - inter);
}

}  // namespace vision_test
