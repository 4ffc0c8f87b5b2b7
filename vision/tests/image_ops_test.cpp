// The detectors' image steps: the fixed-point arithmetic on designed inputs, and OpenCV where
// an OpenCV operation computes the same thing.
#include "vision/image_ops.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numeric>
#include <random>

namespace {

using namespace qLumo;

// Tests the fixed-point image steps: sine table and angle lookup, type conversion, bilinear
// resize, change to planar and signed input, rotated crop, and the mapping of crop points back to
// the image. Exact expectations are worked out by hand from weights and steps of 1/256; where
// OpenCV does the same operation with other rounding, the two are compared within a small
// tolerance. Pseudo-random bytes come from fixed seeds, so a failure repeats, and smooth or ramp
// images are used where the sampling position itself matters.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(SineTable, IsRoundedSineInEightBitFixedPoint) {
    for (int k = 0; k < kSineTableSize; ++k) {
        // Index k is an angle of k/256 radian and the entry is its sine times 256, so index 201,
        // near an eighth of a turn, holds 181.
        EXPECT_EQ(kSineTable[k], std::lround(256 * std::sin(k / 256.0))) << k;
    }
    EXPECT_EQ(kSineTable[0], 0);
    // The curve is flat near its top: 256 * sin(395/256) is 255.9, which already rounds to 256,
    // and 402/256 = 1.570 is the closest step to a quarter turn.
    EXPECT_EQ(kSineTable[395], 256);
    EXPECT_EQ(kSineTable[402], 256);
}

TEST(FixedSinCos, QuadrantsAndFullTurns) {
    struct Case {
        int32_t angle, sine, cosine;
    };
    // Angles count 1/256 radian, so 402 stands for a quarter turn and 1608 for a full one. 803
    // lies one step short of a half turn at 804, hence sine 1 and cosine -256; 1608 + 201 must
    // wrap back to the pair for 201.
    const Case cases[] = {
        {0, 0, 256},     {402, 256, 0},    {-402, -256, 0}, {201, 181, 181}, {-201, -181, 181},
        {603, 181, -181}, {-603, -181, -181}, {803, 1, -256}, {1608 + 201, 181, 181}, {-1608 - 402, -256, 0},
    };
    for (const Case& c : cases) {
        const auto v = FixedSinCos(c.angle);
        EXPECT_EQ(v.sine, c.sine) << c.angle;
        EXPECT_EQ(v.cosine, c.cosine) << c.angle;
    }
    // Within a half turn the pair follows the real sine and cosine to one table step.
    for (int32_t a = -803; a < 804; a += 7) {
        const auto v = FixedSinCos(a);
        EXPECT_NEAR(v.sine, 256 * std::sin(a / 256.0), 1.01) << a;
        EXPECT_NEAR(v.cosine, 256 * std::cos(a / 256.0), 1.01) << a;
    }
}

TEST(ImageTypes, ChannelCountsAndConversions) {
    EXPECT_EQ(ChannelCount(kImageGray8), 1);
    EXPECT_EQ(ChannelCount(kImageColor24), 3);
    EXPECT_EQ(ChannelCount(kImageColor24Swapped), 3);
    EXPECT_EQ(ChannelCount(kImageColor32), 4);
    EXPECT_EQ(ChannelCount(0), 0);
    EXPECT_EQ(ChannelCount(5), 0);

    const int w = 7, h = 5;
    const auto grey = random_bytes(w * h, 1);
    const auto color = random_bytes(w * h * 3, 2);
    cv::Mat grey_mat(h, w, CV_8UC1, const_cast<uint8_t*>(grey.data()));
    cv::Mat color_mat(h, w, CV_8UC3, const_cast<uint8_t*>(color.data()));
    cv::Mat grey3, swapped;
    cv::cvtColor(grey_mat, grey3, cv::COLOR_GRAY2BGR);
    cv::cvtColor(color_mat, swapped, cv::COLOR_BGR2RGB);
    const std::vector<uint8_t> grey3_v(grey3.data, grey3.data + w * h * 3), swapped_v(swapped.data, swapped.data + w * h * 3);

    struct Case {
        const char* what;
        const std::vector<uint8_t>* src;
        int32_t from, to;
        qLumoResult rc;
        const std::vector<uint8_t>* expected;
    };
    // The bare numbers are the image types: 1 grey, 2 colour, 3 swapped colour, 4 four channels.
    // Grey expands to the same bytes for 2 and 3 because its three channels are equal; colour to
    // grey is refused.
    const Case cases[] = {
        {"grey to grey", &grey, 1, 1, kSuccess, &grey},
        {"grey to colour", &grey, 1, 2, kSuccess, &grey3_v},
        {"grey to swapped colour", &grey, 1, 3, kSuccess, &grey3_v},
        {"colour to the same order", &color, 2, 2, kSuccess, &color},
        {"colour to swapped", &color, 2, 3, kSuccess, &swapped_v},
        {"swapped to colour", &color, 3, 2, kSuccess, &swapped_v},
        {"colour to grey", &color, 2, 1, kUnsupportedInput, nullptr},
        {"grey to four channels", &grey, 1, 4, kUnsupportedInput, nullptr},
        {"four channels to colour", &color, 4, 2, kUnsupportedInput, nullptr},
        {"unknown source", &grey, 0, 1, kUnsupportedInput, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> dst(w * h * 4, 0xee);
        EXPECT_EQ(ConvertImage(c.src->data(), w, h, c.from, dst.data(), c.to), c.rc);
        if (c.expected) {
            EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + c.expected->size()), *c.expected);
        }
    }
}

