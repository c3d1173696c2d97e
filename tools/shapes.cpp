// Geometry of room.ase and box.ase. All lengths are in file units.
#include "tools/shapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>

namespace {

// Room: 20 x 20 demo units, 8 high; the camera's home eye (0, 7, 8.66) and the light's circle
// (radius 3.5, height 2.5) lie well inside it, and its far corner is 23 units from the eye.
constexpr float kHalfWidth = 100;
constexpr float kHeight = 80;
constexpr int kCellsAcross = 20;
constexpr int kCellsHigh = 8;

SceneMaterial plain(const std::string& name, const std::string& bitmap, Vec3 diffuse)
{
    SceneMaterial m;
    m.name = name;
    m.ambient = diffuse * 0.5f;
    m.diffuse = diffuse;
    m.specular = {0.9f, 0.9f, 0.9f};
    m.bitmap = bitmap;
    return m;
}

// A flat rectangle from `origin` spanned by `U` and `V` (U x V is the side it faces), cut into
// nu x nv cells; texture coordinates grow with U and V and repeat every spanU and spanV units.
MeshObject grid(const std::string& name, Vec3 origin, Vec3 U, Vec3 V, int nu, int nv, float spanU, float spanV,
                int material)
{
    MeshObject m;
    m.name = name;
    m.materialRef = material;
    m.pivot = origin + (U + V) * 0.5f;
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            m.vertices.push_back(origin + U * float(i) / float(nu) + V * float(j) / float(nv));
            m.uvs.push_back({length(U) * float(i) / float(nu) / spanU, length(V) * float(j) / float(nv) / spanV});
        }
    }
    auto index = [&](int i, int j) { return j * (nu + 1) + i; };
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            const std::array<int, 4> c = {index(i, j), index(i + 1, j), index(i + 1, j + 1), index(i, j + 1)};
            addQuad(m, c, c, 1);
        }
    }
    return m;
}

// A second mapping channel laid once over the whole rectangle, as a light map would be.
void addWholeMapping(MeshObject& m, int channel, int nu, int nv)
{
    m.extraChannel = channel;
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            m.extraUvs.push_back({float(i) / float(nu), float(j) / float(nv)});
        }
    }
    m.extraUvFaces = m.faces;
}

void requireFacing(const MeshObject& m, Vec3 inside, bool towards)
{
    for (const auto& f : m.faces) {
        const Vec3 a = m.vertices[f[0]];
        const Vec3 n = cross(m.vertices[f[1]] - a, m.vertices[f[2]] - a);
        if ((dot(n, inside - a) > 0) != towards) {
            throw std::runtime_error(m.name + ": a face is wound the wrong way");
        }
    }
}

// Six times the enclosed volume: positive when every face looks outwards.
float windingVolume(const MeshObject& m)
{
    float sum = 0;
    for (const auto& f : m.faces) {
        sum += dot(m.vertices[f[0]], cross(m.vertices[f[1]], m.vertices[f[2]]));
    }
    return sum;
}

// The breakpoints of a lattice along one axis: every coordinate in `edges` (ascending), and on
// each side of it, `inset` away, one more, so that a hard edge at one of them gets a narrow loop
// of faces beside it.
std::vector<float> supportLoops(const std::vector<float>& edges, float inset)
{
    std::vector<float> out;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (i > 0) {
            out.push_back(edges[i] - inset);
        }
        out.push_back(edges[i]);
        if (i + 1 < edges.size()) {
            out.push_back(edges[i] + inset);
        }
    }
    return out;
}

// The six sides of an axis-aligned lattice cell: outward normal, the cell corner its quads start
// from and the two lattice steps along it (U x V = n), then the texture's right and up
// directions on it (right x up = n).
struct Side {
    int n[3];
    int base[3];
    int U[3], V[3];
    Vec3 right, up;
};

