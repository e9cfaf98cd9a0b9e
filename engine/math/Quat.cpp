#include "engine/math/Quat.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace engine {
namespace {

// Intermediate work is in double: float inputs then lose nothing to the
// decompositions, and only the final result is rounded.
constexpr double kPiD = 3.14159265358979323846;
constexpr double kDegToRadD = kPiD / 180.0;
constexpr double kRadToDegD = 180.0 / kPiD;

struct DVec {
    double x, y, z;
};

struct DQuat {
    double x, y, z, w;
};

DVec ToD(Vec3 v) {
    return {v.x, v.y, v.z};
}
DQuat ToD(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Quat ToF(const DQuat& q) {
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
            static_cast<float>(q.w)};
}

double DotD(const DVec& a, const DVec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Length(const DVec& v) {
    return std::sqrt(DotD(v, v));
}
DVec Cross(const DVec& a, const DVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
DVec Scaled(const DVec& v, double s) {
    return {v.x * s, v.y * s, v.z * s};
}

double DotD(const DQuat& a, const DQuat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
double Length(const DQuat& q) {
    return std::sqrt(DotD(q, q));
}

DQuat Mul(const DQuat& a, const DQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Unit quaternion, or identity when q has no usable direction.
DQuat Unit(const DQuat& q) {
    const double len = Length(q);
    if (len < static_cast<double>(Vec3::kNormalizeEpsilon)) {
        return {0.0, 0.0, 0.0, 1.0};
    }
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

DQuat AxisAngle(const DVec& unitAxis, double radians) {
    const double s = std::sin(radians * 0.5);
    return {unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(radians * 0.5)};
}

// Rotation whose columns are the images of Right, Up and Forward. Branches on
// the largest diagonal term so the square root never sees a small number.
DQuat FromBasis(const DVec& r, const DVec& u, const DVec& f) {
    const double m00 = r.x, m01 = u.x, m02 = f.x;
    const double m10 = r.y, m11 = u.y, m12 = f.y;
    const double m20 = r.z, m21 = u.z, m22 = f.z;
    const double trace = m00 + m11 + m22;
    DQuat q;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
        q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
        q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
    }
    return Unit(q);
}

DQuat FromTo(const DVec& from, const DVec& to) {
    const double fromLen = Length(from);
    const double toLen = Length(to);
    constexpr double kEps = Vec3::kNormalizeEpsilon;
    if (fromLen < kEps || toLen < kEps) {
        return {0.0, 0.0, 0.0, 1.0};
    }
    const DVec a = Scaled(from, 1.0 / fromLen);
    const DVec b = Scaled(to, 1.0 / toLen);
    const DVec half = {a.x + b.x, a.y + b.y, a.z + b.z};
    const double halfLen = Length(half);
    if (halfLen < 1e-9) {
        // Opposite: any perpendicular axis works; cross with the basis axis a
        // leans on least so the result is well conditioned.
        const double ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
        const DVec pick = (ax <= ay && ax <= az) ? DVec{1.0, 0.0, 0.0}
                          : (ay <= az)           ? DVec{0.0, 1.0, 0.0}
                                                 : DVec{0.0, 0.0, 1.0};
        const DVec axis = Cross(a, pick);
        const DVec n = Scaled(axis, 1.0 / Length(axis));
        return {n.x, n.y, n.z, 0.0};
    }
    // The half-way vector gives sin and cos of half the angle directly.
    const DVec h = Scaled(half, 1.0 / halfLen);
    const DVec c = Cross(a, h);
    return Unit({c.x, c.y, c.z, DotD(a, h)});
}

double WrapDegrees(double radians) {
    double deg = std::fmod(radians * kRadToDegD, 360.0);
    if (deg < 0.0) {
        deg += 360.0;
    }
    return deg;
}

float ToRange360(double radians) {
    const float deg = static_cast<float>(WrapDegrees(radians));
    // A value just under 360 in double can round up to 360 in float.
    return deg >= 360.0f ? 0.0f : deg;
}

}  // namespace

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
    const DVec a = ToD(axis);
    const double len = Length(a);
    if (len < static_cast<double>(Vec3::kNormalizeEpsilon)) {
        return Identity();
    }
    return ToF(AxisAngle(Scaled(a, 1.0 / len), static_cast<double>(degrees) * kDegToRadD));
}

Quat Quat::Euler(float x, float y, float z) {
    const DQuat qx = AxisAngle({1.0, 0.0, 0.0}, static_cast<double>(x) * kDegToRadD);
    const DQuat qy = AxisAngle({0.0, 1.0, 0.0}, static_cast<double>(y) * kDegToRadD);
    const DQuat qz = AxisAngle({0.0, 0.0, 1.0}, static_cast<double>(z) * kDegToRadD);
    return ToF(Mul(Mul(qy, qx), qz));
}

Vec3 Quat::EulerAngles() const {
    const DQuat q = Unit(ToD(*this));
    // The needed entries of the rotation matrix Ry(y) * Rx(x) * Rz(z).
    const double m00 = 1.0 - 2.0 * (q.y * q.y + q.z * q.z);
    const double m01 = 2.0 * (q.x * q.y - q.w * q.z);
    const double m02 = 2.0 * (q.x * q.z + q.w * q.y);
    const double m10 = 2.0 * (q.x * q.y + q.w * q.z);
    const double m11 = 1.0 - 2.0 * (q.x * q.x + q.z * q.z);
    const double m12 = 2.0 * (q.y * q.z - q.w * q.x);

    // m12 = -sin x and hypot(m10, m11) = cos x; atan2 keeps x accurate near
    // +-90 where asin would not.
    const double cosX = std::hypot(m10, m11);
    const double ex = std::atan2(-m12, cosX);
    // At gimbal lock z and y turn about the same axis; put it all in y.
    const double ez = cosX < 1e-12 ? 0.0 : std::atan2(m10, m11);
    // Solve y given x and z rather than reading it off m02 and m22: near lock
    // those are tiny, and this way any error in z is absorbed into y.
    const double sx = std::sin(ex), cx = std::cos(ex);
    const double sz = std::sin(ez), cz = std::cos(ez);
    const double cosY = m00 * cz - m01 * sz;
    const double sinY = m00 * sx * sz + m01 * sx * cz + m02 * cx;
    const double ey = std::atan2(sinY, cosY);
    return {ToRange360(ex), ToRange360(ey), ToRange360(ez)};
}

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
    const DVec fwd = ToD(forward);
    const double fwdLen = Length(fwd);
    constexpr double kEps = Vec3::kNormalizeEpsilon;
    if (fwdLen < kEps) {
        return Identity();
    }
    const DVec f = Scaled(fwd, 1.0 / fwdLen);
    const DVec upD = ToD(up);
    const double upLen = Length(upD);
    if (upLen >= kEps) {
        const DVec r = Cross(Scaled(upD, 1.0 / upLen), f);
        const double rLen = Length(r);
        if (rLen >= 1e-6) {
            const DVec rn = Scaled(r, 1.0 / rLen);
            return ToF(FromBasis(rn, Cross(f, rn), f));
        }
    }
    return ToF(FromTo({0.0, 0.0, 1.0}, f));
}

Quat Quat::FromToRotation(Vec3 from, Vec3 to) {
    return ToF(FromTo(ToD(from), ToD(to)));
}

Quat Quat::Slerp(Quat a, Quat b, float t) {
    return SlerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
}

Quat Quat::SlerpUnclamped(Quat a, Quat b, float t) {
    const DQuat qa = Unit(ToD(a));
    DQuat qb = Unit(ToD(b));
    double d = DotD(qa, qb);
    if (d < 0.0) {
        qb = {-qb.x, -qb.y, -qb.z, -qb.w};
        d = -d;
    }
    // Part of b orthogonal to a: with it, angle and direction both come out
    // accurate even for nearly equal inputs, where acos(d) would not.
    const DQuat o = {qb.x - qa.x * d, qb.y - qa.y * d, qb.z - qa.z * d, qb.w - qa.w * d};
    const double sinTheta = Length(o);
    if (sinTheta < 1e-12) {
        return ToF(qa);
    }
    const double theta = std::atan2(sinTheta, d);
    const double ca = std::cos(theta * static_cast<double>(t));
    const double cb = std::sin(theta * static_cast<double>(t)) / sinTheta;
    return ToF(Unit(
        {qa.x * ca + o.x * cb, qa.y * ca + o.y * cb, qa.z * ca + o.z * cb, qa.w * ca + o.w * cb}));
}

Quat Quat::Lerp(Quat a, Quat b, float t) {
    const double u = std::clamp(static_cast<double>(t), 0.0, 1.0);
    const DQuat qa = ToD(a);
    DQuat qb = ToD(b);
    if (DotD(qa, qb) < 0.0) {
        qb = {-qb.x, -qb.y, -qb.z, -qb.w};
    }
    return ToF(Unit({qa.x + (qb.x - qa.x) * u, qa.y + (qb.y - qa.y) * u, qa.z + (qb.z - qa.z) * u,
                     qa.w + (qb.w - qa.w) * u}));
}

Quat Quat::RotateTowards(Quat from, Quat to, float maxDegrees) {
    const float angle = Angle(from, to);
    if (angle == 0.0f || maxDegrees >= angle) {
        return to;
    }
    return SlerpUnclamped(from, to, maxDegrees / angle);
}

Quat Quat::Inverse(Quat q) {
    const float sqr = Dot(q, q);
    if (sqr == 0.0f) {
        return Identity();
    }
    return {-q.x / sqr, -q.y / sqr, -q.z / sqr, q.w / sqr};
}

float Quat::Angle(Quat a, Quat b) {
    const DQuat qa = Unit(ToD(a));
    const DQuat qb = Unit(ToD(b));
    // conj(a) * b is the rotation from a to b: its vector part has length
    // sin(angle / 2) and its w is cos(angle / 2).
    const DQuat rel = Mul({-qa.x, -qa.y, -qa.z, qa.w}, qb);
    const double s = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
    return static_cast<float>(2.0 * std::atan2(s, std::fabs(rel.w)) * kRadToDegD);
}

bool Quat::ApproxEqual(Quat a, Quat b, float eps) {
    const bool same = std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps &&
                      std::fabs(a.z - b.z) <= eps && std::fabs(a.w - b.w) <= eps;
    const bool negated = std::fabs(a.x + b.x) <= eps && std::fabs(a.y + b.y) <= eps &&
                         std::fabs(a.z + b.z) <= eps && std::fabs(a.w + b.w) <= eps;
    return same || negated;
}

Quat Quat::Normalized() const {
    return ToF(Unit(ToD(*this)));
}

Vec3 Quat::Forward() const {
    return *this * Vec3::Forward();
}
Vec3 Quat::Right() const {
    return *this * Vec3::Right();
}
Vec3 Quat::Up() const {
    return *this * Vec3::Up();
}

std::ostream& operator<<(std::ostream& os, Quat q) {
    return os << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}

}  // namespace engine
