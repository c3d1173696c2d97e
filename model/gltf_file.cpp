// glTF 2.0 (.gltf text with external or data-URI buffers, .glb binary), read by tinygltf into a
// ModelFileMesh: the default scene's nodes with their transforms, triangle primitives (indexed or
// not, lists, strips and fans), positions, normals, the first texture coordinates, and per
// material the base colour factor and texture.
//
// The library reads the files a model names only through the callbacks below (data files beside
// the model, within one byte budget); it decodes no picture: the bytes of an embedded image are
// kept for the texture loaders, an external image is left to them by its path. Every accessor is
// checked against its buffer view and buffer here before an element is read.

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_USE_CPP14
// Parse errors come back as values on every platform: the browser build compiles throws but
// catches none, so an exception out of the JSON parser would end the program there.
#define TINYGLTF_NOEXCEPTION
#define JSON_NOEXCEPTION
#include <tiny_gltf.h>

#include "model/model_file.h"
#include "platform/win32_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// ---- files named by the model ----------------------------------------------------------------

struct ReadState {
    size_t budget = maxModelFileBytes;       // bytes the model's other files may still take
    const tinygltf::Model* model = nullptr;  // the model being read (buffers come before images)
};

bool fileExists(const std::string& path, void*)
{
    std::FILE* file = kx::openDataFile(path.c_str());
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

std::string keepPath(const std::string& path, void*) { return path; }

bool readWhole(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user)
{
    ReadState& state = *static_cast<ReadState*>(user);
    if (!kx::readDataFile(path.c_str(), *out, state.budget)) {
        if (err != nullptr) {
            *err += "cannot read " + path + "\n";
        }
        return false;
    }
    state.budget -= out->size();
    return true;
}

bool writeNothing(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Keeps an embedded image's bytes for the texture loaders, once they are known to lie inside one
// of the model's buffers or to be the library's own copy of a data URI.
bool keepImage(tinygltf::Image* image, const int, std::string* err, std::string*, int, int, const unsigned char* bytes,
               int size, void* user)
{
    const ReadState& state = *static_cast<const ReadState*>(user);
    if (size < 0 || bytes == nullptr) {
        return false;
    }
    if (image->bufferView >= 0) {
        const auto& views = state.model->bufferViews;
        const auto& buffers = state.model->buffers;
        const tinygltf::BufferView& view = views[static_cast<size_t>(image->bufferView)];
        const std::vector<unsigned char>& data = buffers[static_cast<size_t>(view.buffer)].data;
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
            if (err != nullptr) {
                *err += "an image's buffer view reaches past the end of its buffer\n";
            }
            return false;
        }
    }
    image->image.assign(bytes, bytes + size);
    image->width = 0;
    image->height = 0;
    return true;
}

// ---- accessors -------------------------------------------------------------------------------

size_t componentSize(int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// One accessor's elements, checked to lie inside their buffer.
class AccessorView {
public:
    bool open(const tinygltf::Model& model, int index, int wantedType, std::string& why)
    {
        if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
            why = "an accessor that does not exist";
            return false;
        }
        const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
        if (accessor.type != wantedType) {
            why = "an accessor of the wrong type";
            return false;
        }
        if (accessor.sparse.isSparse) {
            why = "a sparse accessor (not read)";
            return false;
        }
        componentType_ = accessor.componentType;
        normalized_ = accessor.normalized;
        size_ = componentSize(componentType_);
        components_ = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
        count_ = accessor.count;
        if (size_ == 0 || components_ <= 0) {
            why = "an accessor of an unknown component type";
            return false;
        }
        if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
            why = "an accessor without a buffer view";
            return false;
        }
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
            why = "a buffer view without a buffer";
            return false;
        }
        const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
        const size_t element = size_ * static_cast<size_t>(components_);
        stride_ = view.byteStride != 0 ? view.byteStride : element;
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
            why = "a buffer view longer than its buffer";
            return false;
        }
        if (count_ > maxModelVertices || stride_ < element || stride_ > 252 + element) {
            why = "an accessor with an impossible count or stride";
            return false;
        }
        // The last element must end inside the view: offset + stride * (count - 1) + element.
        const size_t needed = count_ == 0 ? 0 : accessor.byteOffset + stride_ * (count_ - 1) + element;
        if (accessor.byteOffset > view.byteLength || needed > view.byteLength) {
            why = "a buffer shorter than its accessor";
            return false;
        }
        base_ = data.data() + view.byteOffset + accessor.byteOffset;
        return true;
    }

    size_t count() const { return count_; }

    // Component j of element i, as a number (normalised integers mapped to 0..1 or -1..1).
    double at(size_t i, int j) const
    {
        const unsigned char* p = base_ + i * stride_ + static_cast<size_t>(j) * size_;
        switch (componentType_) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized_ ? p[0] / 255.0 : p[0];
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return normalized_ ? std::max(static_cast<int8_t>(p[0]) / 127.0, -1.0) : static_cast<int8_t>(p[0]);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized_ ? v / 65535.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized_ ? std::max(v / 32767.0, -1.0) : v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }

    // Element i as an index (the integer types only).
    bool index(size_t i, uint32_t& out) const
    {
        if (componentType_ == TINYGLTF_COMPONENT_TYPE_FLOAT || componentType_ == TINYGLTF_COMPONENT_TYPE_BYTE ||
            componentType_ == TINYGLTF_COMPONENT_TYPE_SHORT) {
            return false;
        }
        out = static_cast<uint32_t>(at(i, 0));
        return true;
    }

