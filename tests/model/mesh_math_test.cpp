// The linear-time forms of the neighbour search and of the normal and tangent gathering against a
// direct transcription of the pairwise and per-position scans, bit for bit.

#include "model/mesh_math.h"

#include "model/index_sort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

namespace {

// The pairwise search as first written: every edge of every face against every edge of every
// later face, without stopping at a match.
void directLinks(const std::vector<FaceIndices>& faces, std::vector<FaceLink>& links)
{
    int F = static_cast<int>(faces.size());
    links.assign(F, FaceLink{});
    for (int f = 0; f < F; ++f) {
        for (int j = 0; j < 3; ++j) {
            links[f].neighbours[j] = -1;
        }
    }
    for (int f = 0; f < F - 1; ++f) {
        for (int j = 0; j < 3; ++j) {
            if (links[f].neighbours[j] >= 0) {
                continue;
            }
            uint16_t a = faces[f][j];
            uint16_t b = faces[f][(j + 1) % 3];
            for (int g = f + 1; g < F; ++g) {
                for (int k = 0; k < 3; ++k) {
                    uint16_t c = faces[g][k];
                    uint16_t d = faces[g][(k + 1) % 3];
                    if ((a == c && b == d) || (a == d && b == c)) {
                        links[f].neighbours[j] = g;
                        links[g].neighbours[k] = f;
                    }
                }
            }
        }
    }
}

bool uses(const FaceIndices& f, int p) { return f[0] == p || f[1] == p || f[2] == p; }

// Every position scans every face.
std::vector<Vec3> directNormals(const std::vector<FaceIndices>& faces, const std::vector<Vec3>& faceNormals, int V)
{
    std::vector<Vec3> normals(V);
    for (int p = 0; p < V; ++p) {
        Vec3 sum{0, 0, 0};
        int n = 0;
        for (size_t f = 0; f < faces.size(); ++f) {
            if (uses(faces[f], p)) {
                sum = sum + faceNormals[f];
                ++n;
            }
        }
        normals[p] = n == 0 ? Vec3{0, 0, 0} : normalize(sum * (1.0f / static_cast<float>(n)));
    }
    return normals;
}

void directTangents(const std::vector<FaceIndices>& faces, const std::vector<FaceIndices>& texFaces,
                    const std::vector<Vec3>& P, const std::vector<TexCoord>& T, const std::vector<Vec3>& normals,
                    std::vector<Vec3>& tangents, std::vector<Vec3>& binormals)
{
    size_t F = faces.size();
    std::vector<Vec3> faceTangent(F);
    std::vector<bool> used(F, false);
    for (size_t f = 0; f < F; ++f) {
        Vec3 e1 = P[faces[f][1]] - P[faces[f][0]];
        Vec3 e2 = P[faces[f][2]] - P[faces[f][0]];
        TexCoord a = T[texFaces[f][0]], b = T[texFaces[f][1]], c = T[texFaces[f][2]];
        float du1 = b.u - a.u, dv1 = b.v - a.v, du2 = c.u - a.u, dv2 = c.v - a.v;
        float det = du1 * dv2 - du2 * dv1;
        if (det != 0.0f) {
            faceTangent[f] = (dv2 * e1 - dv1 * e2) / det;
            used[f] = true;
        }
    }
    size_t V = P.size();
    tangents.assign(V, Vec3{});
    binormals.assign(V, Vec3{});
    for (size_t p = 0; p < V; ++p) {
        Vec3 sum{0, 0, 0};
        for (size_t f = 0; f < F; ++f) {
            if (used[f] && uses(faces[f], static_cast<int>(p))) {
                sum = sum + faceTangent[f];
            }
        }
        tangents[p] = normalize(sum);
        binormals[p] = normalize(cross(normals[p], tangents[p]));
    }
}

// A random soup over few positions: shared, open, non-manifold (three and more faces on one
// edge), opposite windings and degenerate faces (a corner named twice) all occur.
struct Soup {
    std::vector<Vec3> positions;
    std::vector<FaceIndices> faces;
    std::vector<TexCoord> texCoords;
    std::vector<FaceIndices> texFaces;
};

Soup randomSoup(unsigned seed, int positions, int faces, int texCoords)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-4, 4);
    std::uniform_int_distribution<int> corner(0, positions - 1);
    std::uniform_int_distribution<int> texCorner(0, texCoords - 1);
    std::uniform_int_distribution<int> quarter(0, 3);
    Soup s;
    for (int i = 0; i < positions; ++i) {
        s.positions.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }
    for (int i = 0; i < texCoords; ++i) {
        // Coarse values make equal coordinates, and so zero determinants, common.
        s.texCoords.push_back({quarter(random) * 0.25f, quarter(random) * 0.25f});
    }
    for (int f = 0; f < faces; ++f) {
        FaceIndices face{static_cast<uint16_t>(corner(random)), static_cast<uint16_t>(corner(random)),
                         static_cast<uint16_t>(corner(random))};
        if (f % 7 == 3 && f > 0) {
            // The reverse of an earlier face: the same edges with opposite winding.
            const FaceIndices& e = s.faces[f / 2];
            face = FaceIndices{e[2], e[1], e[0]};
        }
        s.faces.push_back(face);
        s.texFaces.push_back({static_cast<uint16_t>(texCorner(random)), static_cast<uint16_t>(texCorner(random)),
                              static_cast<uint16_t>(texCorner(random))});
    }
    return s;
}

