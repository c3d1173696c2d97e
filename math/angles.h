// Degrees and radians: the demonstration states its angles in degrees.
#pragma once

constexpr float radiansPerDegree = 0.017453292f;
constexpr float degreesPerRadian = 57.29578f;
