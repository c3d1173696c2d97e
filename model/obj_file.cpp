// Wavefront OBJ with its MTL material library, read by tinyobjloader into a ModelFileMesh.
//
// Before the library sees the text, one pass counts its vertex and face lines, so that a file
// asking for more than the triangle limit is refused before anything is built. The library reads
// through a stream buffer that gives up (ends the text) when the process is asked to end. Its
// own triangulation of polygons reads positions by indices it has not checked, so polygons are
// kept whole and fanned here, after the indices were checked.

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include "model/model_file.h"
#include "platform/win32_files.h"

#include <algorithm>
#include <istream>
#include <sstream>
#include <streambuf>

namespace {

// A read-only stream over bytes in memory that hands them out in windows and ends early once a
// termination signal arrived.
class EndingAwareBuffer : public std::streambuf {
public:
    EndingAwareBuffer(const unsigned char* data, size_t size) : data_(reinterpret_cast<const char*>(data)), size_(size) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        if (given_ >= size_ || kx::terminationRequestedIn("obj")) {
            return traits_type::eof();
        }
        constexpr size_t window = 1 << 16;
        const size_t count = std::min(window, size_ - given_);
        char* begin = const_cast<char*>(data_ + given_);
        setg(begin, begin, begin + count);
        given_ += count;
        return traits_type::to_int_type(*gptr());
    }

private:
    const char* data_;
    size_t size_;
    size_t given_ = 0;
};

// Vertex, texture coordinate and normal lines, and the triangles the face lines fan into.
struct LineCounts {
    size_t positions = 0;
    size_t texCoords = 0;
    size_t normals = 0;
    size_t triangles = 0;
};

LineCounts countLines(const std::vector<unsigned char>& bytes)
{
    LineCounts counts;
    size_t i = 0;
    const size_t n = bytes.size();
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (i < n) {
        while (i < n && blank(bytes[i])) {
            ++i;
        }
        const size_t lineStart = i;
        while (i < n && bytes[i] != '\n' && bytes[i] != '\r') {
            ++i;
        }
        const size_t lineEnd = i;
        if (i < n) {
            ++i;
        }
        if (lineEnd - lineStart < 2) {
            continue;
        }
        const unsigned char a = bytes[lineStart];
        const unsigned char b = bytes[lineStart + 1];
        if (a == 'v' && blank(b)) {
            ++counts.positions;
        } else if (a == 'v' && b == 't') {
            ++counts.texCoords;
        } else if (a == 'v' && b == 'n') {
            ++counts.normals;
        } else if (a == 'f' && blank(b)) {
            size_t corners = 0;
            bool inWord = false;
            for (size_t j = lineStart + 1; j < lineEnd; ++j) {
                const bool word = !blank(bytes[j]);
                corners += word && !inWord;
                inWord = word;
            }
            counts.triangles += corners >= 3 ? corners - 2 : 0;
        }
    }
    return counts;
}

std::string resolved(const std::string& folder, std::string name)
{
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    if (name.empty()) {
        return {};
    }
    return name.front() == '/' ? name : folder + name;
}

// Material libraries named by the file, read as data files beside it. A library that cannot be
// read leaves its materials unknown: the faces that name them are drawn in the default grey.
class MaterialLibraryReader : public tinyobj::MaterialReader {
public:
    explicit MaterialLibraryReader(std::string folder) : folder_(std::move(folder)) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* materialMap, std::string* warn, std::string* err) override
    {
        (void)err;
        std::vector<unsigned char> bytes;
        const std::string path = resolved(folder_, name);
        if (path.empty() || !kx::readDataFile(path.c_str(), bytes, maxModelFileBytes)) {
            if (warn != nullptr) {
                *warn += "material library " + path + " not read\n";
            }
            return false;
        }
        EndingAwareBuffer buffer(bytes.data(), bytes.size());
        std::istream stream(&buffer);
        tinyobj::LoadMtl(materialMap, materials, &stream, warn, err);
        return true;
    }

private:
    std::string folder_;
};

}  // namespace