bool sameBits(const std::vector<Vec3>& a, const std::vector<Vec3>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0;
}

TEST(MeshMath, LinearFormsMatchTheDirectScansBitForBit)
{
    struct Case {
        unsigned seed;
        int positions, faces, texCoords;
    };
    // Dense soups (many faces per edge), sparse ones (mostly open edges), and single faces.
    const Case cases[] = {{1, 6, 40, 4}, {2, 10, 200, 9}, {3, 50, 120, 30}, {4, 400, 300, 50},
                          {5, 3, 1, 3},  {6, 2, 25, 2},   {7, 1, 5, 1},    {8, 4000, 2000, 200}};
    for (const Case& c : cases) {
        Soup s = randomSoup(c.seed, c.positions, c.faces, c.texCoords);
        int F = static_cast<int>(s.faces.size());
        int V = static_cast<int>(s.positions.size());

        std::vector<FaceLink> expectedLinks, links(F);
        directLinks(s.faces, expectedLinks);
        linkFaceNeighbours(s.faces.data(), F, links.data());
        for (int f = 0; f < F; ++f) {
            for (int j = 0; j < 3; ++j) {
                ASSERT_EQ(links[f].neighbours[j], expectedLinks[f].neighbours[j])
                    << "seed " << c.seed << " face " << f << " edge " << j;
            }
        }

        std::vector<Vec3> faceNormals(F);
        computeFaceNormals(s.faces.data(), F, s.positions.data(), faceNormals.data(), links.data());
        for (int f = 0; f < F; ++f) {
            Vec3 a = s.positions[s.faces[f][0]];
            Vec3 n = normalize(cross(s.positions[s.faces[f][1]] - a, s.positions[s.faces[f][2]] - a));
            ASSERT_TRUE(sameBits({faceNormals[f]}, {n}));
            ASSERT_EQ(links[f].planeOffset, -dot(n, a));
        }
        std::vector<Vec3> normals(V);
        std::vector<int> counts;
        gatherVertexNormals(s.faces.data(), F, faceNormals.data(), V, normals.data(), counts);
        EXPECT_TRUE(sameBits(normals, directNormals(s.faces, faceNormals, V))) << "seed " << c.seed;

        std::vector<Vec3> tangents(V), binormals(V), expectedTangents, expectedBinormals, scratch;
        gatherTangentFrames(s.faces.data(), s.texFaces.data(), F, s.positions.data(), s.texCoords.data(), normals.data(),
                            V, tangents.data(), binormals.data(), scratch);
        directTangents(s.faces, s.texFaces, s.positions, s.texCoords, normals, expectedTangents, expectedBinormals);
        EXPECT_TRUE(sameBits(tangents, expectedTangents)) << "seed " << c.seed;
        EXPECT_TRUE(sameBits(binormals, expectedBinormals)) << "seed " << c.seed;
    }
}

TEST(MeshMath, NonManifoldEdgeLinksFirstToLastAndBack)
{
    // Edge (0, 1) in four faces, one of them wound the other way, plus a degenerate face that
    // holds the edge twice.
    const std::vector<FaceIndices> faces = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {5, 6, 7}, {1, 0, 1}};
    std::vector<FaceLink> links(faces.size());
    linkFaceNeighbours(faces.data(), static_cast<int>(faces.size()), links.data());
    EXPECT_EQ(links[0].neighbours[0], 4);  // the last face holding the edge
    EXPECT_EQ(links[1].neighbours[0], 0);
    EXPECT_EQ(links[2].neighbours[0], 0);
    EXPECT_EQ(links[4].neighbours[0], 0);
    EXPECT_EQ(links[4].neighbours[1], 0);
    EXPECT_EQ(links[4].neighbours[2], -1);  // (1, 1) is an edge of no other face
    EXPECT_EQ(links[3].neighbours[0], -1);
    EXPECT_EQ(links[0].neighbours[1], -1);
}

