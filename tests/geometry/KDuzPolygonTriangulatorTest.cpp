// Triangles by a polygon's shape: a pattern that fits is kept, any other
// polygon is covered exactly once, whatever its plane, turn or size.
#include "sdk/geometry/KDuzPolygonTriangulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "sdk/geometry/KDuzGeometryConverter.h"

namespace duzsdk {
namespace {

using Outline = std::vector<std::array<double, 2>>;

// Twice the signed area of a triangle in the outline's plane.
double Area2(const Outline& o, int a, int b, int c) {
    return (o[b][0] - o[a][0]) * (o[c][1] - o[a][1]) - (o[b][1] - o[a][1]) * (o[c][0] - o[a][0]);
}

double OutlineArea2(const Outline& o) {
    double sum = 0.0;
    for (size_t k = 0; k < o.size(); ++k) {
        const auto& a = o[k];
        const auto& b = o[(k + 1) % o.size()];
        sum += a[0] * b[1] - a[1] * b[0];
    }
    return sum;
}

// The outline as points in a plane through `origin` spanned by u and v.
std::vector<KgeTVector> Place(const Outline& o, const double origin[3], const double u[3], const double v[3]) {
    std::vector<KgeTVector> points;
    for (const auto& p : o) {
        points.emplace_back(origin[0] + p[0] * u[0] + p[1] * v[0], origin[1] + p[0] * u[1] + p[1] * v[1],
                            origin[2] + p[0] * u[2] + p[1] * v[2], 1.0);
    }
    return points;
}

std::vector<int> Triangulate(KDuzPolygonTriangulator& triangulator, const std::vector<KgeTVector>& points,
                             const std::vector<int>& corners,
                             KDuzPolygonTriangulator::EPattern pattern = KDuzPolygonTriangulator::EPattern::eAlternating) {
    const int n = static_cast<int>(corners.size());
    std::vector<int> out(static_cast<size_t>(3 * (n - 2)), -1);
    EXPECT_EQ(triangulator.Triangulate(points.data(), static_cast<int>(points.size()), corners.data(), n, out.data(), pattern),
              3 * (n - 2));
    return out;
}

std::vector<int> Identity(size_t n) {
    std::vector<int> corners(n);
    std::iota(corners.begin(), corners.end(), 0);
    return corners;
}

// n - 2 triangles of corners 0 .. n - 1, each turning the outline's way:
// they then cover it once and nothing else.
void ExpectCover(const Outline& o, const std::vector<int>& triangles) {
    const int n = static_cast<int>(o.size());
    ASSERT_EQ(triangles.size(), static_cast<size_t>(3 * (n - 2)));
    const double sign = OutlineArea2(o) > 0 ? 1.0 : -1.0;
    double total = 0.0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        for (size_t k = 0; k < 3; ++k) {
            ASSERT_GE(triangles[t + k], 0);
            ASSERT_LT(triangles[t + k], n);
        }
        const double area2 = sign * Area2(o, triangles[t], triangles[t + 1], triangles[t + 2]);
        EXPECT_GE(area2, -1e-9) << "triangle " << t / 3;
        total += std::abs(area2);
    }
    EXPECT_NEAR(total, std::abs(OutlineArea2(o)), 1e-9 * std::abs(OutlineArea2(o)));
}

// A comb of `teeth` teeth: every other corner of its top is reflex.
Outline Comb(int teeth) {
    Outline o{{0, 0}, {2.0 * teeth - 1, 0}};
    for (int t = teeth - 1; t >= 0; --t) {
        o.push_back({2.0 * t + 1, 3});
        o.push_back({2.0 * t, 3});
        if (t > 0) {
            o.push_back({2.0 * t, 1});
            o.push_back({2.0 * t - 1, 1});
        }
    }
    // The last two pushed close the comb on its left: (1, 3), (0, 3).
    return o;
}

// A star of `points` points, every inner corner reflex.
Outline Star(int points) {
    Outline o;
    for (int k = 0; k < 2 * points; ++k) {
        const double angle = 3.141592653589793 * k / points;
        const double radius = k % 2 == 0 ? 10.0 : 4.0;
        o.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return o;
}

TEST(PolygonTriangulatorTest, ConvexPolygonsKeepTheirPattern) {
    KDuzPolygonTriangulator triangulator;
    const double origin[3] = {5, -2, 7};
    const double u[3] = {0.6, 0.0, 0.8};
    const double v[3] = {0.0, 1.0, 0.0};
    struct Row {
        const char* name;
        Outline outline;
    };
    const Row rows[] = {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"hexagon", {{0, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {0, 2}}},
        // Straight corners are no folds.
        {"corners on an edge", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {0, 1}}},
        {"clockwise", {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {-1, 0.5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<KgeTVector> points = Place(row.outline, origin, u, v);
        const std::vector<int> corners = Identity(row.outline.size());
        std::vector<int> pattern(3 * (row.outline.size() - 2));
        KDuzTriangulatePolygonIndices(static_cast<int>(row.outline.size()), pattern.data());
        EXPECT_EQ(Triangulate(triangulator, points, corners), pattern);
        std::vector<int> fan;
        for (int k = 0; k + 2 < static_cast<int>(row.outline.size()); ++k) fan.insert(fan.end(), {0, k + 1, k + 2});
        EXPECT_EQ(Triangulate(triangulator, points, corners, KDuzPolygonTriangulator::EPattern::eFan), fan);
    }
}

TEST(PolygonTriangulatorTest, ConcavePolygonsAreCoveredOnceInAnyPlane) {
    KDuzPolygonTriangulator triangulator;
    struct Row {
        const char* name;
        Outline outline;
    };
    const Row rows[] = {
        {"dart", {{0, 0}, {2, 1}, {4, 0}, {2, 4}}},
        {"dart turned", {{2, 1}, {4, 0}, {2, 4}, {0, 0}}},
        {"L", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}},
        {"U", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
        {"arrow", {{0, 1}, {4, 1}, {4, 0}, {6, 2}, {4, 4}, {4, 3}, {0, 3}}},
        {"arrow clockwise", {{0, 3}, {4, 3}, {4, 4}, {6, 2}, {4, 0}, {4, 1}, {0, 1}}},
        {"comb", Comb(6)},
        {"star", Star(9)},
        // A reflex corner right on the line of a diagonal.
        {"notch on a diagonal", {{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}},
        // Two corners at one point (a slit): still n - 2 triangles, none folded.
        {"keyhole", {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {2, 4}, {0, 4}}},
    };
    // The plane of the polygon: each axis plane, turned, and far from the origin.
    struct Plane {
        double origin[3];
        double u[3];
        double v[3];
    };
    const Plane planes[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{1e6, -3e5, 2e6}, {0.48, 0.6, 0.64}, {-0.8, 0.0, 0.6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Plane& plane : planes) {
            const std::vector<KgeTVector> points = Place(row.outline, plane.origin, plane.u, plane.v);
            const std::vector<int> corners = Identity(row.outline.size());
            ExpectCover(row.outline, Triangulate(triangulator, points, corners));
            ExpectCover(row.outline, Triangulate(triangulator, points, corners, KDuzPolygonTriangulator::EPattern::eFan));
        }
    }
}

TEST(PolygonTriangulatorTest, AnEllWithCornersOnItsRunsTurnedInItsPlane) {
    // An L of area 3 in 8 corners, turned by 0.228 rad: rounding leaves a
    // corner on a run a hair to one side and the reflex corner a hair off
    // the diagonal of an ear beside it. Cut as if it were outside that
    // ear, the L came out with area 4 and one triangle flipped.
    KDuzPolygonTriangulator triangulator;
    struct Row {
        const char* name;
        Outline outline;
    };
    const Row rows[] = {
        {"clockwise, two corners on runs", {{2, 0}, {1, 0}, {1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 0.5}, {3, 0}}},
        {"clockwise, on the long runs", {{2, 0}, {1, 0}, {1, 2}, {1.5, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 0}}},
        {"a corner on a run and one repeated", {{1, -1}, {2, -1}, {3, -1}, {3, 0}, {2, 0}, {2, 1}, {2, 1}, {1, 1}}},
    };
    const double angle = 0.228;
    const double c = std::cos(angle), s = std::sin(angle);
    const double origin[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outline turned;
        for (const auto& p : row.outline) turned.push_back({p[0] * c - p[1] * s, p[0] * s + p[1] * c});
        EXPECT_NEAR(std::abs(OutlineArea2(turned)), 6.0, 1e-12);
        const std::vector<int> corners = Identity(turned.size());
        ExpectCover(turned, Triangulate(triangulator, Place(turned, origin, u, v), corners));
        ExpectCover(turned, Triangulate(triangulator, Place(turned, origin, u, v), corners,
                                        KDuzPolygonTriangulator::EPattern::eFan));
    }
}

TEST(PolygonTriangulatorTest, PolygonsNamedThroughTheirCornersAndBrokenOnes) {
    KDuzPolygonTriangulator triangulator;
    // The arrow's corners in a mesh's point array, in another order.
    const Outline arrow{{0, 1}, {4, 1}, {4, 0}, {6, 2}, {4, 4}, {4, 3}, {0, 3}};
    const double origin[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 0, -1};
    const std::vector<KgeTVector> placed = Place(arrow, origin, u, v);
    std::vector<KgeTVector> points(10, KgeTVector(99, 99, 99, 1));
    const std::vector<int> corners = {9, 2, 7, 0, 5, 3, 8};
    for (size_t k = 0; k < corners.size(); ++k) points[static_cast<size_t>(corners[k])] = placed[k];
    ExpectCover(arrow, Triangulate(triangulator, points, corners));

    // A corner naming no point, a point that is no number, no area, a
    // polygon crossing itself: the pattern, or n - 2 triangles of its corners.
    std::vector<int> pattern(15);
    KDuzTriangulatePolygonIndices(7, pattern.data());
    EXPECT_EQ(Triangulate(triangulator, points, {9, 2, 7, 0, 5, 3, 10}), pattern);
    points[3] = KgeTVector(std::nan(""), 0, 0, 1);
    EXPECT_EQ(Triangulate(triangulator, points, corners), pattern);
    const std::vector<KgeTVector> line = {KgeTVector(0, 0, 0, 1), KgeTVector(1, 0, 0, 1), KgeTVector(2, 0, 0, 1),
                                          KgeTVector(3, 0, 0, 1), KgeTVector(4, 0, 0, 1)};
    std::vector<int> five(9);
    KDuzTriangulatePolygonIndices(5, five.data());
    EXPECT_EQ(Triangulate(triangulator, line, Identity(5)), five);
    // Corners too far apart for their differences to be numbers.
    const std::vector<KgeTVector> far = {KgeTVector(-1e308, 0, 0, 1), KgeTVector(0, -1e308, 0, 1), KgeTVector(1e308, 0, 0, 1),
                                         KgeTVector(0, 0, 0, 1), KgeTVector(0, 1e308, 0, 1)};
    for (const int corner : Triangulate(triangulator, far, Identity(5))) {
        EXPECT_GE(corner, 0);
        EXPECT_LT(corner, 5);
    }
    const Outline bowtie{{0, 0}, {4, 4}, {4, 0}, {2, 3}, {0, 4}, {1, 2}};
    const std::vector<int> crossed = Triangulate(triangulator, Place(bowtie, origin, u, v), Identity(6));
    for (const int corner : crossed) {
        EXPECT_GE(corner, 0);
        EXPECT_LT(corner, 6);
    }
}

TEST(PolygonTriangulatorTest, OutlinesThatCrossThemselvesKeepThePatternAndSaySo) {
    // No triangles of the outline's own turn cover these: one winds round
    // part of itself the other way, one round the middle twice. Each keeps
    // the pattern, and says it had no cover.
    KDuzPolygonTriangulator triangulator;
    const double origin[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    Outline scatter;   // corners all over a square, in no order
    uint32_t state = 12345;
    for (int k = 0; k < 3000; ++k) {
        state = state * 1664525u + 1013904223u;
        const double x = (state >> 8) % 1000;
        state = state * 1664525u + 1013904223u;
        scatter.push_back({x, static_cast<double>((state >> 8) % 1000)});
    }
    Outline twice = Star(300);   // round twice: every point inside is covered two times
    const Outline once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    const Outline crossed{{0, 0}, {4, 4}, {4, 0}, {0, 2}};
    const Outline eight{{0, 0}, {6, 0}, {6, 3}, {3, 3}, {3, 6}, {4, 6}, {4, 2}, {0, 2}};
    for (const Outline& outline : {scatter, twice, crossed, eight}) {
        SCOPED_TRACE(outline.size());
        std::vector<int> pattern(3 * (outline.size() - 2));
        KDuzTriangulatePolygonIndices(static_cast<int>(outline.size()), pattern.data());
        EXPECT_EQ(Triangulate(triangulator, Place(outline, origin, u, v), Identity(outline.size())), pattern);
        EXPECT_TRUE(triangulator.LastHadNoCover());
    }
    EXPECT_EQ(triangulator.NoCoverCount(), 4);
    // The next polygon has one again.
    const Outline ell{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    ExpectCover(ell, Triangulate(triangulator, Place(ell, origin, u, v), Identity(ell.size())));
    EXPECT_FALSE(triangulator.LastHadNoCover());
}

TEST(PolygonTriangulatorTest, LargeConcavePolygonsAreCoveredWhole) {
    // Beyond any small case: tens of thousands of reflex corners.
    KDuzPolygonTriangulator triangulator;
    const double origin[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    for (const Outline& outline : {Comb(5000), Star(20000)}) {
        SCOPED_TRACE(outline.size());
        ExpectCover(outline, Triangulate(triangulator, Place(outline, origin, u, v), Identity(outline.size())));
    }
}

}  // namespace
}  // namespace duzsdk