// A solid made of the cells of a lattice (breakpoints xs, ys, zs in the object's own frame), as
// the surface between filled and empty cells. Every cell face becomes a quad on shared lattice
// corners, so the surface is closed, and corners inside a flat side keep that side's normal; with
// support loops beside every hard edge, only the narrow loops carry the averaged normals of the
// edges. `uv` gives a corner's texture coordinates on a side from its position in that frame;
// `place` then moves every corner into the scene.
template <typename Filled, typename Mapping, typename Placement>
MeshObject latticeSolid(const std::string& name, const std::vector<float>& xs, const std::vector<float>& ys,
                        const std::vector<float>& zs, const Side (&sides)[6], Filled filled, Mapping uv,
                        Placement place)
{
    MeshObject m;
    m.name = name;
    const int nx = int(xs.size()) - 1, ny = int(ys.size()) - 1, nz = int(zs.size()) - 1;
    std::map<std::tuple<int, int, int>, int> corners;
    std::map<std::pair<int, int>, int> uvIndex;  // (u, v) in 1/10000 units
    std::vector<Vec3> local;
    auto corner = [&](int i, int j, int k) {
        auto [it, added] = corners.try_emplace({i, j, k}, int(local.size()));
        if (added) {
            local.push_back({xs[i], ys[j], zs[k]});
        }
        return it->second;
    };
    auto inside = [&](int i, int j, int k) {
        return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz &&
               filled(Vec3{(xs[i] + xs[i + 1]) * 0.5f, (ys[j] + ys[j + 1]) * 0.5f, (zs[k] + zs[k + 1]) * 0.5f});
    };
    int group = 1;
    for (int s = 0; s < 6; ++s) {
        const Side& side = sides[s];
        for (int k = 0; k < nz; ++k) {
            for (int j = 0; j < ny; ++j) {
                for (int i = 0; i < nx; ++i) {
                    if (!inside(i, j, k) || inside(i + side.n[0], j + side.n[1], k + side.n[2])) {
                        continue;
                    }
                    std::array<int, 4> c, t;
                    for (int q = 0; q < 4; ++q) {
                        const int du = (q == 1 || q == 2) ? 1 : 0, dv = (q >= 2) ? 1 : 0;
                        int p[3];
                        for (int a = 0; a < 3; ++a) {
                            p[a] = (a == 0 ? i : a == 1 ? j : k) + side.base[a] + du * side.U[a] + dv * side.V[a];
                        }
                        c[q] = corner(p[0], p[1], p[2]);
                        const Uv at = uv(side, local[c[q]]);
                        // Rounded to the file's four decimals, so equal coordinates share one entry.
                        const int u = int(std::lround(at.u * 10000.0f)), v = int(std::lround(at.v * 10000.0f));
                        auto [it, added] = uvIndex.try_emplace({u, v}, int(m.uvs.size()));
                        if (added) {
                            m.uvs.push_back({float(u) / 10000.0f, float(v) / 10000.0f});
                        }
                        t[q] = it->second;
                    }
                    addQuad(m, c, t, group);
                }
            }
        }
        ++group;
    }
    for (const Vec3& p : local) {
        m.vertices.push_back(place(p));
    }
    return m;
}

// Support loops sit this far (file units) from each hard edge.
constexpr float kLoopInset = 0.12f;

// The plain box: a cube of side 2 x half, its centre's foot at `centre`, turned by `degrees`
// about the vertical; each side carries the whole texture once.
MeshObject crate(Vec3 centre, float half, float degrees)
{
    // The upright sides run their texture round the vertical, except the north side, which is
    // turned upside down, so that no two sides meeting at a corner have opposite tangents there
    // (the corner's tangent is the sum of theirs).
    const Side sides[6] = {
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, -1, 0}},
    };
    const std::vector<float> across = supportLoops({-half, half}, kLoopInset);
    const std::vector<float> up = supportLoops({0, 2 * half}, kLoopInset);
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    MeshObject m = latticeSolid(
        "Crate", across, across, up, sides, [](Vec3) { return true; },
        [&](const Side& side, Vec3 p) {
            p.z -= half;
            return Uv{dot(p, side.right) / (2 * half) + 0.5f, dot(p, side.up) / (2 * half) + 0.5f};
        },
        [&](Vec3 p) { return Vec3{centre.x + p.x * c - p.y * s, centre.y + p.x * s + p.y * c, centre.z + p.z}; });
    m.materialRef = 0;
    m.pivot = centre;
    return m;
}

// A flight of `count` steps, each `rise` high and `run` deep, `width` wide, from `origin` (the
// front left foot) rising towards +y. Texture coordinates are the corner's position projected on
// the side's own right and up directions, repeating every `span` units.
MeshObject flight(const std::string& name, Vec3 origin, int count, float rise, float run, float width, float span)
{
    // A corner's tangent is the sum of the tangents of the faces around it, so the texture
    // directions are chosen to keep that sum away from the corner's normal: the upright sides run
    // their texture counter-clockwise round the vertical (z x n), which makes the tangent at an
    // upright edge perpendicular to its normal, and the top and bottom run theirs along a
    // diagonal, which no sum of an upright side's horizontal tangents can cancel.
    const float d = std::sqrt(0.5f);
    const Side sides[6] = {
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {d, d, 0}, {-d, d, 0}},
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {d, d, 0}, {d, -d, 0}},
    };
    std::vector<float> ys, zs;
    for (int i = 0; i <= count; ++i) {
        ys.push_back(float(i) * run);
        zs.push_back(float(i) * rise);
    }
    MeshObject m = latticeSolid(
        name, supportLoops({0, width}, kLoopInset), supportLoops(ys, kLoopInset), supportLoops(zs, kLoopInset),
        sides, [&](Vec3 p) { return p.z < rise * std::floor(p.y / run + 1); },
        [&](const Side& side, Vec3 p) {
            p = p + origin;
            return Uv{dot(p, side.right) / span, dot(p, side.up) / span};
        },
        [&](Vec3 p) { return p + origin; });
    m.pivot = origin + Vec3{width, run * float(count), 0} * 0.5f;
    return m;
}

}  // namespace

