// The ASE reader: one function per block kind. Each hands the lines of its block, one at a time,
// to readBlock, which ends the block at the first line with '}'. A line that opens a nested block
// is handed to that block's reader, which consumes everything up to and including the nested
// closing line; the outer block then looks for '}' in its own line as the key match left it.
//
// Blocks, outermost first (the functions below follow this order):
//   file            *MATERIAL_LIST, *GEOMOBJECT, *GROUP, *LIGHTOBJECT        readFile
//   *GROUP          *GEOMOBJECT, *LIGHTOBJECT                                readGroup
//   *MATERIAL_LIST  *MATERIAL                                                readMaterialList
//   *MATERIAL       colours, shine, *MAP_DIFFUSE, *NUMSUBMTLS, *SUBMATERIAL  readMaterial
//   *MAP_DIFFUSE    *BITMAP                                                  readDiffuseMap
//   *GEOMOBJECT     *NODE_NAME, *NODE_TM, *MESH, *MATERIAL_REF               readGeomObject
//   *NODE_TM        *TM_ROW0..2 (objects), *TM_POS (lights)                  readNodeTransform, readLightTransform
//   *MESH           counts, the four lists, *MESH_NORMALS, channel 3         readMesh, readChannel3, readNormals
//   lists           *MESH_VERTEX, *MESH_FACE, *MESH_TVERT, *MESH_TFACE       readList and its four users
//   *LIGHTOBJECT    *LIGHT_TYPE, *NODE_TM, *LIGHT_SETTINGS                   readLight, readLightSettings

#include "ase/ase_scene.h"

#include "app/process/startup_report.h"
#include "platform/win32_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

// 254 characters at a time: a longer line is read as several lines.
constexpr int lineSize = 255;