std::vector<float> resize(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh) {
    // Filled with -1, a value no interpolation of bytes can give, so a sample left unwritten fails
    // the comparisons. Both strides count elements of a row, floats here and bytes in the source.
    std::vector<float> dst(static_cast<size_t>(dw) * dh * 3, -1.0f);
    ResizeBilinear(dst.data(), dw, dh, dw * 3, src.data(), sw, sh, sw * 3, 3);
    return dst;
}

TEST(ResizeBilinear, HalvingTakesTheFlooredMeanOfEachBlock) {
    const auto src = random_bytes(576 * 576 * 3, 3);
    const auto dst = resize(src, 576, 576, 288, 288);
    cv::Mat cv_src(576, 576, CV_8UC3, const_cast<uint8_t*>(src.data())), cv_dst;
    cv::resize(cv_src, cv_dst, cv::Size(288, 288), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < 288; ++y) {
        for (int x = 0; x < 288; ++x) {
            for (int c = 0; c < 3; ++c) {
                auto s = [&](int dx, int dy) { return int{src[((2 * y + dy) * 576 + 2 * x + dx) * 3 + c]}; };
                const float got = dst[(y * 288 + x) * 3 + c];
                // At a scale of 2 each sample falls where four pixels meet, so all weigh a quarter
                // and the integer division drops the remainder: 1, 2, 2, 2 sum to 7 and give 1,
                // where rounding gives 2.
                ASSERT_EQ(got, static_cast<float>((s(0, 0) + s(1, 0) + s(0, 1) + s(1, 1)) / 4)) << x << "," << y;
                // OpenCV rounds the same mean to nearest.
                ASSERT_LE(std::abs(got - cv_dst.at<cv::Vec3b>(y, x)[c]), 1.0f);
            }
        }
    }
}

TEST(ResizeBilinear, SameSizeCopiesExceptTheLastRowAndColumn) {
    const int w = 9, h = 6;
    const auto src = random_bytes(w * h * 3, 4);
    const auto dst = resize(src, w, h, w, h);
    auto s = [&](int x, int y, int c) { return int{src[(y * w + x) * 3 + c]}; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                int expected = s(x, y, c);
                // The clamp puts the last sample 1/256 before the last pixel centre.
                if (x == w - 1 && y == h - 1) {
                    // Own pixel 255/256 and neighbour 1/256 on both axes: the four weights 65025,
                    // 255, 255 and 1 sum to 65536, which the shift by 16 divides out.
                    expected = (255 * 255 * s(x, y, c) + 255 * s(x - 1, y, c) + 255 * s(x, y - 1, c) + s(x - 1, y - 1, c)) >> 16;
                } else if (x == w - 1) {
                    // Only x is clamped, so y contributes its full 256. The shift floors, so a
                    // pixel of 100 beside a 0 becomes 6528000 >> 16 = 99.
                    expected = (255 * 256 * s(x, y, c) + 256 * s(x - 1, y, c)) >> 16;
                } else if (y == h - 1) {
                    expected = (255 * 256 * s(x, y, c) + 256 * s(x, y - 1, c)) >> 16;
                }
                ASSERT_EQ(dst[(y * w + x) * 3 + c], static_cast<float>(expected)) << x << "," << y << "," << c;
            }
        }
    }
}

