#pragma once
// Pose conversion of the classic face engine: (roll, pitch, yaw) to its three face angles.
namespace qmien {

struct Angles {
    float a1, a2, a3;
};

// (roll, pitch, yaw) -> angles 1 (in-plane), 2, 3.
Angles EulerConvert(float roll, float pitch, float yaw);

}  // namespace qmien