SceneFile buildRoom()
{
    SceneFile scene;
    scene.sceneName = "room.max";
    SceneMaterial bricks = plain("Bricks", "C:\\art\\020dxmodel\\wall.jpg", {0.70f, 0.45f, 0.35f});
    SceneMaterial stones = plain("Field stones", "D:\\maps\\stone.jpg", {0.60f, 0.58f, 0.52f});
    SceneMaterial northWall;
    northWall.name = "Wall north";
    northWall.ambient = {0.3f, 0.3f, 0.3f};
    northWall.diffuse = {0.6f, 0.6f, 0.6f};
    northWall.specular = {0.9f, 0.9f, 0.9f};
    northWall.subMaterials = {bricks, stones};
    scene.materials = {
        plain("Floor tiles", "C:\\art\\020dxmodel\\floor.jpg", {0.80f, 0.65f, 0.50f}),
        northWall,
        plain("Wall south", "C:\\art\\bricks\\wall.jpg", {0.70f, 0.45f, 0.35f}),
        plain("Wall east", "C:\\art\\020dxmodel\\stone.jpg", {0.60f, 0.58f, 0.52f}),
        plain("Wall west", "D:\\maps\\stone.jpg", {0.60f, 0.58f, 0.52f}),
        plain("Ceiling plaster", "C:\\art\\020dxmodel\\ceiling.jpg", {0.90f, 0.88f, 0.82f}),
    };
    const float w = kHalfWidth, h = kHeight;
    const int n = kCellsAcross, m = kCellsHigh;
    MeshObject floor = grid("Floor", {-w, -w, 0}, {2 * w, 0, 0}, {0, 2 * w, 0}, n, n, 40, 40, 0);
    addWholeMapping(floor, 3, n, n);
    MeshObject ceiling = grid("Ceiling", {-w, w, h}, {2 * w, 0, 0}, {0, -2 * w, 0}, n, n, 40, 40, 5);
    addWholeMapping(ceiling, 2, n, n);
    scene.objects = {
        floor,
        grid("Wall north", {-w, w, 0}, {2 * w, 0, 0}, {0, 0, h}, n, m, 20, 20, 1),
        grid("Wall south", {w, -w, 0}, {-2 * w, 0, 0}, {0, 0, h}, n, m, 20, 20, 2),
        grid("Wall east", {w, w, 0}, {0, -2 * w, 0}, {0, 0, h}, n, m, 20, 20, 3),
        grid("Wall west", {-w, -w, 0}, {0, 2 * w, 0}, {0, 0, h}, n, m, 20, 20, 4),
        ceiling,
    };
    for (const MeshObject& o : scene.objects) {
        requireFacing(o, {0, 0, h * 0.5f}, true);
    }
    scene.lights.push_back({"Omni01", {0, -35, 25}, {1, 1, 1}, 0, 1000});
    scene.cameras.push_back({"Camera01", {0, -86.6025f, 70}, {0, 0, 20}});
    return scene;
}

SceneFile buildBox()
{
    SceneFile scene;
    scene.sceneName = "box.max";
    scene.materials = {
        plain("Crate wood", "C:\\art\\020dxmodel\\crate.jpg", {0.62f, 0.45f, 0.28f}),
        plain("Tread plate", "C:\\art\\020dxmodel\\metal.jpg", {0.58f, 0.60f, 0.62f}),
    };
    // Both stand near where the light starts, inside its circle and well below it, so that their
    // shadows are short and the floor around them is well lit; the home view sees them whole.
    MeshObject box = crate({-18, -19, 0}, 5, 25);
    // Three steps of 0.25 demo units rising away from the camera's home view.
    MeshObject steps = flight("Steps", {10, -26, 0}, 3, 2.5f, 4, 13, 10);
    steps.materialRef = 1;
    requireFacing(box, {-18, -19, 5}, false);
    for (const MeshObject* o : {&box, &steps}) {
        if (!isClosed(*o) || windingVolume(*o) <= 0) {
            throw std::runtime_error(o->name + " is not closed or faces inwards");
        }
    }
    scene.objects = {box, steps};
    return scene;
}