TEST(ResizeBilinear, FollowsOpenCvOnArbitraryScales) {
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {{640, 480, 288, 288}, {200, 150, 288, 288}, {301, 97, 288, 288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
        // A smooth image: the scale truncated to 1/256 pixel drifts the samples by up to a pixel
        // across the image, and the weights are quantised to 1/256.
        std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh * 3);
        for (int y = 0; y < c.sh; ++y) {
            for (int x = 0; x < c.sw; ++x) {
                for (int k = 0; k < 3; ++k) {
                    // Stays within 27 to 227, so the cast to a byte cannot wrap, and changes by at
                    // most about 1.5 levels per pixel, which keeps a one-pixel drift inside the
                    // tolerance of 3.
                    src[(y * c.sw + x) * 3 + k] =
                        static_cast<uint8_t>(127 + 100 * std::sin(x * 0.012 + k) * std::cos(y * 0.015));
                }
            }
        }
        const auto dst = resize(src, c.sw, c.sh, c.dw, c.dh);
        cv::Mat cv_src(c.sh, c.sw, CV_8UC3, src.data()), cv_dst;
        cv::resize(cv_src, cv_dst, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_LINEAR);
        double worst = 0;
        for (int y = 1; y < c.dh - 1; ++y) {
            for (int x = 1; x < c.dw - 1; ++x) {
                for (int k = 0; k < 3; ++k) {
                    worst = std::max(worst, double{std::abs(dst[(y * c.dw + x) * 3 + k] - cv_dst.at<cv::Vec3b>(y, x)[k])});
                }
            }
        }
        EXPECT_LE(worst, 3.0);
    }
}

TEST(ResizeBilinear, ImagesOfOnePixelReadNothingOutside) {
    const std::vector<uint8_t> one{10, 20, 30};
    // A single pixel serves as all four neighbours; the weights sum to 65536, so 10 times 65536
    // shifted by 16 is 10 again at each position.
    const auto dst = resize(one, 1, 1, 4, 3);
    for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], one[i % 3]);
}

TEST(InputLayout, PlanarAndSignedMatchOpenCv) {
    const int w = 11, h = 4, c = 3;
    std::vector<float> v(w * h * c);
    std::iota(v.begin(), v.end(), 0.0f);
    // The Mat only wraps v, which the conversion rewrites in place, so a clone has to keep the
    // interleaved order for the comparison.
    const cv::Mat interleaved = cv::Mat(h, w, CV_32FC3, v.data()).clone();
    ASSERT_EQ(InterleavedToPlanar(v.data(), w, h, c), kSuccess);
    std::vector<cv::Mat> planes;
    cv::split(interleaved, planes);
    for (int k = 0; k < c; ++k) {
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(v[k * w * h + i], planes[k].at<float>(i / w, i % w));
    }

    std::vector<float> values{0, 127, 255, 63.5f};
    ASSERT_EQ(NormalizeSigned(values.data(), 2, 2, 1), kSuccess);
    EXPECT_FLOAT_EQ(values[0], -1.0f);
    // The midpoint of 0 to 255 is 127.5, so 127 lands just below zero: 127 * 0.007843138 - 1 =
    // -0.00392.
    EXPECT_NEAR(values[1], -0.0039216f, 1e-6);
    EXPECT_FLOAT_EQ(values[2], 1.0f);
    cv::Mat m(1, 1, CV_32F, cv::Scalar(63.5f)), scaled;
    m.convertTo(scaled, CV_32F, 0.007843138, -1.0);
    EXPECT_FLOAT_EQ(values[3], scaled.at<float>(0, 0));
}

// An image whose channel 0 is x - x_base and channel 1 is y - y_base: interpolation gives back the
// sample position exactly (the crop keeps the fraction), so the sampling grid can be read off.
struct RampImage {
    // The bases shift the ramp so that a byte can cover the part of a wide image that is sampled:
    // with x_base 128, columns 128 to 383 hold 0 to 255.
    int width, height, x_base, y_base;
    std::vector<uint8_t> pixels;
    RampImage(int w, int h, int xb, int yb) : width(w), height(h), x_base(xb), y_base(yb), pixels(w * h * 3) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels[(y * w + x) * 3 + 0] = static_cast<uint8_t>(std::clamp(x - xb, 0, 255));
                pixels[(y * w + x) * 3 + 1] = static_cast<uint8_t>(std::clamp(y - yb, 0, 255));
                pixels[(y * w + x) * 3 + 2] = 200;
            }
        }
    }
};

// Shares of the face size added on each side: the first two widen it, the third goes above and the
// fourth below. A face at (200, 150) of 100x100 becomes a crop at (160, 120) of 180x180.
constexpr CropMargins kMargins{0.4f, 0.4f, 0.3f, 0.5f};

