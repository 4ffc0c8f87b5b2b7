/*
 * Keeps running sums of errors per pose bin and divides by the bin's face count only when the
 * means are printed, checked or returned, so faces may be added in any order.
 */
#include "pose_bin_errors.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace vision_test {

namespace {

PointErrors mean(const PointErrors& sum, int count) {
    return {sum.all_points / count, sum.eye_centres / count};
}

}  // namespace

void PoseBinErrors::add(const std::string& bin, const PointErrors& first, const PointErrors& last) {
    // A bin first exists here, with zero sums, and is counted in the same call, so mean never
    // divides by zero.
    Sums& s = bins_[bin];
    s.first.all_points += first.all_points, s.first.eye_centres += first.eye_centres;
    s.last.all_points += last.all_points, s.last.eye_centres += last.eye_centres;
    ++s.count;
}

void PoseBinErrors::print(const std::string& what, int points) const {
    for (const auto& [bin, s] : bins_) {
        const PointErrors first = mean(s.first, s.count), last = mean(s.last, s.count);
        std::printf("%s, %-12s (%2d faces): all %d points %.3f (then %.3f), eye centres %.3f (then %.3f)\n",
                    what.c_str(), bin.c_str(), s.count, points, first.all_points, last.all_points, first.eye_centres,
                    last.eye_centres);
    }
}

void PoseBinErrors::expect_below(const std::vector<BinBound>& bounds) const {
    for (const BinBound& b : bounds) {
        SCOPED_TRACE(b.bin);
        const auto found = bins_.find(b.bin);
        // A missing bin ends this function, leaving later bounds unchecked, but the calling test
        // runs on. Bounds that are exceeded only add failures.
        ASSERT_NE(found, bins_.end()) << "the split has faces in every bin";
        for (const PointErrors& sum : {found->second.first, found->second.last}) {
            const PointErrors e = mean(sum, found->second.count);
            EXPECT_LT(e.all_points, b.all_points);
            EXPECT_LT(e.eye_centres, b.eye_centres);
        }
    }
}

PointErrors PoseBinErrors::mean_last(const std::string& bin) const {
    // at() throws for a bin that no face was added to.
    const Sums& s = bins_.at(bin);
    return mean(s.last, s.count);
}

}  // namespace vision_test