bool readObjBytes(const std::vector<unsigned char>& bytes, const std::string& folder, ModelFileMesh& mesh,
                  ModelFileError& error)
{
    mesh = ModelFileMesh{};
    const LineCounts counts = countLines(bytes);
    if (counts.triangles > maxModelTriangles) {
        error = {ModelFileProblem::tooManyTriangles, std::to_string(counts.triangles)};
        return false;
    }
    const size_t listed = std::max({counts.positions, counts.texCoords, counts.normals});
    if (listed > maxModelVertices) {
        error = {ModelFileProblem::tooManyVertices, std::to_string(listed)};
        return false;
    }
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings;
    std::string errors;
    EndingAwareBuffer buffer(bytes.data(), bytes.size());
    std::istream stream(&buffer);
    MaterialLibraryReader libraries(folder);
    const bool read = tinyobj::LoadObj(&attributes, &shapes, &materials, &warnings, &errors, &stream, &libraries,
                                       /*triangulate=*/false, /*default_vcols_fallback=*/false);
    if (!libraryReadSucceeded(read, std::move(errors), "not an OBJ file", error)) {
        return false;
    }
    // Positions, texture coordinates and normals as listed (a short last entry is dropped).
    const size_t positionCount = attributes.vertices.size() / 3;
    mesh.positions.resize(positionCount);
    for (size_t i = 0; i < positionCount; ++i) {
        mesh.positions[i] = Vec3{attributes.vertices[3 * i], attributes.vertices[3 * i + 1], attributes.vertices[3 * i + 2]};
    }
    const size_t normalCount = attributes.normals.size() / 3;
    mesh.normals.resize(normalCount);
    for (size_t i = 0; i < normalCount; ++i) {
        mesh.normals[i] = Vec3{attributes.normals[3 * i], attributes.normals[3 * i + 1], attributes.normals[3 * i + 2]};
    }
    const size_t texCoordCount = attributes.texcoords.size() / 2;
    mesh.texCoords.resize(texCoordCount);
    for (size_t i = 0; i < texCoordCount; ++i) {
        mesh.texCoords[i] = TexCoord{attributes.texcoords[2 * i], attributes.texcoords[2 * i + 1]};
    }
    for (const tinyobj::material_t& source : materials) {
        ModelFileMaterial material;
        material.name = source.name;
        for (int c = 0; c < 3; ++c) {
            material.colour[c] = source.diffuse[c];
        }
        material.texture = source.diffuse_texname.empty() ? std::string() : resolved(folder, source.diffuse_texname);
        material.bumpMap = source.bump_texname.empty() ? std::string() : resolved(folder, source.bump_texname);
        mesh.materials.push_back(std::move(material));
    }
    // Polygons fanned from their first corner; an index the file lacks is refused here, before
    // any position is read through it.
    auto corner = [&](const tinyobj::index_t& index, ModelFileCorner& out) {
        if (index.vertex_index < 0 || static_cast<size_t>(index.vertex_index) >= positionCount ||
            index.normal_index < -1 || index.normal_index >= static_cast<int64_t>(normalCount) ||
            index.texcoord_index < -1 || index.texcoord_index >= static_cast<int64_t>(texCoordCount)) {
            return false;
        }
        out.position = static_cast<uint32_t>(index.vertex_index);
        out.normal = index.normal_index;
        out.texCoord = index.texcoord_index;
        return true;
    };
    mesh.triangles.reserve(counts.triangles);
    mesh.triangleMaterials.reserve(counts.triangles);
    const int materialCount = static_cast<int>(mesh.materials.size());
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& source = shape.mesh;
        size_t next = 0;
        for (size_t f = 0; f < source.num_face_vertices.size(); ++f) {
            if ((f & 0xFFFF) == 0 && kx::terminationRequested()) {
                error = {ModelFileProblem::ending, {}};
                return false;
            }
            const size_t corners = source.num_face_vertices[f];
            if (next + corners > source.indices.size()) {
                error = {ModelFileProblem::damaged, "a face is cut short"};
                return false;
            }
            int material = f < source.material_ids.size() ? source.material_ids[f] : -1;
            if (material < -1 || material >= materialCount) {
                material = -1;
            }
            ModelFileCorner first;
            ModelFileCorner previous;
            for (size_t k = 0; k < corners; ++k) {
                ModelFileCorner current;
                if (!corner(source.indices[next + k], current)) {
                    error = {ModelFileProblem::indexOutOfRange, "face " + std::to_string(f + 1) + " of " +
                                                                    (shape.name.empty() ? std::string("the file") : shape.name)};
                    return false;
                }
                if (k == 0) {
                    first = current;
                } else if (k >= 2) {
                    if (mesh.triangles.size() >= maxModelTriangles) {
                        error = {ModelFileProblem::tooManyTriangles, std::to_string(counts.triangles)};
                        return false;
                    }
                    mesh.triangles.push_back({first, previous, current});
                    mesh.triangleMaterials.push_back(material);
                }
                previous = current;
            }
            next += corners;
        }
    }
    return checkModelMesh(mesh, error);
}
