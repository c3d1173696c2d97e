// Shadow volumes of a scene for one point light: per geometry object the silhouette edges pushed
// away from the light, a front cap of the faces that face it and a back cap of the others pushed
// the same distance, written into one dynamic vertex buffer per object.
#pragma once

#include "ase/ase_scene.h"
#include "model/volume_extrusion.h"
#include "model/volume_topology.h"
#include "platform/d3d8.h"

#include <array>
#include <cstdint>
#include <vector>

// Every volume vertex moves this far (model units) along the ray from the light through it.
constexpr float shadowExtrusion = 12.25f;
// Triangles of room a new volume buffer gets beyond what it needs now.
constexpr int shadowCapacitySlack = 50;

// Where a volume vertex at `position` goes for the light: shadowExtrusion further along the ray
// from the light through it. A position exactly at the light has no direction and stays.
inline Vec3 extrudeFromLight(const Vec3& position, const Vec3& light)
{
    const Vec3 d = position - light;
    const float l = length(d);
    return l == 0.0f ? position : position + (shadowExtrusion * d) / l;
}

struct ShadowVolume {
    IDirect3DVertexBuffer8* vertexBuffer = nullptr;
    int32_t triangleCount = 0;  // capTriangles + 2 x edges
    int32_t capacity = 0;       // triangles the buffer holds; 0 before the first buffer
    // The sides in the order written, each edge as often as its multiplicity says (once in the
    // described construction).
    std::vector<SilhouetteEdge> edges;
    std::vector<uint8_t> litFaces;  // 1 where the face faces the light; empty for no faces
    std::vector<Vec3> extruded;     // scratch: the extruded point of every position
    // Which construction holds for the object, and what it needs; made at load.
    VolumeTopology topology;
    // The caps at the end of the buffer: one per face in the described construction, a front and
    // a back one per face with area for any other mesh.
    int32_t capTriangles = 0;
    // The load-time geometry for extrusion in a vertex program (volume_extrusion.h), made on its
    // first use and kept: `extrusionVertices` vertices of 28 bytes, the first 3 x
    // `extrusionCapTriangles` the caps alone, and the indices (16-bit where they fit, else 32-bit)
    // of two triangle lists, the whole volume of `extrusionTriangles` from index 0 and its
    // `extrusionSideTriangles` sides alone after it.
    IDirect3DVertexBuffer8* extrusionBuffer = nullptr;
    IDirect3DIndexBuffer8* extrusionIndices = nullptr;
    int32_t extrusionVertices = 0;
    int32_t extrusionSideTriangles = 0;
    int32_t extrusionTriangles = 0;
    int32_t extrusionCapTriangles = 0;
    // The sides that may open for the last light, to leave out those that collapse, or with an
    // eye the whole volume as one list for passes that cull one winding (`openParts`, see
    // ExtrusionCulling::volumeFor): a dynamic index buffer (the format of extrusionIndices, room
    // for every side and cap), written when the culling's answer moves on (`openSidesAnswer`) or
    // the list asked for changes (`openWithCaps`), `openSideTriangles` long from index
    // `openSidesFirst`. Each answer goes after the last one, unsynchronised, until the buffer is
    // full; then it starts again at 0 on fresh storage.
    ExtrusionCulling extrusionCulling;
    IDirect3DIndexBuffer8* openSides = nullptr;
    uint64_t openSidesAnswer = 0;
    bool openWithCaps = false;
    int32_t openSidesFirst = 0;
    int32_t openSideTriangles = 0;
    std::array<uint32_t, 4> openParts{};  // counter-clockwise caps, sides, either caps, clockwise caps
};

class ShadowCaster : public AseScene {
public:
    ShadowCaster() = default;
    // Releases the volumes' buffers.
    ~ShadowCaster() override;

    // Links every usable object's faces to their neighbours across each edge.
    void linkFaces();
    // Makes one volume per object and builds them for the light at (0, 0, 5).
    void buildShadowData();
    // Rebuilds the volumes when the light (model coordinates) differs from the last one given.
    void updateShadow(const Vec3& light);
    // Releases every volume's buffer and empties the list.
    void releaseShadowData();
    // Makes the vertex-program geometry of every volume once (later calls answer at once);
    // false when a buffer could not be made or filled, and the next call tries again.
    bool buildExtrusionBuffers();
    // The index buffer of the sides of volume `i` that may open for the light (model
    // coordinates), or with `eye` (eyeOf) of the whole volume for passes that cull one winding,
    // written when the answer changed; its place in the volume's openSidesFirst,
    // openSideTriangles and openParts. Null when it cannot be written (nothing is drawn then).
    IDirect3DIndexBuffer8* openSidesFor(size_t i, const Vec3& light, const std::array<double, 4>* eye = nullptr);

    // The three steps of a rebuild. writeVolumes answers false when a buffer could not be made or
    // locked; that object and the later ones then keep what they had.
    void classifyFaces(const Vec3& light);
    void findSilhouette();
    bool writeVolumes(const Vec3& light);

    Vec3 lastLightPosition{0, 0, 0};
    std::vector<ShadowVolume> shadowVolumes;
    bool extrusionBuilt = false;
    // Off: every object's volume is built as described, which holds only for closed, consistently
    // wound objects. On: such objects still are (after joining equal positions), and any other
    // object gets the construction that holds for any mesh (volume_topology.h). Read by
    // buildShadowData.
    bool volumesForAnyMesh = false;
};

// Writes one object's volume for the light into `out` (triangleCount x 3 vertices of three floats):
// six vertices per silhouette edge in edge order, then the caps in face order: three per face in
// the described construction, six (front cap, then back cap) per face with area for any mesh.
void writeVolumeVertices(const AseGeomObject& object, ShadowVolume& volume, const Vec3& light, float* out);