// Edge keys that all fall into one run of buckets of the multiplicative hash the linking once used
// (Fibonacci hashing into a table of 2^19 slots, linear probing): there they cost a probe per key
// already in the run, about 10^9 for these; a sort does not care which keys it gets.
TEST(MeshMath, LinkingKeysChosenToCrowdAHashTable)
{
    // The keys whose product with 2654435761 has its top 19 bits in about ten consecutive buckets.
    uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i) {
        inverse *= 2 - 2654435761u * inverse;  // Newton's step doubles the correct low bits
    }
    ASSERT_EQ(inverse * 2654435761u, 1u);
    std::vector<FaceIndices> faces;
    for (uint32_t product = 0x5A5A0u << 12; faces.size() < 2 * 40000; ++product) {
        const uint32_t key = product * inverse;
        const uint16_t a = static_cast<uint16_t>(key >> 16), b = static_cast<uint16_t>(key);
        if (a < b) {
            // Two degenerate faces along the edge (a, b), wound opposite ways.
            faces.push_back(FaceIndices{a, b, b});
            faces.push_back(FaceIndices{b, a, a});
        }
    }
    std::vector<FaceLink> links(faces.size());
    ASSERT_TRUE(linkFaceNeighbours(faces.data(), static_cast<int>(faces.size()), links.data()));
    // The first and last face of every edge, from an ordered map.
    std::map<uint32_t, std::pair<int, int>> ends;
    for (int f = 0; f < static_cast<int>(faces.size()); ++f) {
        for (int j = 0; j < 3; ++j) {
            const uint32_t a = faces[f][j], b = faces[f][(j + 1) % 3];
            const auto [it, fresh] = ends.try_emplace(a < b ? a << 16 | b : b << 16 | a, f, f);
            it->second.second = f;
        }
    }
    for (int f = 0; f < static_cast<int>(faces.size()); ++f) {
        for (int j = 0; j < 3; ++j) {
            const uint32_t a = faces[f][j], b = faces[f][(j + 1) % 3];
            const auto [first, last] = ends.at(a < b ? a << 16 | b : b << 16 | a);
            const int expected = first == last ? -1 : f == first ? last : first;
            ASSERT_EQ(links[f].neighbours[j], expected) << "face " << f << " edge " << j;
        }
    }
}

TEST(MeshMath, SortByKeysIsStableOverSeveralWords)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;  // two words per record
        std::vector<uint32_t> order;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"all equal keep their order", {7, 7, 7, 7, 7, 7}, {0, 1, 2}},
        {"the first word decides", {2, 0, 1, 0xFFFFFFFF, 0, 5}, {2, 1, 0}},
        {"then the second", {1, 0x100, 1, 0xFF, 1, 0x10000, 1, 0xFF}, {1, 3, 0, 2}},
        {"high bytes", {0x80000000u, 0, 0x7FFFFFFFu, 0, 0xFF000000u, 0}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> order, scratch;
        ASSERT_TRUE(sortByKeys(c.keys.data(), 2, c.keys.size() / 2, order, scratch)) << c.what;
        EXPECT_EQ(order, c.order) << c.what;
    }
    EXPECT_EQ(coordinateKey(-0.0f), coordinateKey(0.0f));
    EXPECT_NE(coordinateKey(1.0f), coordinateKey(-1.0f));
}

TEST(MeshMath, ConsistencyCheckFindsEveryArrayThatDoesNotFit)
{
    auto triangle = [] {
        AseGeomObject o;
        o.vertexCount = 3;
        o.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        o.faceCount = 1;
        o.faces = {{0, 1, 2}};
        o.texCoordCount = 3;
        o.texCoords.resize(3);
        o.texFaces = {{0, 1, 2}};
        return o;
    };
    struct Case {
        const char* name;
        void (*spoil)(AseGeomObject&);
        bool consistent;
    };
    const Case cases[] = {
        {"whole", [](AseGeomObject&) {}, true},
        {"face index beyond the positions", [](AseGeomObject& o) { o.faces[0][2] = 3; }, false},
        {"texture index beyond the coordinates", [](AseGeomObject& o) { o.texFaces[0][1] = 65535; }, false},
        {"faces promised but never listed", [](AseGeomObject& o) { o.faces.clear(); }, false},
        {"positions promised but never listed", [](AseGeomObject& o) { o.positions.clear(); }, false},
        {"texture coordinates never listed", [](AseGeomObject& o) { o.texCoords.clear(); }, false},
        {"an index that did not fit 16 bits", [](AseGeomObject& o) { o.indexOverflow = true; }, false},
        {"negative face count", [](AseGeomObject& o) { o.faceCount = -1; o.faces.clear(); }, false},
        {"no faces, positions only", [](AseGeomObject& o) { o.faceCount = 0; o.faces.clear(); o.texFaces.clear(); }, true},
        {"no texture faces", [](AseGeomObject& o) { o.texFaces.clear(); }, true},
    };
    for (const Case& c : cases) {
        AseGeomObject o = triangle();
        c.spoil(o);
        EXPECT_EQ(objectArraysConsistent(o), c.consistent) << c.name;
    }
}

}  // namespace
