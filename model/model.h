// A Model is one ASE scene turned into drawable geometry: colour textures and normal maps of its
// materials, positions in the demonstration's axes and scale, face and smooth vertex normals, a
// tangent frame per position, one vertex buffer of unindexed triangles per geometry object and,
// for a shadow caster, the shadow volumes. Derived data lives in the file's own position-index
// space; texture coordinates are chosen per face corner only when a buffer is written.
#pragma once

#include "image/texture_holder.h"
#include "model/model_file.h"
#include "model/shadow_caster.h"
#include "platform/d3d8.h"
#include "shader/programs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Fixed-function modes of Model::drawFixed.
enum { Dot3Mode = 3, TextureMode = 4 };

// The vertex of every object buffer: 56 bytes, no padding.
struct ModelVertex {
    float position[3];
    float normal[3];
    float u, v;
    float tangent[3];
    float binormal[3];
};
static_assert(sizeof(ModelVertex) == 56, "the vertex layout is fixed");

// D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3, set 0 of two floats, sets 1 and 2 of three.
constexpr DWORD modelVertexFormat = 0x140312;

// One per geometry object, in the order of `objects`.
struct ObjectBuffer {
    IDirect3DVertexBuffer8* vertexBuffer = nullptr;  // none for an object without faces
    uint32_t textured = 0;                           // the object has texture coordinates and faces
    int32_t triangleCount = 0;
    int32_t materialIndex = 0;
};

// Objects without texture coordinates keep their buffer and their shadow volume but are not
// drawn, the demo's own way; when this is set (--draw-untextured) they are drawn in plain white
// with a flat normal map. Read when a model loads.
extern bool drawUntexturedObjects;

class Model : public ShadowCaster {
public:
    Model() = default;
    // Releases the object buffers; the programs, volumes and textures release themselves.
    ~Model() override;

    // Loads the scene file at `path` and builds everything drawable from it; false (with the
    // failing step's message where it shows one) when any step fails.
    bool load(const char* path, int mipLevels, bool swapAxes, float scale, bool heightMaps, bool castsShadow);

    // Loads a model from another tool's file (OBJ with MTL, glTF, GLB) as a shadow caster, placed
    // inside `placement`; false, with a message naming the file and the fault, when it cannot be
    // used. Textures that are missing or not pictures leave their surfaces in the material's
    // colour, with one message for all of them.
    bool loadModelFile(const char* path, const ModelPlacement& placement);

    // The steps of a load, in the order load runs them.
    bool loadScene(const char* path, int mipLevels, bool swapAxes, float scale, bool normalMaps, bool heightMaps,
                   bool castsShadow);
    bool createMaterialTextures(int mipLevels);
    void swapAxes();
    void applyScale(float scale);
    void computeBounds();
    void computeNormals(AseGeomObject& object);
    void computeTangentSpace();
    bool buildObjectBuffers();
    void releaseObjectBuffers();
    void clearScene();

    // Decides from the boxes whether the model, and then each of its objects, is in view.
    void updateVisibility(const D3DMATRIX& modelToClip);
    // Draws the selected objects with fixed-function texture stages (TextureMode or Dot3Mode).
    void drawFixed(int mode, DWORD vertexShader);
    // Binds colour texture and normal map (and height texture) per selected object and draws it;
    // programs, constants and the cube map come from the caller.
    void drawPerPixel(bool heightTextures);
    // Draws every shadow volume that has triangles and a buffer.
    void drawShadowVolumes();
    // The same with a choice of parts and of the extrusion: without caps only the sides are drawn;
    // with a program handle the load-time geometry goes through that program (its constants come
    // from the caller), and with the light it extrudes from (model coordinates) the sides known
    // to collapse for that light are left out; with the eye as well (eyeOf the program's matrix)
    // a pass that culls one winding (`cull`, as D3DRS_CULLMODE is set for it) leaves out the caps
    // it culls; uncounted draws leave the frame statistics alone.
    struct VolumeDraw {
        bool caps = true;
        DWORD extrusionProgram = 0;
        std::optional<Vec3> light;
        std::optional<std::array<double, 4>> eye;
        DWORD cull = D3DCULL_NONE;
        bool counted = true;
    };
    void drawShadowVolumes(const VolumeDraw& how);

    VertexProgram diffuseProgram;
    VertexProgram halfVectorProgram;
    std::vector<ObjectBuffer> objectBuffers;
    // One per texture file of the scene, or none: colour textures, normal maps, height textures.
    std::vector<TextureHolder> diffuseTextures;
    std::vector<TextureHolder> normalMaps;
    std::vector<TextureHolder> heightTextures;
    // What an object without texture coordinates is drawn with: a white colour texture and a flat
    // normal map, made at load only when the model has such an object.
    TextureHolder plainColour;
    TextureHolder plainNormalMap;

private:
    // The read, the textures and the records of a model file, in loadScene's stead of the scene
    // file, the textures and the normal maps; then the tangent frames of its plain-colour objects.
    bool readModelFileRecords(const char* path, int mipLevels);
    // Opens and reads the ASE scene file into the records.
    bool readSceneFile(const char* path);
    void plainObjectFrames();
    // Set only while loadModelFile runs.
    const ModelPlacement* modelFilePlacement = nullptr;

    // The texture index an object is drawn with, plainObject for one drawn untextured, or -1
    // when it is not drawn.
    static constexpr int plainObject = -2;
    int selectedTexture(size_t object) const;
    // The textures a drawn object's surface is drawn with: its material's colour texture, normal
    // map and height texture (none), or the plain ones for an untextured object.
    struct SurfaceTextures {
        IDirect3DBaseTexture8* colour = nullptr;
        IDirect3DBaseTexture8* normalMap = nullptr;
        IDirect3DBaseTexture8* height = nullptr;
    };
    // False (textures left alone) when the object is not drawn.
    bool surfaceTextures(size_t object, SurfaceTextures& textures) const;
    bool createPlainTextures();
    // The steps of load, which refuses the file when they fail or memory runs out.
    bool loadSteps(const char* path, int mipLevels, bool swapAxes, float scale, bool heightMaps, bool castsShadow);
    // Charges what the model will derive from the objects' counts; false once over the budget.
    bool chargeDerivedGeometry();
    // False, with a line on standard error that names the scene when its budget is spent.
    bool refusedWhenOverBudget(const char* path);
};
