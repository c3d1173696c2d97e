// Models from other tools' files: the format by name, the checks every reader's mesh passes, the
// placement in the box's stead and the records the Model builds from.
//
// Sections: format and dispatch; checks; placement; vertices split by normals; records;
// messages.

#include "model/model_file.h"

#include "ase/scene_budget.h"
#include "platform/win32_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// ---- format and dispatch -------------------------------------------------------------------

namespace {

// Returns the text after the last dot in lower case, or nothing when the name has no dot. A dot
// that lies before the last slash belongs to a folder, so "dir.v2/model" has no extension, while
// "a/Room.OBJ" gives "obj".
std::string lowerExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (dot == nullptr || (slash != nullptr && dot < slash)) {
        return {};
    }
    std::string extension;
    // Five characters are enough to tell the longest known extension, "gltf", from anything
    // longer: ".gltfbackup" is cut to "gltfb" and still matches nothing. The cast to unsigned char
    // is needed because tolower is undefined for negative char values.
    for (const char* c = dot + 1; *c != '\0' && extension.size() < 5; ++c) {
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return extension;
}

}  // namespace

// Looks at the name alone and opens nothing; readModelFile accepts the same three extensions, so a
// new format has to be added in both.
bool isModelFile(const char* path)
{
    const std::string extension = lowerExtension(path);
    return extension == "obj" || extension == "gltf" || extension == "glb";
}

// Resets the mesh, reads the whole file within the size limit and hands the bytes to the reader
// for the extension. The error is set here for an unknown extension or a failed read; otherwise
// the chosen reader decides the result.
bool readModelFile(const char* path, ModelFileMesh& mesh, ModelFileError& error)
{
    mesh = ModelFileMesh{};
    const std::string extension = lowerExtension(path);
    if (extension != "obj" && extension != "gltf" && extension != "glb") {
        error = {ModelFileProblem::unknownFormat, {}};
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!kx::readDataFile(path, bytes, maxModelFileBytes)) {
        // A read can also fail because the program is closing, so that is asked first and not
        // reported as a file that cannot be opened.
        error = {kx::terminationRequested() ? ModelFileProblem::ending : ModelFileProblem::cannotOpen, {}};
        return false;
    }
    // The folder keeps its trailing slash, so "models/a.obj" gives "models/" and a relative name
    // can be appended directly. A path without a slash gives an empty folder.
    const std::string name(path);
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    // A .gltf may hold the binary form and a .glb the text form; the content decides.
    return extension == "obj" ? readObjBytes(bytes, folder, mesh, error) : readGltfBytes(bytes, folder, mesh, error);
}

// ---- checks ----------------------------------------------------------------------------------

namespace {

// OBJ and glTF are right-handed and y-up, the room is left-handed and y-up: z is mirrored, and
// every triangle's corners run the other way so that its front stays its front.
Vec3 toRoom(Vec3 p) { return Vec3{p.x, p.y, -p.z}; }

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Turns a parsing library's result into a ModelFileError. Termination is tested before the result,
// so even a successful read is refused while the program ends.
bool libraryReadSucceeded(bool read, std::string errors, const char* notThisFormat, ModelFileError& error)
{
    if (kx::terminationRequested()) {
        error = {ModelFileProblem::ending, {}};
        return false;
    }
    if (read) {
        return true;
    }
    // Trailing line ends are cut because the detail is placed inside a sentence by
    // modelFileMessage: "bad face\r\n" becomes "bad face". If nothing is left, the caller's own
    // text stands in as the detail.
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) {
        errors.pop_back();
    }
    error = {ModelFileProblem::damaged, errors.empty() ? std::string(notThisFormat) : std::move(errors)};
    return false;
}