private:
    const unsigned char* base_ = nullptr;
    size_t count_ = 0;
    size_t stride_ = 0;
    size_t size_ = 0;
    int components_ = 0;
    int componentType_ = 0;
    bool normalized_ = false;
};

// ---- nodes -----------------------------------------------------------------------------------

// Column-major 4 x 4, as glTF writes its matrices.
using Matrix = std::array<double, 16>;

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + r] * b[c * 4 + k];
            }
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

Matrix localMatrix(const tinygltf::Node& node)
{
    if (node.matrix.size() == 16) {
        Matrix m;
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return m;
    }
    Matrix t = identity();
    if (node.translation.size() == 3) {
        t[12] = node.translation[0];
        t[13] = node.translation[1];
        t[14] = node.translation[2];
    }
    Matrix r = identity();
    if (node.rotation.size() == 4) {
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
        r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
             2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
             2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
    }
    Matrix s = identity();
    if (node.scale.size() == 3) {
        s[0] = node.scale[0];
        s[5] = node.scale[1];
        s[10] = node.scale[2];
    }
    return multiply(t, multiply(r, s));
}

Vec3 transformPoint(const Matrix& m, double x, double y, double z)
{
    return Vec3{static_cast<float>(m[0] * x + m[4] * y + m[8] * z + m[12]),
                static_cast<float>(m[1] * x + m[5] * y + m[9] * z + m[13]),
                static_cast<float>(m[2] * x + m[6] * y + m[10] * z + m[14])};
}

double determinant3(const Matrix& m)
{
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) + m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// Normals go through the cofactor matrix of the upper 3 x 3 (the inverse transpose times the
// determinant), signed so that a mirroring node keeps them outward.
Vec3 transformNormal(const Matrix& m, double sign, double x, double y, double z)
{
    const double c00 = m[5] * m[10] - m[9] * m[6], c01 = m[8] * m[6] - m[4] * m[10], c02 = m[4] * m[9] - m[8] * m[5];
    const double c10 = m[9] * m[2] - m[1] * m[10], c11 = m[0] * m[10] - m[8] * m[2], c12 = m[8] * m[1] - m[0] * m[9];
    const double c20 = m[1] * m[6] - m[5] * m[2], c21 = m[4] * m[2] - m[0] * m[6], c22 = m[0] * m[5] - m[4] * m[1];
    const Vec3 n{static_cast<float>(sign * (c00 * x + c01 * y + c02 * z)),
                 static_cast<float>(sign * (c10 * x + c11 * y + c12 * z)),
                 static_cast<float>(sign * (c20 * x + c21 * y + c22 * z))};
    return normalize(n);
}