namespace {

// A sphere of `bands` rings of latitude and `slices` meridians: a fan at either pole and two
// triangles per cell between, 2 x slices x (bands - 1) triangles on shared corners, wound to face
// outwards. The texture wraps once round and once from pole to pole.
MeshObject sphere(const std::string& name, Vec3 centre, float radius, int slices, int bands)
{
    MeshObject m;
    m.name = name;
    m.pivot = centre;
    const float pi = 3.14159265f;
    m.vertices.push_back(centre + Vec3{0, 0, radius});
    for (int i = 1; i < bands; ++i) {
        const float theta = pi * float(i) / float(bands);
        for (int j = 0; j < slices; ++j) {
            const float phi = 2 * pi * float(j) / float(slices);
            m.vertices.push_back(centre + Vec3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                               std::cos(theta)} * radius);
        }
    }
    m.vertices.push_back(centre - Vec3{0, 0, radius});
    const int bottom = int(m.vertices.size()) - 1;
    // Texture corners on a (slices + 1) x (bands + 1) lattice, so the seam has corners of its own.
    for (int i = 0; i <= bands; ++i) {
        for (int j = 0; j <= slices; ++j) {
            m.uvs.push_back({float(j) / float(slices), 1.0f - float(i) / float(bands)});
        }
    }
    auto corner = [&](int ring, int j) { return 1 + (ring - 1) * slices + j % slices; };
    auto uv = [&](int ring, int j) { return ring * (slices + 1) + j; };
    auto triangle = [&](std::array<int, 3> c, std::array<int, 3> t) {
        m.faces.push_back(c);
        m.uvFaces.push_back(t);
        m.visibleEdges.push_back({true, true, true});
        m.smoothing.push_back(1);
    };
    for (int j = 0; j < slices; ++j) {
        triangle({0, corner(1, j), corner(1, j + 1)}, {uv(0, j), uv(1, j), uv(1, j + 1)});
        triangle({bottom, corner(bands - 1, j + 1), corner(bands - 1, j)},
                 {uv(bands, j), uv(bands - 1, j + 1), uv(bands - 1, j)});
    }
    // Each cell from its lower left, counter-clockwise seen from outside.
    for (int i = 1; i + 1 < bands; ++i) {
        for (int j = 0; j < slices; ++j) {
            addQuad(m, {corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1), corner(i, j)},
                    {uv(i + 1, j), uv(i + 1, j + 1), uv(i, j + 1), uv(i, j)}, 1);
        }
    }
    return m;
}

}  // namespace

SceneFile buildCaster(int triangles)
{
    if (triangles < 8) {
        throw std::runtime_error("a caster needs at least 8 triangles");
    }
    // Spheres of at most 25,000 triangles keep well below 65,536 corners and texture corners each.
    constexpr int perObject = 25000;
    const int objects = (triangles + perObject - 1) / perObject;
    const int each = triangles / objects;
    // slices = 2 x bands gives round cells near the equator; 2 x slices x (bands - 1) = each.
    const int bands = std::max(2, int(std::lround(std::sqrt(each / 4.0))) + 1);
    const int slices = std::max(3, int(std::lround(each / (2.0 * (bands - 1)))));
    SceneFile scene;
    scene.sceneName = "caster.max";
    scene.materials = {plain("Crate wood", "C:\\art\\020dxmodel\\crate.jpg", {0.62f, 0.45f, 0.28f})};
    constexpr float radius = 6;
    for (int q = 0; q < objects; ++q) {
        // One sphere stands where the crate stands; more stand round the room's centre, all inside
        // the light's circle.
        Vec3 centre{-18, -19, radius};
        if (objects > 1) {
            const float a = 2 * 3.14159265f * float(q) / float(objects);
            centre = {16 * std::cos(a), 16 * std::sin(a), radius};
        }
        MeshObject o = sphere("Caster " + std::to_string(q + 1), centre, radius, slices, bands);
        if (o.vertices.size() > 65535 || o.uvs.size() > 65535 || !isClosed(o) || windingVolume(o) <= 0) {
            throw std::runtime_error(o.name + " is too large, not closed or faces inwards");
        }
        scene.objects.push_back(std::move(o));
    }
    return scene;
}

int triangleCount(const SceneFile& scene)
{
    size_t count = 0;
    for (const MeshObject& o : scene.objects) {
        count += o.faces.size();
    }
    return int(count);
}
