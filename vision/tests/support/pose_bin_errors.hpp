#pragma once
// Landmark errors on the mesh teacher's held-out split per pose bin, as the landmark tests report
// and bound them: all points and the eye centres over the teacher's eye-centre distance, from the
// first call on a face and after the calls that follow it.
#include <map>
#include <string>
#include <vector>

namespace vision_test {

struct PointErrors {
    double all_points = 0, eye_centres = 0;
};
struct BinBound {
    const char* bin;
    double all_points, eye_centres;
};

class PoseBinErrors {
public:
    void add(const std::string& bin, const PointErrors& first, const PointErrors& last);
    // One line per bin; `what` names the fit, `points` how many points "all" holds.
    void print(const std::string& what, int points) const;
    // Every bound's bin has faces, and its mean errors from the first call and after the last lie below the bound.
    void expect_below(const std::vector<BinBound>& bounds) const;
    PointErrors mean_last(const std::string& bin) const;

private:
    struct Sums {
        PointErrors first, last;
        int count = 0;
    };
    std::map<std::string, Sums> bins_;
};

}  // namespace vision_test
