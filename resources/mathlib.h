// Small shared math: pi, three-vector helpers and clamps. Vectors are three
// floats; every helper computes in the same order as the expressions it
// replaced, so results are bit for bit what they were.
#pragma once

#include <cmath>

// Pi in double and single precision, and the single-precision multiples in use.
constexpr double pi_d = 3.14159265358979323846;
constexpr float pi_f = (float)pi_d;
constexpr float two_pi_f = 2 * pi_f;
static_assert(two_pi_f == (float)(2 * pi_d), "2 pi rounds the same either way");

// a . b
inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = a x b (out may not alias a or b).
inline void cross3(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// out = a - b
inline void sub3(float out[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

// True when all three components are finite.
inline bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Three components of another type (the rigid-body engine's dReal) as floats.
template <typename T>
inline void to_float(float out[3], const T* v)
{
    for (int i = 0; i < 3; i++) out[i] = (float)v[i];
}

// The blend at t of two rotations given as quaternions (x, y, z, w), taken the
// short way round (q and -q are one rotation), before normalising: writes it
// to out and returns its length, which the caller divides by when it is
// above 0.
inline float quat_blend_short(const float a[4], const float b[4], float t, float out[4])
{
    float qa[4] = {a[0], a[1], a[2], a[3]};
    if (qa[0] * b[0] + qa[1] * b[1] + qa[2] * b[2] + qa[3] * b[3] < 0)
        for (float& c : qa) c = -c;
    float length = 0;
    for (int i = 0; i < 4; i++) {
        out[i] = qa[i] + t * (b[i] - qa[i]);
        length += out[i] * out[i];
    }
    return std::sqrt(length);
}

// v clamped into [lo, hi]; NaN gives lo, so the result is always in range
// (for values that settings, files or the console may spell as "nan").
inline float clamp_nan_low(float v, float lo, float hi)
{
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// v clamped into [lo, hi]; NaN passes through unchanged.
inline float clamp_nan_passes(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// v clamped into [lo, hi]; NaN gives `fallback`.
inline float clamp_nan_fallback(float v, float lo, float hi, float fallback)
{
    return std::isnan(v) ? fallback : clamp_nan_passes(v, lo, hi);
}