// Establishes what the later steps rely on: placeModel, splitVertices and fillModelRecords index
// the lists with corner and material numbers without testing them again. The cheap size limits
// come first, so the loops below run only over bounded lists.
bool checkModelMesh(const ModelFileMesh& mesh, ModelFileError& error)
{
    if (mesh.triangles.size() > maxModelTriangles) {
        error = {ModelFileProblem::tooManyTriangles, std::to_string(mesh.triangles.size())};
        return false;
    }
    // One limit covers positions, normals and texture coordinates: the longest of the three lists
    // is compared and is also the count reported.
    const size_t listed = std::max({mesh.positions.size(), mesh.normals.size(), mesh.texCoords.size()});
    if (listed > maxModelVertices) {
        error = {ModelFileProblem::tooManyVertices, std::to_string(listed)};
        return false;
    }
    if (mesh.materials.size() > maxModelMaterials) {
        error = {ModelFileProblem::tooManyMaterials, std::to_string(mesh.materials.size())};
        return false;
    }
    if (mesh.triangles.empty()) {
        error = {ModelFileProblem::noTriangles, {}};
        return false;
    }
    // The two lists run in parallel, one material number per triangle; the loop below reads both
    // with the same index.
    if (mesh.triangleMaterials.size() != mesh.triangles.size()) {
        error = {ModelFileProblem::damaged, "materials do not match the triangles"};
        return false;
    }
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        if (!finite(mesh.positions[i])) {
            // Details count from 1, so the entry at index 0 is reported as "position 1".
            error = {ModelFileProblem::notFinite, "position " + std::to_string(i + 1)};
            return false;
        }
    }
    for (size_t i = 0; i < mesh.normals.size(); ++i) {
        if (!finite(mesh.normals[i])) {
            error = {ModelFileProblem::notFinite, "normal " + std::to_string(i + 1)};
            return false;
        }
    }
    for (size_t i = 0; i < mesh.texCoords.size(); ++i) {
        if (!std::isfinite(mesh.texCoords[i].u) || !std::isfinite(mesh.texCoords[i].v)) {
            error = {ModelFileProblem::notFinite, "texture coordinate " + std::to_string(i + 1)};
            return false;
        }
    }
    for (const ModelFileMaterial& material : mesh.materials) {
        if (!std::isfinite(material.colour[0]) || !std::isfinite(material.colour[1]) || !std::isfinite(material.colour[2])) {
            error = {ModelFileProblem::notFinite, "colour of material " + material.name};
            return false;
        }
    }
    // Kept signed because a triangle's material may be -1. Compared with an unsigned size, -1
    // would turn into a huge number and be refused.
    const int64_t materialCount = static_cast<int64_t>(mesh.materials.size());
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        // Asks about termination once every 65536 triangles, starting with the first, so a large
        // mesh can be abandoned without a call per triangle.
        if ((t & 0xFFFF) == 0 && kx::terminationRequested()) {
            error = {ModelFileProblem::ending, {}};
            return false;
        }
        for (const ModelFileCorner& corner : mesh.triangles[t]) {
            // The position is mandatory, but -1 is allowed for the normal and the texture
            // coordinate and means the corner has none. With 10 normals the accepted range is -1
            // to 9.
            if (corner.position >= mesh.positions.size() || corner.normal < -1 ||
                corner.normal >= static_cast<int64_t>(mesh.normals.size()) || corner.texCoord < -1 ||
                corner.texCoord >= static_cast<int64_t>(mesh.texCoords.size())) {
                error = {ModelFileProblem::indexOutOfRange, "triangle " + std::to_string(t + 1)};
                return false;
            }
        }
        // -1 is valid here too and selects the default grey material; with 2 materials the
        // accepted values are -1, 0 and 1.
        if (mesh.triangleMaterials[t] < -1 || mesh.triangleMaterials[t] >= materialCount) {
            error = {ModelFileProblem::damaged, "triangle " + std::to_string(t + 1) + " names no material"};
            return false;
        }
    }
    return true;
}

// ---- placement -------------------------------------------------------------------------------