TEST(CropRotated, UprightCropSamplesAFixedPointGrid) {
    const RampImage img(384, 370, 128, 100);
    const _QLumoFaceBox face{200, 150, 100, 100, 0, 7, 9};
    std::vector<float> dst(112 * 112 * 3);
    _QLumoFaceBox crop;
    ASSERT_EQ(CropRotated(img.pixels.data(), img.width, img.height, img.width * 3, kImageColor24, face, kMargins,
                          dst.data(), 112, 112, 112 * 3, crop),
              kSuccess);
    EXPECT_FLOAT_EQ(crop.x, 160);
    EXPECT_FLOAT_EQ(crop.y, 120);
    EXPECT_FLOAT_EQ(crop.width, 180);
    EXPECT_FLOAT_EQ(crop.height, 180);
    EXPECT_EQ(crop.extra0, 7u);
    EXPECT_EQ(crop.extra1, 9u);
    // First sample at 41037/256 = 160.30, 30797/256 = 120.30; a step of 411/256 = 1.605 pixels.
    for (int i : {0, 1, 57, 111}) {
        for (int j : {0, 1, 80, 111}) {
            const float* p = &dst[(i * 112 + j) * 3];
            // The start follows from the centre of the first crop pixel: 160 + 0.5 * 180/112 - 0.5
            // = 160.3036, times 256 is 41037.7, cut to 41037. The step is 180/112 * 256 = 411.4,
            // cut to 411, so the last column lies about 0.19 pixel short of the ideal grid.
            EXPECT_FLOAT_EQ(p[0], (41037 + 411 * j) / 256.0f - img.x_base) << i << "," << j;
            EXPECT_FLOAT_EQ(p[1], (30797 + 411 * i) / 256.0f - img.y_base) << i << "," << j;
            EXPECT_FLOAT_EQ(p[2], 200.0f);
        }
    }
}

TEST(CropRotated, SamplesOutsideTheImageTakeTheFillValue) {
    const RampImage img(120, 90, 0, 0);
    // The margins make this a 72x72 crop from (74, -22) to (146, 50), so it reaches past the top
    // and right edges of the 120x90 image while its lower left corner stays inside.
    const _QLumoFaceBox face{90, -10, 40, 40, 0};
    std::vector<float> dst(16 * 16);
    std::vector<uint8_t> grey(120 * 90, 50);
    _QLumoFaceBox crop;
    ASSERT_EQ(CropRotated(grey.data(), 120, 90, 120, kImageGray8, face, kMargins, dst.data(), 16, 16, 16, crop),
              kSuccess);
    EXPECT_EQ(dst[0], 127.0f);            // above the image
    EXPECT_EQ(dst[15 * 16 + 15], 127.0f);  // right of it
    EXPECT_EQ(dst[15 * 16 + 0], 50.0f);   // inside
    ASSERT_EQ(NormalizeSigned(dst.data(), 16, 16, 1), kSuccess);
    EXPECT_NEAR(dst[0], -0.0039216f, 1e-6);

    EXPECT_EQ(CropRotated(grey.data(), 120, 90, 120, kImageColor32, face, kMargins, dst.data(), 16, 16, 16, crop),
              kUnsupportedInput);
    EXPECT_EQ(CropRotated(grey.data(), 120, 90, 120, 0, face, kMargins, dst.data(), 16, 16, 16, crop),
              kUnsupportedInput);
}

// Crop pixel centres mapped back to the image land where the crop sampled, at any angle.
TEST(CropRotated, MapPointsToImageInvertsTheCrop) {
    const RampImage img(300, 300, 0, 0);
    for (float angle : {0.0f, 0.35f, -0.8f, 1.5707964f, 2.9f}) {
        SCOPED_TRACE(angle);
        // The crop is 108x108 around (120, 116); its half diagonal of 76.4 keeps each angle inside
        // the image and below the ramp's limit of 255.
        const _QLumoFaceBox face{90, 80, 60, 60, angle};
        std::vector<float> dst(56 * 56 * 3);
        _QLumoFaceBox crop;
        ASSERT_EQ(CropRotated(img.pixels.data(), 300, 300, 900, kImageColor24Swapped, face, kMargins, dst.data(), 56,
                              56, 56 * 3, crop),
                  kSuccess);
        std::vector<_QLumoPart> points;
        std::vector<std::pair<float, float>> sampled;
        for (int i = 0; i < 56; i += 5) {
            for (int j = 0; j < 56; j += 5) {
                points.push_back({j + 0.5f, i + 0.5f, 0.25f, 3});
                sampled.emplace_back(dst[(i * 56 + j) * 3], dst[(i * 56 + j) * 3 + 1]);
            }
        }
        // Mapping works in place and replaces only the coordinates; score and flag must come
        // through untouched.
        ASSERT_EQ(MapPointsToImage(points, 56, 56, crop), kSuccess);
        for (size_t n = 0; n < points.size(); ++n) {
            // Image positions are pixel centres at +0.5; steps are truncated to 1/256 pixel.
            EXPECT_NEAR(points[n].x, sampled[n].first + 0.5f, 0.75f);
            EXPECT_NEAR(points[n].y, sampled[n].second + 0.5f, 0.75f);
            EXPECT_EQ(points[n].score, 0.25f);
            EXPECT_EQ(points[n].flag, 3);
        }
    }
}