// An optional sign and decimal digits after optional blanks, ending at the first other character;
// no digits give 0. Values beyond the int range are held at its ends.
int integerValue(const char* text)
{
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

float realValue(const char* text)
{
    return std::strtof(text, nullptr);
}

bool hasClose(const char* line) { return std::strchr(line, '}') != nullptr; }

void copyName(char (&name)[128], const char* line)
{
    std::string value = readQuotedValue(line);
    std::memcpy(name, value.c_str(), value.size() + 1);
}

// Corner indices are read wide so that a value that does not fit 16 bits is seen rather than
// silently wrapped; the field keeps its low bits and the object is marked unusable.
void storeIndices(FaceIndices& face, const unsigned long wide[3], int converted, bool* overflow)
{
    for (int k = 0; k < converted && k < 3; ++k) {
        if (wide[k] > 0xFFFF) {
            *overflow = true;
        }
        face[k] = static_cast<uint16_t>(wide[k]);
    }
}

// The path with its links resolved as far as they exist and the rest normalised lexically ("."
// and ".." steps, doubled slashes); the path itself when even that fails.
std::string fileIdentity(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

class Reader {
public:
    explicit Reader(AseScene& scene) : scene(scene), file(scene.file) {}

    bool readFile();

private:
    // Reading stops at a request to end (the data file's reads fail then as well, but only once
    // the lines already buffered are parsed).
    bool readLine(char* line) { return !kx::terminationRequestedIn("scene") && std::fgets(line, lineSize, file) != nullptr; }
    void skip(const char* line) { skipBlock(file, line); }
    // Takes `count` entries of `entryBytes` each from the allocation allowance and the scene's
    // budget; false (nothing taken from the allowance) when the count is outside 1..bound or the
    // allowance would be exceeded, and false as well once the budget is spent.
    bool allow(long long count, long long bound, long long entryBytes);
    // Reads the lines of one block, each handed to `onLine` (which answers false to fail the
    // block), up to the first line with '}'; false when the file ends first.
    template <typename OnLine>
    bool readBlock(OnLine onLine);
    template <typename Entry, typename Fill>
    bool readList(std::vector<Entry>& entries, bool made, const char* opening, const char* entryKey, Fill fill);

    bool readGroup();
    bool readMaterialList();
    bool readMaterial(AseMaterial& material, bool subMaterial);
    bool readDiffuseMap(AseMaterial& material);
    bool readGeomObject();
    bool readNodeTransform(AseGeomObject& object);
    bool readMesh(AseGeomObject& object);
    bool readChannel3(AseGeomObject& object);
    bool readNormals(AseGeomObject& object, const char* opening);
    bool readVertexList(std::vector<Vec3>& positions, int count, const char* opening);
    bool readFaceList(std::vector<FaceIndices>& faces, int count, const char* opening, bool* overflow);
    bool readTexVertexList(std::vector<TexCoord>& coords, int count, const char* opening);
    bool readTexFaceList(std::vector<FaceIndices>& faces, int count, const char* opening, bool* overflow);
    bool readLight();
    bool readLightTransform(AseLight& light);
    bool readLightSettings(AseLight& light);

    AseScene& scene;
    FILE* file;
    long long allowance = allocationBaseBytes;
    // fileIdentity of each of scene.textureFiles, in the same order.
    std::vector<std::string> textureIdentities;
};

bool Reader::allow(long long count, long long bound, long long entryBytes)
{
    // count <= bound <= 2^18 and entryBytes is a record's size: the product cannot overflow.
    if (count < 1 || count > bound || count * entryBytes > allowance) {
        return false;
    }
    if (!scene.budget.chargeArray(static_cast<std::uint64_t>(count), static_cast<std::uint64_t>(entryBytes))) {
        return false;
    }
    allowance -= count * entryBytes;
    return true;
}

template <typename OnLine>
bool Reader::readBlock(OnLine onLine)
{
    char line[lineSize];
    while (readLine(line)) {
        if (!onLine(line)) {
            return false;
        }
        if (hasClose(line)) {
            return true;
        }
    }
    return false;
}

bool Reader::readFile()
{
    // The allowance grows with the file's size; a stream whose size cannot be had keeps the base.
    long start = std::ftell(file);
    if (start >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
        long end = std::ftell(file);
        if (end > start) {
            // Saturated: a stream may claim any size (a directory's reads as LONG_MAX).
            const long long size = end - start;
            allowance += size > (LLONG_MAX - allowance) / allocationBytesPerFileByte ? LLONG_MAX - allowance
                                                                                    : size * allocationBytesPerFileByte;
        }
        std::fseek(file, start, SEEK_SET);
    }

    char line[lineSize];
    while (readLine(line)) {
        if (matchKey(line, "*MATERIAL_LIST")) {
            if (!readMaterialList()) {
                return false;
            }
        } else if (matchKey(line, "*GEOMOBJECT")) {
            if (!readGeomObject()) {
                return false;
            }
        } else if (matchKey(line, "*GROUP")) {
            if (!readGroup()) {
                return false;
            }
        } else if (matchKey(line, "*LIGHTOBJECT")) {
            if (!readLight()) {
                return false;
            }
        } else {
            skip(line);
        }
    }
    return true;
}

bool Reader::readGroup()
{
    return readBlock([&](char* line) {
        if (matchKey(line, "*GEOMOBJECT ")) {
            return readGeomObject();
        }
        if (matchKey(line, "*LIGHTOBJECT")) {
            return readLight();
        }
        skip(line);
        return true;
    });
}

bool Reader::readMaterialList()
{
    return readBlock([&](char* line) {
        if (matchKey(line, "*MATERIAL ")) {
            AseMaterial material;
            if (!scene.budget.charge(sizeof(AseMaterial)) || !readMaterial(material, false)) {
                return false;
            }
            scene.materials.push_back(std::move(material));
        } else {
            skip(line);
        }
        return true;
    });
}

// A material, or with `subMaterial` a sub-material, which knows no sub-materials of its own.
bool Reader::readMaterial(AseMaterial& material, bool subMaterial)
{
    return readBlock([&](char* line) {
        if (matchKey(line, "*MATERIAL_NAME ")) {
            copyName(material.name, line);
        } else if (matchKey(line, "*MATERIAL_AMBIENT ")) {
            std::sscanf(line, "%f %f %f", &material.ambient[0], &material.ambient[1], &material.ambient[2]);
            material.ambient[3] = 1.0f;
        } else if (matchKey(line, "*MATERIAL_DIFFUSE ")) {
            std::sscanf(line, "%f %f %f", &material.diffuse[0], &material.diffuse[1], &material.diffuse[2]);
            material.diffuse[3] = 1.0f;
        } else if (matchKey(line, "*MATERIAL_SPECULAR ")) {
            std::sscanf(line, "%f %f %f", &material.specular[0], &material.specular[1], &material.specular[2]);
            material.specular[3] = 1.0f;
        } else if (matchKey(line, "*MATERIAL_SHINE ")) {
            material.shine = realValue(line);
        } else if (matchKey(line, "*MATERIAL_SHINESTRENGTH ")) {
            material.shineStrength = realValue(line);
        } else if (matchKey(line, "*MATERIAL_TRANSPARENCY ")) {
            material.transparency = realValue(line);
        } else if (matchKey(line, "*MATERIAL_WIRESIZE ")) {
            material.wireSize = realValue(line);
        } else if (matchKey(line, "*MATERIAL_SELFILLUM ")) {
            material.selfIllumination = realValue(line);
        } else if (matchKey(line, "*MAP_DIFFUSE ")) {
            return readDiffuseMap(material);
        } else if (!subMaterial && matchKey(line, "*NUMSUBMTLS ")) {
            // A second count replaces the first array. A count beyond the bound or the allowance
            // makes no array and is taken as 0, so that no index refers past the array.
            int n = integerValue(line);
            material.subMaterials.clear();
            material.subMaterialCount = n;
            if (n > 0) {
                if (allow(n, maxSubMaterials, sizeof(AseMaterial))) {
                    material.subMaterials.resize(n);
                } else {
                    material.subMaterialCount = 0;
                }
            }
        } else if (!subMaterial && matchKey(line, "*SUBMATERIAL ")) {
            int i = integerValue(line);
            if (i >= 0 && i < material.subMaterialCount) {
                return readMaterial(material.subMaterials[i], true);
            }
            skip(line);
        } else {
            skip(line);
        }
        return true;
    });
}

bool Reader::readDiffuseMap(AseMaterial& material)
{
    std::string candidate;
    const bool closed = readBlock([&](char* line) {
        if (matchKey(line, "*BITMAP ")) {
            candidate = readQuotedValue(line);
        } else {
            skip(line);
        }
        return true;
    });
    if (!closed || candidate.empty()) {
        return false;
    }
    // A name that opens as written stays, with '\' turned into '/'; otherwise its last
    // component is looked for beside the scene file.
    std::string path;
    if (FILE* probe = kx::openDataFile(candidate.c_str())) {
        std::fclose(probe);
        path = candidate;
        for (char& c : path) {
            if (c == '\\') {
                c = '/';
            }
        }
    } else {
        size_t slash = candidate.rfind('\\');
        if (slash == std::string::npos || slash + 1 == candidate.size()) {
            path = scene.directory + candidate;
        } else {
            path = scene.directory + candidate.substr(slash + 1);
        }
    }
    // One entry per file, however the scene spells its path (`big.jpg`, `./big.jpg`, `a/../big.jpg`,
    // a link to it): the links are followed and the rest taken lexically, so that the file gets one
    // texture and one normal map. The first spelling is the one kept.
    const std::string identity = fileIdentity(path);
    for (size_t i = 0; i < textureIdentities.size(); ++i) {
        if (textureIdentities[i] == identity) {
            material.textureIndex = static_cast<int>(i);
            return true;
        }
    }
    textureIdentities.push_back(identity);
    scene.textureFiles.push_back(path);
    material.textureIndex = static_cast<int>(scene.textureFiles.size() - 1);
    return true;
}

bool Reader::readGeomObject()
{
    AseGeomObject object;
    const bool closed = readBlock([&](char* line) {
        if (matchKey(line, "*NODE_NAME ")) {
            copyName(object.name, line);
        } else if (matchKey(line, "*NODE_TM ")) {
            return readNodeTransform(object);
        } else if (matchKey(line, "*MESH ")) {
            return readMesh(object);
        } else if (matchKey(line, "*MATERIAL_REF ")) {
            object.materialIndex = integerValue(line);
        } else {
            skip(line);
        }
        return true;
    });
    if (!closed || !scene.budget.charge(sizeof(AseGeomObject))) {
        return false;
    }
    scene.objects.push_back(std::move(object));
    return true;
}

bool Reader::readNodeTransform(AseGeomObject& object)
{
    float rows[3][3] = {};
    const bool closed = readBlock([&](char* line) {
        if (matchKey(line, "*TM_ROW0 ")) {
            std::sscanf(line, "%f %f %f", &rows[0][0], &rows[0][1], &rows[0][2]);
        } else if (matchKey(line, "*TM_ROW1 ")) {
            std::sscanf(line, "%f %f %f", &rows[1][0], &rows[1][1], &rows[1][2]);
        } else if (matchKey(line, "*TM_ROW2 ")) {
            std::sscanf(line, "%f %f %f", &rows[2][0], &rows[2][1], &rows[2][2]);
        } else {
            skip(line);
        }
        return true;
    });
    if (!closed) {
        return false;
    }
    // The axes are the transpose of the rows, each axis row then made unit length.
    for (int r = 0; r < 3; ++r) {
        Vec3 axis = normalize(Vec3{rows[0][r], rows[1][r], rows[2][r]});
        object.axes[r][0] = axis.x;
        object.axes[r][1] = axis.y;
        object.axes[r][2] = axis.z;
    }
    return true;
}

bool Reader::readMesh(AseGeomObject& object)
{
    return readBlock([&](char* line) {
        bool ok = true;
        if (matchKey(line, "*MESH_NUMVERTEX ")) {
            object.vertexCount = integerValue(line);
        } else if (matchKey(line, "*MESH_NUMFACES ")) {
            object.faceCount = integerValue(line);
        } else if (matchKey(line, "*MESH_VERTEX_LIST ")) {
            ok = readVertexList(object.positions, object.vertexCount, line);
        } else if (matchKey(line, "*MESH_FACE_LIST ")) {
            ok = readFaceList(object.faces, object.faceCount, line, &object.indexOverflow);
        } else if (matchKey(line, "*MESH_NUMTVERTEX ")) {
            object.texCoordCount = integerValue(line);
        } else if (matchKey(line, "*MESH_TVERTLIST ")) {
            ok = readTexVertexList(object.texCoords, object.texCoordCount, line);
        } else if (matchKey(line, "*MESH_TFACELIST ")) {
            ok = readTexFaceList(object.texFaces, object.faceCount, line, &object.indexOverflow);
        } else if (matchKey(line, "*MESH_NORMALS ")) {
            ok = readNormals(object, line);
        } else if (matchKey(line, "*MESH_MAPPINGCHANNEL 3 ")) {
            ok = readChannel3(object);
        } else {
            skip(line);
        }
        return ok;
    });
}

bool Reader::readChannel3(AseGeomObject& object)
{
    return readBlock([&](char* line) {
        bool ok = true;
        if (matchKey(line, "*MESH_NUMTVERTEX ")) {
            object.channel3TexCoordCount = integerValue(line);
        } else if (matchKey(line, "*MESH_TVERTLIST ")) {
            ok = readTexVertexList(object.channel3TexCoords, object.channel3TexCoordCount, line);
        } else if (matchKey(line, "*MESH_TFACELIST ")) {
            ok = readTexFaceList(object.channel3TexFaces, object.faceCount, line, &object.indexOverflow);
        } else {
            skip(line);
        }
        return ok;
    });
}

// The product of the object's axes (as read so far) with n.
Vec3 transformed(const AseGeomObject& object, Vec3 n)
{
    const float (*a)[3] = object.axes;
    return {a[0][0] * n.x + a[0][1] * n.y + a[0][2] * n.z, a[1][0] * n.x + a[1][1] * n.y + a[1][2] * n.z,
            a[2][0] * n.x + a[2][1] * n.y + a[2][2] * n.z};
}

bool Reader::readNormals(AseGeomObject& object, const char* opening)
{
    if (object.vertexCount == 0) {
        skip(opening);
        return true;
    }
    // Counts beyond their bounds make no array; lines for it are then ignored.
    if (allow(object.vertexCount, maxObjectVertices, sizeof(Vec3))) {
        object.normals.assign(object.vertexCount, Vec3{});
    }
    if (object.faceCount != 0 && allow(object.faceCount, maxObjectFaces, sizeof(Vec3))) {
        object.faceNormals.assign(object.faceCount, Vec3{});
    }
    return readBlock([&](char* line) {
        if (matchKey(line, "*MESH_FACENORMAL ")) {
            int i = integerValue(line);
            if (i >= 0 && i < static_cast<int>(object.faceNormals.size())) {
                int index;
                Vec3 n;
                std::sscanf(line, "%d %f %f %f", &index, &n.x, &n.y, &n.z);
                object.faceNormals[i] = normalize(transformed(object, n));
            }
        } else if (matchKey(line, "*MESH_VERTEXNORMAL ")) {
            int i = integerValue(line);
            if (i >= 0 && i < static_cast<int>(object.normals.size())) {
                int index;
                Vec3 n;
                std::sscanf(line, "%d %f %f %f", &index, &n.x, &n.y, &n.z);
                object.normals[i] = transformed(object, n);
            }
        }
        return true;
    });
}

// The four lists share one shape: an array of `count` zero entries made as the list begins (or
// the block skipped whole when there is none), entry lines filling it in order, surplus lines
// ignored, other lines ignored, the list ending at the first line with '}'.
template <typename Entry, typename Fill>
bool Reader::readList(std::vector<Entry>& entries, bool made, const char* opening, const char* entryKey, Fill fill)
{
    if (!made) {
        skip(opening);
        return true;
    }
    size_t next = 0;
    return readBlock([&](char* line) {
        if (matchKey(line, entryKey) && next < entries.size()) {
            fill(entries[next], line);
            ++next;
        }
        return true;
    });
}

bool Reader::readVertexList(std::vector<Vec3>& positions, int count, const char* opening)
{
    bool made = allow(count, maxObjectVertices, sizeof(Vec3));
    positions.assign(made ? count : 0, Vec3{});
    return readList(positions, made, opening, "*MESH_VERTEX ", [](Vec3& p, const char* line) {
        int index;
        std::sscanf(line, "%d\t%f\t%f\t%f", &index, &p.x, &p.y, &p.z);
    });
}

bool Reader::readFaceList(std::vector<FaceIndices>& faces, int count, const char* opening, bool* overflow)
{
    bool made = allow(count, maxObjectFaces, sizeof(FaceIndices));
    faces.assign(made ? count : 0, FaceIndices{});
    return readList(faces, made, opening, "*MESH_FACE ", [overflow](FaceIndices& face, const char* line) {
        int index;
        unsigned long wide[3];
        int n = std::sscanf(line, "%d: A: %lu B: %lu C: %lu", &index, &wide[0], &wide[1], &wide[2]);
        storeIndices(face, wide, n - 1, overflow);
    });
}

bool Reader::readTexVertexList(std::vector<TexCoord>& coords, int count, const char* opening)
{
    bool made = allow(count, maxObjectVertices, sizeof(TexCoord));
    coords.assign(made ? count : 0, TexCoord{});
    return readList(coords, made, opening, "*MESH_TVERT ", [](TexCoord& t, const char* line) {
        int index;
        std::sscanf(line, "%d %f %f", &index, &t.u, &t.v);
    });
}

bool Reader::readTexFaceList(std::vector<FaceIndices>& faces, int count, const char* opening, bool* overflow)
{
    bool made = allow(count, maxObjectFaces, sizeof(FaceIndices));
    faces.assign(made ? count : 0, FaceIndices{});
    return readList(faces, made, opening, "*MESH_TFACE ", [overflow](FaceIndices& face, const char* line) {
        int index;
        unsigned long wide[3];
        int n = std::sscanf(line, "%d %lu %lu %lu", &index, &wide[0], &wide[1], &wide[2]);
        storeIndices(face, wide, n - 1, overflow);
    });
}

bool Reader::readLight()
{
    AseLight light;
    bool omni = false;
    const bool closed = readBlock([&](char* line) {
        if (matchKey(line, "*LIGHT_TYPE ")) {
            if (std::strncmp(line, "Omni", 4) == 0) {
                omni = true;
            }
        } else if (matchKey(line, "*NODE_TM ")) {
            return readLightTransform(light);
        } else if (matchKey(line, "*LIGHT_SETTINGS ")) {
            return readLightSettings(light);
        } else {
            skip(line);
        }
        return true;
    });
    if (!closed) {
        return false;
    }
    if (omni) {
        scene.lights.push_back(light);
    }
    return true;
}

bool Reader::readLightTransform(AseLight& light)
{
    return readBlock([&](char* line) {
        if (matchKey(line, "*TM_POS ")) {
            std::sscanf(line, "%f %f %f", &light.position.x, &light.position.y, &light.position.z);
        } else {
            skip(line);
        }
        return true;
    });
}

bool Reader::readLightSettings(AseLight& light)
{
    return readBlock([&](char* line) {
        if (matchKey(line, "*LIGHT_COLOR ")) {
            std::sscanf(line, "%f %f %f", &light.colour.x, &light.colour.y, &light.colour.z);
        } else if (matchKey(line, "*LIGHT_ATTNEND ")) {
            light.attenuationEnd = realValue(line);
        } else {
            skip(line);
        }
        return true;
    });
}

}  // namespace

bool AseScene::readAseFile()
{
    const StartupTimer startupTimer(StartupStep::SceneFiles);
    if (!file) {
        return false;
    }
    // Out of memory the file is refused as a damaged one is; what was appended before stays.
    try {
        Reader reader(*this);
        return reader.readFile();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool matchKey(char* line, const char* key)
{
    size_t skip = std::strspn(line, " \t");
    if (skip > 0) {
        std::memmove(line, line + skip, std::strlen(line + skip) + 1);
    }
    size_t keyLength = std::strlen(key);
    if (std::strncmp(line, key, keyLength) != 0) {
        return false;
    }
    std::memmove(line, line + keyLength, std::strlen(line + keyLength) + 1);
    return true;
}

bool skipBlock(FILE* file, const char* line)
{
    if (!std::strchr(line, '{')) {
        return true;
    }
    // The nesting is followed with an explicit stack instead of recursion, so that a file of
    // nothing but opening lines cannot exhaust the call stack. Each entry says whether the line
    // that opened that level also holds a '}': when the level ends, such a line ends its parent
    // level as well, as the line-by-line rule (skip the nested block, then look for '}') says.
    std::vector<char> openerCloses;
    char next[lineSize];
    while (std::fgets(next, lineSize, file)) {
        bool opens = std::strchr(next, '{') != nullptr;
        bool closes = hasClose(next);
        if (opens) {
            openerCloses.push_back(closes ? 1 : 0);
            continue;
        }
        if (!closes) {
            continue;
        }
        // This line ends the innermost level; cascade through openers that also closed.
        for (;;) {
            if (openerCloses.empty()) {
                return true;
            }
            bool parentEnds = openerCloses.back() != 0;
            openerCloses.pop_back();
            if (!parentEnds) {
                break;
            }
        }
    }
    // End of file: every open level fails its read, but the outermost one still ends (true) when
    // the line that opened the level inside it held a '}'.
    return !openerCloses.empty() && openerCloses.front() != 0;
}

std::string readQuotedValue(const char* line)
{
    const char* open = std::strchr(line, '"');
    if (!open) {
        return {};
    }
    const char* start = open + 1;
    const char* close = std::strchr(start, '"');
    size_t length = close ? static_cast<size_t>(close - start) : std::strlen(start);
    if (length > 127) {
        length = 127;
    }
    return std::string(start, length);
}
