#pragma once

namespace math {

// Single-precision vectors; the default constructors leave the components unset.

struct float2 {
    float x, y;

    float2() = default;
    constexpr float2(float x, float y) : x(x), y(y) {}

    bool operator==(const float2&) const = default;
};

struct float3 {
    float x, y, z;

    float3() = default;
    constexpr float3(float x, float y, float z) : x(x), y(y), z(z) {}
    constexpr float3(const float2& xy, float z) : x(xy.x), y(xy.y), z(z) {}

    bool operator==(const float3&) const = default;
};

struct float4 {
    float x, y, z, w;

    float4() = default;
    constexpr float4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    constexpr float4(const float3& xyz, float w) : x(xyz.x), y(xyz.y), z(xyz.z), w(w) {}
    constexpr float4(const float2& xy, float z, float w) : x(xy.x), y(xy.y), z(z), w(w) {}

    bool operator==(const float4&) const = default;
};

// Component-wise arithmetic of the vectors that timelines interpolate.
constexpr float2 operator+(const float2& a, const float2& b) { return float2(a.x + b.x, a.y + b.y); }
constexpr float2 operator-(const float2& a, const float2& b) { return float2(a.x - b.x, a.y - b.y); }
constexpr float2 operator*(const float2& a, float s) { return float2(a.x * s, a.y * s); }
constexpr float2 operator*(float s, const float2& a) { return a * s; }
constexpr float4 operator+(const float4& a, const float4& b) {
    return float4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
constexpr float4 operator-(const float4& a, const float4& b) {
    return float4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
constexpr float4 operator*(const float4& a, float s) { return float4(a.x * s, a.y * s, a.z * s, a.w * s); }
constexpr float4 operator*(float s, const float4& a) { return a * s; }

// The vector divided by its length; the zero vector when the length is below the smallest normal float.
float2 normalize(const float2& v);

} // namespace math
