#pragma once
// Pose conversion of the classic face engine: (roll, pitch, yaw) to its three face angles.
namespace qmien {

struct Angles {
    float a1, a2, a3;
};

// (roll, pitch, yaw) -> angles 1 (in-plane), 2, 3.
Angles EulerConvert(float roll, float pitch, float yaw);
// The inverse direction: a face's angles (a1, a2, a3) to the patch rotation q1 and (q2, q3).
Angles EulerConvertBack(float a1, float a2, float a3);

}  // namespace qmien