std::string percentDecoded(const std::string& uri)
{
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

class MeshBuilder {
public:
    MeshBuilder(const tinygltf::Model& model, ModelFileMesh& mesh, ModelFileError& error)
        : model_(model), mesh_(mesh), error_(error)
    {
    }

    bool addPrimitive(const tinygltf::Primitive& primitive, const Matrix& world)
    {
        const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
            return true;  // points and lines cast nothing
        }
        const auto position = primitive.attributes.find("POSITION");
        if (position == primitive.attributes.end()) {
            return true;
        }
        std::string why;
        AccessorView positions;
        if (!positions.open(model_, position->second, TINYGLTF_TYPE_VEC3, why)) {
            return fail(why);
        }
        AccessorView normals;
        const auto normal = primitive.attributes.find("NORMAL");
        const bool hasNormals = normal != primitive.attributes.end();
        if (hasNormals && (!normals.open(model_, normal->second, TINYGLTF_TYPE_VEC3, why) || normals.count() != positions.count())) {
            return fail(why.empty() ? "normals that do not match the positions" : why);
        }
        AccessorView texCoords;
        const auto texCoord = primitive.attributes.find("TEXCOORD_0");
        const bool hasTexCoords = texCoord != primitive.attributes.end();
        if (hasTexCoords &&
            (!texCoords.open(model_, texCoord->second, TINYGLTF_TYPE_VEC2, why) || texCoords.count() != positions.count())) {
            return fail(why.empty() ? "texture coordinates that do not match the positions" : why);
        }
        if (mesh_.positions.size() + positions.count() > maxModelVertices) {
            error_ = {ModelFileProblem::tooManyVertices, std::to_string(mesh_.positions.size() + positions.count())};
            return false;
        }
        const double det = determinant3(world);
        const uint32_t first = static_cast<uint32_t>(mesh_.positions.size());
        for (size_t i = 0; i < positions.count(); ++i) {
            mesh_.positions.push_back(transformPoint(world, positions.at(i, 0), positions.at(i, 1), positions.at(i, 2)));
            if (hasNormals) {
                mesh_.normals.push_back(transformNormal(world, det < 0 ? -1.0 : 1.0, normals.at(i, 0), normals.at(i, 1),
                                                        normals.at(i, 2)));
            }
            if (hasTexCoords) {
                // glTF's v = 0 is the image's top row; the records store v growing upwards.
                mesh_.texCoords.push_back(TexCoord{static_cast<float>(texCoords.at(i, 0)),
                                                   static_cast<float>(1.0 - texCoords.at(i, 1))});
            }
        }
        const int32_t firstNormal = hasNormals ? static_cast<int32_t>(mesh_.normals.size() - positions.count()) : -1;
        const int32_t firstTexCoord = hasTexCoords ? static_cast<int32_t>(mesh_.texCoords.size() - positions.count()) : -1;
        // The corner sequence: the indices, or the positions in order.
        std::vector<uint32_t> sequence;
        if (primitive.indices >= 0) {
            AccessorView indices;
            if (!indices.open(model_, primitive.indices, TINYGLTF_TYPE_SCALAR, why)) {
                return fail(why);
            }
            if (indices.count() > 3 * maxModelTriangles) {
                error_ = {ModelFileProblem::tooManyTriangles, std::to_string(indices.count() / 3)};
                return false;
            }
            sequence.resize(indices.count());
            for (size_t i = 0; i < indices.count(); ++i) {
                if (!indices.index(i, sequence[i])) {
                    return fail("indices that are not unsigned integers");
                }
                if (sequence[i] >= positions.count()) {
                    error_ = {ModelFileProblem::indexOutOfRange, "index " + std::to_string(i)};
                    return false;
                }
            }
        } else {
            sequence.resize(positions.count());
            for (size_t i = 0; i < sequence.size(); ++i) {
                sequence[i] = static_cast<uint32_t>(i);
            }
        }
        const int32_t material =
            primitive.material >= 0 && static_cast<size_t>(primitive.material) < model_.materials.size() ? primitive.material : -1;
        auto corner = [&](uint32_t i) {
            ModelFileCorner c;
            c.position = first + i;
            c.normal = hasNormals ? firstNormal + static_cast<int32_t>(i) : -1;
            c.texCoord = hasTexCoords ? firstTexCoord + static_cast<int32_t>(i) : -1;
            return c;
        };
        auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
            if (mesh_.triangles.size() >= maxModelTriangles) {
                error_ = {ModelFileProblem::tooManyTriangles, "more than " + std::to_string(maxModelTriangles)};
                return false;
            }
            // A mirroring transform turns the winding; running the corners back restores it.
            if (det < 0) {
                std::swap(b, c);
            }
            mesh_.triangles.push_back({corner(a), corner(b), corner(c)});
            mesh_.triangleMaterials.push_back(material);
            return true;
        };
        const size_t n = sequence.size();
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            for (size_t i = 0; i + 2 < n; i += 3) {
                if (!add(sequence[i], sequence[i + 1], sequence[i + 2])) {
                    return false;
                }
            }
        } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
            for (size_t i = 0; i + 2 < n; ++i) {
                const bool even = i % 2 == 0;
                if (!add(sequence[i], sequence[even ? i + 1 : i + 2], sequence[even ? i + 2 : i + 1])) {
                    return false;
                }
            }
        } else {
            for (size_t i = 1; i + 1 < n; ++i) {
                if (!add(sequence[0], sequence[i], sequence[i + 1])) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    bool fail(const std::string& why)
    {
        error_ = {ModelFileProblem::damaged, why};
        return false;
    }

    const tinygltf::Model& model_;
    ModelFileMesh& mesh_;
    ModelFileError& error_;
};

void readMaterials(const tinygltf::Model& model, const std::string& folder, ModelFileMesh& mesh)
{
    for (size_t m = 0; m < model.materials.size(); ++m) {
        const tinygltf::Material& source = model.materials[m];
        ModelFileMaterial material;
        material.name = source.name.empty() ? "material" + std::to_string(m) : source.name;
        const std::vector<double>& factor = source.pbrMetallicRoughness.baseColorFactor;
        for (size_t c = 0; c < 3 && c < factor.size(); ++c) {
            material.colour[c] = static_cast<float>(std::clamp(factor[c], 0.0, 1.0));
        }
        const int texture = source.pbrMetallicRoughness.baseColorTexture.index;
        if (texture >= 0 && static_cast<size_t>(texture) < model.textures.size()) {
            const int image = model.textures[static_cast<size_t>(texture)].source;
            if (image >= 0 && static_cast<size_t>(image) < model.images.size()) {
                const tinygltf::Image& picture = model.images[static_cast<size_t>(image)];
                if (!picture.image.empty()) {
                    material.texture = "#image" + std::to_string(image);
                    material.embeddedImage = static_cast<int32_t>(image);
                } else if (!picture.uri.empty()) {
                    material.texture = folder + percentDecoded(picture.uri);
                }
            }
        }
        mesh.materials.push_back(std::move(material));
    }
    for (const tinygltf::Image& image : model.images) {
        mesh.embeddedImages.push_back(image.image);
    }
}

}  // namespace