TEST(CropRotated, FollowsOpenCvWarpAffine) {
    const int w = 320, h = 240;
    std::vector<uint8_t> grey(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) grey[y * w + x] = static_cast<uint8_t>(127 + 90 * std::sin(x * 0.03) * std::cos(y * 0.035));
    }
    const float angle = 0.6f;
    const _QLumoFaceBox face{120, 70, 80, 90, angle};
    std::vector<float> dst(112 * 112);
    _QLumoFaceBox crop;
    ASSERT_EQ(CropRotated(grey.data(), w, h, w, kImageGray8, face, kMargins, dst.data(), 112, 112, 112, crop), kSuccess);

    // The same crop as an affine map from crop pixel centres to image pixel centres.
    const double sx = crop.width / 112.0, sy = crop.height / 112.0;
    const double cx = crop.x + crop.width / 2.0, cy = crop.y + crop.height / 2.0;
    const double c = std::cos(angle), s = std::sin(angle);
    // A positive angle turns the crop's x axis towards smaller image y: the first column is (cos,
    // -sin) times sx.
    cv::Matx23d map(c * sx, s * sy, 0, -s * sx, c * sy, 0);
    const double u = -56.0 + 0.5, v = -56.0 + 0.5;
    // The final -0.5 is needed because OpenCV puts pixel centres on whole numbers, while the crop
    // box puts them at +0.5.
    map(0, 2) = cx - 0.5 + c * sx * u + s * sy * v;
    map(1, 2) = cy - 0.5 - s * sx * u + c * sy * v;
    cv::Mat src(h, w, CV_8UC1, grey.data()), ref;
    // WARP_INVERSE_MAP says the matrix already leads from crop to image; without it OpenCV would
    // invert it first.
    cv::warpAffine(src, ref, cv::Mat(map), cv::Size(112, 112), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(127));
    double worst = 0;
    for (int i = 0; i < 112; ++i) {
        for (int j = 0; j < 112; ++j) worst = std::max(worst, double{std::abs(dst[i * 112 + j] - ref.at<uint8_t>(i, j))});
    }
    // Both sample the same grid; 1/256-pixel steps against OpenCV's 1/32-pixel table.
    EXPECT_LE(worst, 3.0);
}

TEST(MapPointsToImage, CropCentreAndAxes) {
    _QLumoFaceBox crop{160, 120, 180, 180, 0};
    std::vector<_QLumoPart> p{{56, 56, 0, 0}, {66, 56, 0, 0}};
    // The crop centre is (160 + 90, 120 + 90) = (250, 210), and 10 crop pixels to the right span
    // 10 * 180/112 = 16.07 image pixels.
    ASSERT_EQ(MapPointsToImage(p, 112, 112, crop), kSuccess);
    EXPECT_FLOAT_EQ(p[0].x, 250);
    EXPECT_FLOAT_EQ(p[0].y, 210);
    EXPECT_NEAR(p[1].x, 250 + 16.07, 0.01);

    crop.angle = 1.5707964f;
    // The first call overwrote the points, so they are set again; after a quarter turn the crop's
    // x axis points up the image.
    p = {{56, 56, 0, 0}, {66, 56, 0, 0}};
    ASSERT_EQ(MapPointsToImage(p, 112, 112, crop), kSuccess);
    EXPECT_NEAR(p[0].x, 250, 1e-4);
    EXPECT_NEAR(p[0].y, 210, 1e-4);
    EXPECT_NEAR(p[1].x, 250, 1e-4);
    EXPECT_NEAR(p[1].y, 210 - 16.07, 0.01);
}

}  // namespace