bool placeModel(const ModelFileMesh& mesh, const ModelPlacement& placement, float& scale, Vec3& offset)
{
    // Finds one uniform scale and an offset so that a mirrored point times scale plus offset lands
    // in the box. The limits start inverted so the first corner replaces both. Only positions used
    // by triangles are measured, so stray unused ones do not shrink the model. Corner positions
    // must already be in range.
    const float big = std::numeric_limits<float>::max();
    Vec3 lo{big, big, big};
    Vec3 hi{-big, -big, -big};
    for (const auto& triangle : mesh.triangles) {
        for (const ModelFileCorner& corner : triangle) {
            // Measured after mirroring, because fillModelRecords applies scale and offset to
            // mirrored points; the raw z would centre the model on the wrong side.
            const Vec3 p = toRoom(mesh.positions[corner.position]);
            lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const Vec3 size = hi - lo;
    const Vec3 room = placement.boundsMax - placement.boundsMin;
    // The largest scale that keeps every axis inside the box; an axis without extent (a flat
    // sheet) sets no bound.
    double fit = std::numeric_limits<double>::infinity();
    const float sizes[3] = {size.x, size.y, size.z};
    const float rooms[3] = {room.x, room.y, room.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (sizes[axis] > 0.0f && std::isfinite(sizes[axis])) {
            // The tightest axis wins. A 4 by 1 by 0 model in a 2 by 2 by 2 box gives 0.5 for x and
            // 2 for y, z is skipped, and the scale is 0.5.
            fit = std::min(fit, static_cast<double>(rooms[axis]) / sizes[axis]);
        }
    }
    // The value is still infinite when no axis had extent, as when all corners coincide. The
    // negated comparison also refuses zero, negative and NaN results.
    if (!std::isfinite(fit) || !(fit > 0.0)) {
        return false;
    }
    scale = static_cast<float>(fit);
    // Centred on the footprint, standing on the box's floor.
    const Vec3 centre = (lo + hi) * 0.5f;
    // Each term cancels the scaled model point it anchors. With the floor at 1, lo.y at -4 and
    // scale 0.5, the y offset is 3, and the lowest point lands at -4 * 0.5 + 3 = 1.
    offset = Vec3{(placement.boundsMin.x + placement.boundsMax.x) * 0.5f - centre.x * scale,
                  placement.boundsMin.y - lo.y * scale,
                  (placement.boundsMin.z + placement.boundsMax.z) * 0.5f - centre.z * scale};
    return std::isfinite(offset.x) && std::isfinite(offset.y) && std::isfinite(offset.z);
}

// ---- vertices split by normals ---------------------------------------------------------------

namespace {

// A corner is numbered 3 * triangle + k.
struct SplitVertices {
    std::vector<uint32_t> ofCorner;    // vertex of each corner
    std::vector<uint32_t> positionOf;  // position index of each vertex
};

// Corners that share a position share a vertex when the file gives them the same normal, or,
// where the file gives none, when their faces meet under the crease angle. Each position's
// corners are compared only with the first few groups already made there, so a position that
// thousands of faces share costs no more than a bounded number of comparisons per corner.
bool splitVertices(const ModelFileMesh& mesh, SplitVertices& out)
{
    // A corner that fits none of the first eight groups opens a new one, even if a later group
    // would match. The cost of the cap is some extra vertices at crowded positions.
    constexpr int comparedGroups = 8;
    // Unit normals are compared through their dot product, so a larger value means a smaller angle
    // and no arc cosine is needed per comparison.
    const float creaseCosine = std::cos(creaseAngleDegrees * 3.14159265f / 180.0f);
    const size_t triangleCount = mesh.triangles.size();
    const size_t cornerCount = 3 * triangleCount;
    std::vector<Vec3> faceNormals(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t) {
        const auto& c = mesh.triangles[t];
        const Vec3 a = mesh.positions[c[0].position];
        // Taken from the file's unmirrored positions. Mirroring would change all normals alike and
        // leave the angles between them as they are, and these normals are used only against each
        // other.
        faceNormals[t] = normalize(cross(mesh.positions[c[1].position] - a, mesh.positions[c[2].position] - a));
    }
    // Corners bucketed by position (a counting sort keeps it linear).
    std::vector<uint32_t> start(mesh.positions.size() + 1, 0);
    for (const auto& triangle : mesh.triangles) {
        for (const ModelFileCorner& corner : triangle) {
            // Counted one slot ahead so that the running sum below leaves the first corner of
            // position p in start[p] and its end in start[p + 1]. Three corners at position 0 and
            // two at position 1 give 0, 3, 2 and then 0, 3, 5.
            ++start[corner.position + 1];
        }
    }
    for (size_t p = 0; p < mesh.positions.size(); ++p) {
        start[p + 1] += start[p];
    }
    std::vector<uint32_t> corners(cornerCount);
    {
        // The write cursors are a copy because they advance while filling, and start is needed
        // unchanged to walk the buckets afterwards.
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < cornerCount; ++i) {
            corners[fill[mesh.triangles[i / 3][i % 3].position]++] = static_cast<uint32_t>(i);
        }
    }
    out.ofCorner.assign(cornerCount, 0);
    out.positionOf.clear();
    // A vertex already made at the current position, with the normal of the face that opened it.
    // That normal is not updated as corners join, so a chain of slightly turned faces cannot drift
    // past the crease angle.
    struct Group {
        Vec3 normal;
        uint32_t vertex;
    };
    std::vector<Group> groups;
    std::vector<std::pair<int32_t, uint32_t>> withNormals;  // (file normal, corner)
    for (size_t p = 0; p < mesh.positions.size(); ++p) {
        // Termination is the one reason for returning false, which is why fillModelRecords reports
        // a failure here as the program ending.
        if ((p & 0xFFFF) == 0 && kx::terminationRequested()) {
            return false;
        }
        groups.clear();
        withNormals.clear();
        // A position no triangle uses has an empty range here and yields no vertex.
        for (uint32_t i = start[p]; i < start[p + 1]; ++i) {
            const uint32_t corner = corners[i];
            const int32_t normal = mesh.triangles[corner / 3][corner % 3].normal;
            if (normal >= 0) {
                // Corners with a file normal are set aside and grouped by normal index after this
                // loop, so they do not share a vertex with corners that have none, even at the
                // same position.
                withNormals.emplace_back(normal, corner);
                continue;
            }
            const Vec3 n = faceNormals[corner / 3];
            size_t g = 0;
            const size_t limit = std::min<size_t>(groups.size(), comparedGroups);
            for (; g < limit; ++g) {
                // A face without area has no direction to compare, so a zero normal joins the
                // first group there is. If there is none yet, the limit is 0 and it opens its own.
                if (dot(groups[g].normal, n) >= creaseCosine || dot(n, n) == 0.0f) {
                    break;
                }
            }
            if (g == limit) {
                // The new vertex takes the next number, the size of positionOf before the push;
                // the entry pushed next then records which position it came from.
                groups.push_back({n, static_cast<uint32_t>(out.positionOf.size())});
                out.positionOf.push_back(static_cast<uint32_t>(p));
                g = groups.size() - 1;
            }
            out.ofCorner[corner] = groups[g].vertex;
        }
        // Sorting puts equal normal indices side by side, so one comparison with the previous
        // entry finds each new vertex. Indices 7, 2, 7 become 2, 7, 7 and make two vertices. The
        // index is compared, not the direction.
        std::sort(withNormals.begin(), withNormals.end());
        for (size_t i = 0; i < withNormals.size(); ++i) {
            if (i == 0 || withNormals[i].first != withNormals[i - 1].first) {
                out.positionOf.push_back(static_cast<uint32_t>(p));
            }
            out.ofCorner[withNormals[i].second] = static_cast<uint32_t>(out.positionOf.size() - 1);
        }
    }
    return true;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------

ModelFileTextures collectTextures(const ModelFileMesh& mesh)
{
    ModelFileTextures textures;
    // -1 stays for materials that name no texture.
    textures.materialTexture.assign(mesh.materials.size(), -1);
    for (size_t m = 0; m < mesh.materials.size(); ++m) {
        const std::string& file = mesh.materials[m].texture;
        if (file.empty()) {
            continue;
        }
        const auto found = std::find(textures.files.begin(), textures.files.end(), file);
        // The index is taken before the push, since growing the list would invalidate the
        // iterator. For a new file, found equals end and the distance is exactly the slot filled
        // next.
        textures.materialTexture[m] = static_cast<int32_t>(found - textures.files.begin());
        if (found == textures.files.end()) {
            textures.files.push_back(file);
            // These lists run parallel to files. When several materials name the same file, the
            // embedded image and bump map of the first are the ones kept.
            textures.embedded.push_back(mesh.materials[m].embeddedImage);
            textures.bumpMaps.push_back(mesh.materials[m].bumpMap);
        }
    }
    return textures;
}

namespace {

// Clears the whole field and copies at most 127 bytes, so the name is always terminated; a longer
// one is cut.
void copyName(char (&out)[128], const std::string& name)
{
    std::memset(out, 0, sizeof out);
    std::memcpy(out, name.data(), std::min(name.size(), sizeof out - 1));
}

AseMaterial recordMaterial(const ModelFileMaterial& source, int textureIndex)
{
    AseMaterial material;
    copyName(material.name, source.name);
    for (int i = 0; i < 3; ++i) {
        material.diffuse[i] = source.colour[i];
        material.ambient[i] = source.colour[i];
    }
    material.diffuse[3] = 1.0f;
    material.ambient[3] = 1.0f;
    material.textureIndex = textureIndex;
    return material;
}

// Record material of mesh material m (-1: the default grey): 0 is the grey, then per mesh
// material its textured and its plain form.
int texturedMaterial(int m) { return 1 + 2 * m; }
// With the grey at 0, mesh material 0 owns records 1 (textured) and 2 (plain), and material 1 owns
// 3 and 4. The order of the pushes in fillModelRecords must match this.
int plainMaterial(int m) { return m < 0 ? 0 : 2 + 2 * m; }

}  // namespace

// Needs a mesh that passed checkModelMesh, textures collected from that same mesh, and a scene
// without materials, since record numbers count from 0. A failed placement or split leaves the
// scene untouched, but ending during the last loop leaves it partly filled.
bool fillModelRecords(const ModelFileMesh& mesh, const ModelPlacement& placement, const ModelFileTextures& textures,
                      AseScene& scene, ModelFileError& error)
{
    float scale = 1.0f;
    Vec3 offset{};
    if (!placeModel(mesh, placement, scale, offset)) {
        error = {ModelFileProblem::noExtent, {}};
        return false;
    }
    SplitVertices split;
    if (!splitVertices(mesh, split)) {
        error = {ModelFileProblem::ending, {}};
        return false;
    }
    scene.textureFiles = textures.files;
    scene.materials.push_back(recordMaterial(ModelFileMaterial{"default"}, -1));
    for (size_t m = 0; m < mesh.materials.size(); ++m) {
        const int32_t file = textures.materialTexture[m];
        // A texture without an entry in usable counts as unusable. The material's textured record
        // then gets -1, and its triangles fall back to the plain form below.
        const bool usable = file >= 0 && static_cast<size_t>(file) < textures.usable.size() && textures.usable[file];
        scene.materials.push_back(recordMaterial(mesh.materials[m], usable ? file : -1));
        scene.materials.push_back(recordMaterial(mesh.materials[m], -1));
    }
    // Triangles grouped by the record material they are drawn with, in first-use order.
    const size_t triangleCount = mesh.triangles.size();
    std::vector<int32_t> drawnWith(triangleCount);
    std::vector<uint32_t> groupStart(scene.materials.size() + 1, 0);
    for (size_t t = 0; t < triangleCount; ++t) {
        const int m = mesh.triangleMaterials[t];
        const auto& c = mesh.triangles[t];
        // A triangle is textured only if all three corners have a coordinate; one missing sends
        // the whole triangle to the plain record of its material.
        const bool mapped = c[0].texCoord >= 0 && c[1].texCoord >= 0 && c[2].texCoord >= 0;
        const bool textured = m >= 0 && mapped && scene.materials[texturedMaterial(m)].textureIndex >= 0;
        drawnWith[t] = textured ? texturedMaterial(m) : plainMaterial(m);
        // The same counting sort as for the corners: counts one slot ahead, then running sums.
        // Groups follow the record material number, and triangles keep their mesh order within a
        // group.
        ++groupStart[drawnWith[t] + 1];
    }
    for (size_t g = 0; g + 1 < groupStart.size(); ++g) {
        groupStart[g + 1] += groupStart[g];
    }
    std::vector<uint32_t> order(triangleCount);
    {
        std::vector<uint32_t> fill(groupStart.begin(), groupStart.end() - 1);
        for (size_t t = 0; t < triangleCount; ++t) {
            order[fill[drawnWith[t]]++] = static_cast<uint32_t>(t);
        }
    }
    // One object per group and chunk of at most maxObjectVertices vertices (and as many texture
    // coordinates); a stamp per vertex says in which chunk its local index was given.
    std::vector<uint32_t> localVertex(split.positionOf.size(), 0);
    std::vector<uint32_t> vertexStamp(split.positionOf.size(), 0);
    std::vector<uint32_t> localTexCoord(mesh.texCoords.size(), 0);
    std::vector<uint32_t> texCoordStamp(mesh.texCoords.size(), 0);
    // Stamps start at 1 with the first object, so the 0 in the arrays means not yet used in any
    // object.
    uint32_t stamp = 0;
    AseGeomObject* object = nullptr;
    int32_t objectMaterial = -1;
    for (size_t i = 0; i < triangleCount; ++i) {
        if ((i & 0xFFFF) == 0 && kx::terminationRequested()) {
            error = {ModelFileProblem::ending, {}};
            return false;
        }
        const uint32_t t = order[i];
        const int32_t material = drawnWith[t];
        // The two forms of a material have different numbers, so a mismatch with the plain one
        // means textured. For material -1 both are 0 and the result is false.
        const bool textured = material != plainMaterial(mesh.triangleMaterials[t]);
        int newVertices = 0;
        int newTexCoords = 0;
        if (object != nullptr && objectMaterial == material) {
            for (int k = 0; k < 3; ++k) {
                // Counts corners, so a vertex used twice by one triangle counts twice. That can
                // only open an object a little early, not overfill one.
                newVertices += vertexStamp[split.ofCorner[3 * t + k]] != stamp;
                // The textured test must come first: a plain triangle may hold -1 as its
                // coordinate, which must not be used as an index.
                newTexCoords += textured && texCoordStamp[mesh.triangles[t][k].texCoord] != stamp;
            }
        }
        // A triangle is never divided between objects. With a limit of 1000 and 999 vertices held,
        // one new vertex still fits, while two open another object.
        if (object == nullptr || objectMaterial != material ||
            object->positions.size() + newVertices > static_cast<size_t>(maxObjectVertices) ||
            object->texCoords.size() + newTexCoords > static_cast<size_t>(maxObjectVertices)) {
            scene.objects.emplace_back();
            // Fetched again after each emplace_back, because growth may move the objects and leave
            // the old pointer dangling.
            object = &scene.objects.back();
            objectMaterial = material;
            object->materialIndex = material;
            copyName(object->name, std::string(scene.materials[material].name) + "#" + std::to_string(scene.objects.size()));
            // Raising the stamp makes every earlier local index stale at once, without clearing
            // the arrays for each object. A vertex shared by two objects is therefore copied into
            // both.
            ++stamp;
            if (!textured) {
                object->texCoords.push_back(TexCoord{0.5f, 0.5f});  // one texel of plain colour
            }
        }
        FaceIndices face{};
        // Zeroed on purpose: the faces of a plain object keep 0, 0, 0 and so refer to the single
        // coordinate added when it was opened.
        FaceIndices texFace{};
        for (int k = 0; k < 3; ++k) {
            const uint32_t vertex = split.ofCorner[3 * t + k];
            if (vertexStamp[vertex] != stamp) {
                vertexStamp[vertex] = stamp;
                localVertex[vertex] = static_cast<uint32_t>(object->positions.size());
                // Mirror, then scale, then shift: the same order in which placeModel derived the
                // two values.
                object->positions.push_back(toRoom(mesh.positions[split.positionOf[vertex]]) * scale + offset);
            }
            // Indices are stored in 16 bits, so maxObjectVertices must not exceed 65536 or they
            // would wrap.
            face[k] = static_cast<uint16_t>(localVertex[vertex]);
            if (textured) {
                const uint32_t coordinate = static_cast<uint32_t>(mesh.triangles[t][k].texCoord);
                if (texCoordStamp[coordinate] != stamp) {
                    texCoordStamp[coordinate] = stamp;
                    localTexCoord[coordinate] = static_cast<uint32_t>(object->texCoords.size());
                    object->texCoords.push_back(mesh.texCoords[coordinate]);
                }
                texFace[k] = static_cast<uint16_t>(localTexCoord[coordinate]);
            }
        }
        // Mirroring z reverses the winding, so corners 0, 1, 2 are stored as 0, 2, 1. The texture
        // indices must be swapped with them, or each corner would take its neighbour's coordinate.
        std::swap(face[1], face[2]);
        std::swap(texFace[1], texFace[2]);
        object->faces.push_back(face);
        object->texFaces.push_back(texFace);
    }
    // Counts are taken once all objects are complete, so they match the lists. An early return
    // above leaves them unset by this function.
    for (AseGeomObject& o : scene.objects) {
        o.vertexCount = static_cast<int32_t>(o.positions.size());
        o.faceCount = static_cast<int32_t>(o.faces.size());
        o.texCoordCount = static_cast<int32_t>(o.texCoords.size());
    }
    return true;
}

// ---- messages --------------------------------------------------------------------------------

namespace {

// Yields a clause that modelFileMessage places after a colon, hence the small first letter and no
// full stop. The detail's meaning depends on the problem: a count for the limits, a place for a
// bad index or number, free text for damage.
std::string problemText(const ModelFileError& error, bool english)
{
    const std::string& d = error.detail;
    // Shifting by 20 turns bytes into whole units of 1048576 and drops the remainder, so a limit
    // that is not a multiple would be shown rounded down.
    const std::string fileLimit = std::to_string(maxModelFileBytes >> 20) + " MB";
    const std::string budget = std::to_string(SceneBudget::totalBytes >> 20) + " MB";
    // A count (the detail) over its limit: "it has 5 triangles, more than the 4 allowed".
    auto overLimit = [&](const char* englishVerb, const char* englishNoun, const char* slovakVerb,
                         const char* slovakNoun, std::size_t limit) {
        return english ? std::string(englishVerb) + " " + d + " " + englishNoun + ", more than the " +
                             std::to_string(limit) + " allowed"
                       : std::string(slovakVerb) + " " + d + " " + slovakNoun + ", viac ako povolenych " +
                             std::to_string(limit);
    };
    // There is no default case, so compilers that check enum switches can point out a problem
    // added without a text; such a value would end in the empty string below.
    switch (error.problem) {
    case ModelFileProblem::none:
        return english ? "no fault" : "bez chyby";
    case ModelFileProblem::cannotOpen:
        return english ? "it cannot be opened (missing, not a regular file, or larger than " + fileLimit + ")"
                       : "neda sa otvorit (chyba, nie je to obycajny subor alebo ma viac ako " + fileLimit + ")";
    case ModelFileProblem::unknownFormat:
        return english ? "its format is not known (OBJ, glTF and GLB files are read)"
                       : "jeho format nie je znamy (citaju sa subory OBJ, glTF a GLB)";
    case ModelFileProblem::damaged:
        return (english ? "it is damaged: " : "je poskodeny: ") + d;
    case ModelFileProblem::tooManyTriangles:
        return overLimit("it has", "triangles", "ma", "trojuholnikov", maxModelTriangles);
    case ModelFileProblem::tooManyVertices:
        return overLimit("it lists", "vertices", "uvadza", "vrcholov", maxModelVertices);
    case ModelFileProblem::tooManyMaterials:
        return overLimit("it names", "materials", "uvadza", "materialov", maxModelMaterials);
    case ModelFileProblem::indexOutOfRange:
        return english ? "a face names a vertex the file does not have (" + d + ")"
                       : "stena odkazuje na vrchol, ktory subor nema (" + d + ")";
    case ModelFileProblem::notFinite:
        return english ? "a coordinate is not a finite number (" + d + ")"
                       : "suradnica nie je konecne cislo (" + d + ")";
    case ModelFileProblem::noTriangles:
        return english ? "it holds no triangles" : "neobsahuje ziadne trojuholniky";
    case ModelFileProblem::noExtent:
        return english ? "all its vertices lie in one point" : "vsetky jeho vrcholy lezia v jednom bode";
    case ModelFileProblem::overBudget:
        return english ? "its geometry and textures need more than " + budget + " of memory"
                       : "jeho geometria a textury potrebuju viac ako " + budget + " pamate";
    case ModelFileProblem::ending:
        return english ? "the program is ending" : "program konci";
    }
    return {};
}

}  // namespace

std::string modelFileMessage(const char* path, const ModelFileError& error, bool english)
{
    return english ? std::string("The model file ") + path + " cannot be used: " + problemText(error, true) +
                         ".\nThe stock box stays in its place."
                   : std::string("Subor modelu ") + path + " sa neda pouzit: " + problemText(error, false) +
                         ".\nV miestnosti zostava povodna krabica.";
}

const char* modelFileCaption(bool english) { return english ? "Model file" : "Subor modelu"; }

// Lists one file per line under the heading in the chosen language. The caller should pass a list
// with entries, since an empty one gives the heading alone.
std::string modelTextureMessage(const std::vector<std::string>& files, bool english)
{
    std::string text = english ? "These textures of the model are missing or are not pictures; the surfaces using "
                                 "them are drawn in their material colour:"
                               : "Tieto textury modelu chybaju alebo nie su obrazky; plochy s nimi maju farbu "
                                 "svojho materialu:";
    for (const std::string& file : files) {
        text += "\n" + file;
    }
    return text;
}