bool readGltfBytes(const std::vector<unsigned char>& bytes, const std::string& folder, ModelFileMesh& mesh,
                   ModelFileError& error)
{
    mesh = ModelFileMesh{};
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
        error = {ModelFileProblem::cannotOpen, {}};
        return false;
    }
    tinygltf::TinyGLTF loader;
    ReadState state;
    tinygltf::Model model;
    state.model = &model;
    loader.SetFsCallbacks(tinygltf::FsCallbacks{&fileExists, &keepPath, &readWhole, &writeNothing, &state});
    loader.SetImageLoader(&keepImage, &state);
    std::string errors;
    std::string warnings;
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    const std::string baseDir = folder.empty() ? std::string(".") : folder.substr(0, folder.size() - 1);
    bool read = false;
    {
        // The library parses the whole JSON text and decodes its data URIs in one call that hears
        // no signal: a signal during it ends the process at once.
        const kx::EndingAtOnce ending("gltf parse");
        if (binary) {
            read = loader.LoadBinaryFromMemory(&model, &errors, &warnings, bytes.data(),
                                               static_cast<unsigned int>(bytes.size()), baseDir);
        } else {
            read = loader.LoadASCIIFromString(&model, &errors, &warnings, reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<unsigned int>(bytes.size()), baseDir);
        }
    }
    if (!libraryReadSucceeded(read, std::move(errors), "not a glTF file", error)) {
        return false;
    }
    readMaterials(model, folder, mesh);
    // The nodes of the default scene (or of the first, or every node when there is no scene),
    // each visited once: a node listed twice or a cycle of children adds nothing more.
    std::vector<int> roots;
    const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (static_cast<size_t>(sceneIndex) < model.scenes.size()) {
        roots = model.scenes[static_cast<size_t>(sceneIndex)].nodes;
    } else {
        for (size_t n = 0; n < model.nodes.size(); ++n) {
            roots.push_back(static_cast<int>(n));
        }
    }
    std::vector<char> visited(model.nodes.size(), 0);
    std::vector<std::pair<int, Matrix>> pending;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        pending.emplace_back(*it, identity());
    }
    MeshBuilder builder(model, mesh, error);
    while (!pending.empty()) {
        if (kx::terminationRequestedIn("gltf")) {
            error = {ModelFileProblem::ending, {}};
            return false;
        }
        const auto [index, parent] = pending.back();
        pending.pop_back();
        if (index < 0 || static_cast<size_t>(index) >= model.nodes.size() || visited[static_cast<size_t>(index)]) {
            continue;
        }
        visited[static_cast<size_t>(index)] = 1;
        const tinygltf::Node& node = model.nodes[static_cast<size_t>(index)];
        const Matrix world = multiply(parent, localMatrix(node));
        if (node.mesh >= 0 && static_cast<size_t>(node.mesh) < model.meshes.size()) {
            for (const tinygltf::Primitive& primitive : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
                if (!builder.addPrimitive(primitive, world)) {
                    return false;
                }
            }
        }
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            pending.emplace_back(*child, world);
        }
    }
    return checkModelMesh(mesh, error);
}
