// The Direct3D 8 device on OpenGL 3.3 core: private to the platform's graphics files.
//
// Order of a draw: the fixed-function or program stages are picked by key (generated or
// translated once, linked once per pair), uniforms go up when their version moved, the render
// states become GL state groups through the cache, the textures and samplers of the units the
// program samples are brought in step, the vertex array of the streams' buffers and the vertex
// format or declaration is bound (made and specified the first time the pair is drawn), then one
// glDrawArrays. Every bind goes through the state cache, resources' uploads included.
#pragma once

#include "platform/d3d8.h"
#include "platform/d3d8/batch.h"
#include "platform/d3d8/fixed_function.h"
#include "platform/d3d8/objects.h"
#include "platform/gl/program_interface.h"
#include "platform/gl/state_cache.h"
#include "platform/shader/translate.h"

#include <SDL.h>

#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kx::d3d {

// Texture stage N samples on the state cache's unit N.
static_assert(kStages == gl::kSamplerUnits);

constexpr int kRenderStateCount = 256;
constexpr int kStageStateCount = 32;
constexpr int kStreams = 4;
constexpr DWORD kMaxLightIndex = 1024;
// The most primitives one draw takes, and the largest vertex an index (plus its base) addresses.
constexpr UINT kMaxPrimitiveCount = 1u << 24;
constexpr UINT kMaxVertexIndex = (1u << 24) - 1;

// D3DRS_BLENDOP's values; the program leaves the operation at its default, so only the device
// names them.
enum D3DBLENDOP : DWORD {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};

// A D3DCOLOR (bytes A, R, G, B from the top) as red, green, blue, alpha from 0 to 1.
constexpr void colorToFloats(D3DCOLOR color, float rgba[4])
{
    rgba[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(color & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(color >> 24) / 255.0f;
}

// Vertices a draw of `primitives` primitives of `type` reads, and its GL mode in `mode`; -1 for
// a type the device cannot draw.
int primitiveVertices(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode);

// Vertex formats never set bit 0; program handles always do.
constexpr bool isVertexFormat(DWORD handle) { return (handle & 1) == 0; }

// One attribute of a vertex-shader declaration: register, stream, offset in bytes, D3DVSDT type.
struct DeclaredAttribute {
    int reg, stream, offset;
    DWORD type;
};

struct VertexProgramRecord {
    std::vector<DWORD> declaration;
    std::vector<DeclaredAttribute> attributes;
    GLuint shader = 0;
};

struct PixelProgramRecord {
    std::vector<DWORD> code;
    unsigned stagesSampled = 0;
    std::map<std::pair<unsigned, kx::PixelStageOptions>, GLuint> shadersByVariant;  // by cube mask and options
};

// The groups of uniforms a draw sends together. The device counts a version per group, raised
// by the setters that change it; a program remembers the version of each group it last received.
enum UniformGroup {
    kTransformUniforms,       // kxWorldViewProjection, kxWorldView, kxNormalMatrix
    kLightingUniforms,        // kxLighting
    kViewportUniforms,        // kxViewport
    kFactorUniforms,          // kxTextureFactor, kxAlphaReference
    kVertexConstantUniforms,  // kxVertexConstants
    kPixelConstantUniforms,   // kxPixelConstants
    kBumpUniforms,            // kxBumpEnvMatrix, kxBumpEnvLuminance
    kUniformGroups
};
using UniformVersions = std::array<unsigned, kUniformGroups>;

// What a state change makes stale before the next draw: GL's state groups, the text of the
// generated vertex or pixel stage, the samplers, and at most one uniform group (kUniformGroups
// for none).
struct Staleness {
    bool renderStates = false;
    bool vertexStage = false;
    bool pixelStage = false;
    bool samplers = false;
    UniformGroup uniforms = kUniformGroups;
};

// The location of every uniform either stage may declare (-1: not declared).
struct UniformLocations {
    GLint worldViewProjection = -1, worldView = -1, normalMatrix = -1, lighting = -1, viewport = -1;
    GLint textureFactor = -1, alphaReference = -1, vertexConstants = -1, pixelConstants = -1;
    GLint bumpEnvMatrix = -1, bumpEnvLuminance = -1, textureMatrices = -1;
};

// Each location with the name it is looked up by, once the stages are linked.
struct UniformField {
    const char* name;
    GLint UniformLocations::*location;
};
inline constexpr UniformField kUniformFields[] = {
    {uniform::kWorldViewProjection, &UniformLocations::worldViewProjection},
    {uniform::kWorldView, &UniformLocations::worldView},
    {uniform::kNormalMatrix, &UniformLocations::normalMatrix},
    {uniform::kLighting, &UniformLocations::lighting},
    {uniform::kViewport, &UniformLocations::viewport},
    {uniform::kTextureFactor, &UniformLocations::textureFactor},
    {uniform::kAlphaReference, &UniformLocations::alphaReference},
    {uniform::kVertexConstants, &UniformLocations::vertexConstants},
    {uniform::kPixelConstants, &UniformLocations::pixelConstants},
    {uniform::kBumpEnvMatrix, &UniformLocations::bumpEnvMatrix},
    {uniform::kBumpEnvLuminance, &UniformLocations::bumpEnvLuminance},
    {uniform::kTextureMatrices, &UniformLocations::textureMatrices},
};
// A row for every field, none twice: a location added without its name fails here.
static_assert(std::size(kUniformFields) * sizeof(GLint) == sizeof(UniformLocations));
static_assert([] {
    for (std::size_t i = 0; i < std::size(kUniformFields); ++i) {
        for (std::size_t j = i + 1; j < std::size(kUniformFields); ++j) {
            if (kUniformFields[i].location == kUniformFields[j].location) {
                return false;
            }
        }
    }
    return true;
}());

// A linked pair of stages with the locations of its uniforms and the version of each uniform
// group it last received (none yet: ~0).
struct LinkedProgram : UniformLocations {
    GLuint program = 0;
    UniformVersions versions = [] {
        UniformVersions none;
        none.fill(~0u);
        return none;
    }();
    unsigned samplersUsed = 0;  // bit N: the program declares kxSamplerN
};

struct LightRecord {
    D3DLIGHT8 light{};
    bool set = false;
    bool enabled = false;
};

struct DeviceSettings {
    HWND handle = nullptr;
    SDL_Window* window = nullptr;
    D3DPRESENT_PARAMETERS parameters{};
};

class Device final : public RefCounted<IDirect3DDevice8> {
public:
    // Makes the GL context in the window and the frame buffers; false (with a line on stderr)
    // when any of it fails. The device is then released by the caller.
    bool create(const DeviceSettings& settings);

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** texture) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** buffer, UINT* baseVertexIndex) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT primitiveCount) override;

    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
    HRESULT DeleteVertexShader(DWORD handle) override;
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // The occlusion query counting now, or null: GL counts one at a time.
    OcclusionQuery* countingQuery() const { return countingQuery_; }
    void setCountingQuery(OcclusionQuery* query) { countingQuery_ = query; }

    // Test read-back of the back buffer, rows top first (see d3d8_testing.h).
    bool readBack(std::vector<DWORD>* argb, std::vector<float>* depth, std::vector<BYTE>* stencil);
    // GL draw calls made since creation (see d3d8_testing.h).
    unsigned long glDraws() const { return glDraws_; }
    // Turns on GL's restart at the largest index of each index type, as WebGL2 has it always, for
    // the index buffers created after; false where GL has no such restart.
    bool restartAtLargestIndex();
    int width() const { return width_; }
    int height() const { return height_; }
    // Told by the window system that `window` is being destroyed; the device is lost when it is its own.
    void windowDestroyed(HWND window);
    // Sends the batch of draws collected so far (see batch.h); every change of the state it was
    // collected under, and anything that reads or shows the picture, calls this first.
    void flushBatch();

private:
    ~Device() override;

    // Frame buffers and context.
    HWND handle_ = nullptr;
    SDL_Window* window_ = nullptr;
    // Set by the window system's callback when DestroyWindow takes the device's window.
    bool windowDestroyed_ = false;
    SDL_GLContext context_ = nullptr;
    D3DPRESENT_PARAMETERS parameters_{};
    D3DCAPS8 caps_{};
    int width_ = 0, height_ = 0, samples_ = 0;
    bool hasDepthStencil_ = true;
    bool inScene_ = false;
    // Two frame buffers take turns: one is drawn into while the other holds the picture last
    // presented, so a present is one copy to the window. They share the depth-stencil buffer.
    // While the device draws into the window (direct_) there are none: all names are 0.
    GLuint frames_[2] = {}, frameColors_[2] = {}, depthStencil_ = 0;
    int drawn_ = 0;  // the frame drawn into; the other one was presented last
    // With multisampling, the single-sampled buffer that pictures are resolved into when they
    // are read or scaled.
    GLuint resolved_ = 0, resolvedColor_ = 0;
    bool presentedOnce_ = false;
    // Drawing straight into the window's frame buffer (gl::drawsIntoWindow): a DISCARD swap
    // without multisampling, the window's drawable as large as the back buffer (looked at after
    // every present: the page's canvas can change size under a device). The presented picture is
    // then readable until the next clear or draw (GL draws counted at the present).
    bool direct_ = false;
    bool windowBuffersFit_ = false;  // the swap effect, samples and window's buffers allow it
    bool clearedSincePresent_ = false;
    unsigned long drawsAtPresent_ = 0;
    GLint maxTextureSize_ = 0, maxCubeSize_ = 0;
    // GL restarts primitives at 16-bit index 0xFFFF (gl::restartsAtLargestIndex, or a test that
    // asked for it): index buffers made from then on keep such indices in 32 bits for GL.
    bool restartsAtLargestIndex_ = false;
    // Shared with the resources the device creates: they bind through it, and tell it what they
    // delete.
    std::shared_ptr<gl::GlStateCache> sharedGl_ = std::make_shared<gl::GlStateCache>();
    gl::GlStateCache& gl_ = *sharedGl_;

    // Direct3D state as set.
    DWORD renderStates_[kRenderStateCount] = {};
    DWORD stageStates_[kStages][kStageStateCount] = {};
    D3DMATRIX world_{}, view_{}, projection_{}, textureTransforms_[kStages]{};
    D3DMATERIAL8 material_{};
    std::vector<LightRecord> lights_;
    IDirect3DBaseTexture8* textures_[kStages] = {};
    TextureBinding bindings_[kStages];
    VertexBuffer* streams_[kStreams] = {};
    UINT strides_[kStreams] = {};
    IndexBuffer* indices_ = nullptr;
    UINT baseVertexIndex_ = 0;
    DWORD vertexShader_ = 0;
    DWORD pixelShader_ = 0;
    float vertexConstants_[kVertexConstantCount * 4] = {};
    float pixelConstants_[kPixelConstantCount * 4] = {};

    // Versions and dirty flags: state setters only record; draws compare.
    UniformVersions uniformVersions_{};
    unsigned packedTransformVersion_ = ~0u, packedLightingVersion_ = ~0u;
    bool renderStateDirty_ = true, samplersDirty_ = true, texturesDirty_ = true;
    // The programs' sampled units the textures and filters were last brought in step for.
    unsigned texturesAppliedFor_ = 0, samplersAppliedFor_ = 0;
    bool vertexStageDirty_ = true, pixelStageDirty_ = true, attributesDirty_ = true;
    // The element buffer and base vertex the bound vertex array was picked for (0, 0: unindexed).
    GLuint attributesElements_ = 0;
    UINT attributesBase_ = 0;
    float worldViewProjection_[16] = {};  // columns, as a program's c0..c3 hold them
    float worldView_[16] = {}, normalMatrix_[9] = {};
    float lighting_[kLightingSlots * 4] = {};

    // Generated and translated stages, linked pairs.
    std::vector<std::pair<VertexStageKey, GLuint>> vertexStages_;
    std::vector<std::pair<PixelStageKey, GLuint>> pixelStages_;
    std::map<std::pair<GLuint, GLuint>, LinkedProgram> linked_;
    std::map<DWORD, VertexProgramRecord> vertexPrograms_;
    std::map<DWORD, PixelProgramRecord> pixelPrograms_;
    DWORD nextVertexHandle_ = 0x10001, nextPixelHandle_ = 1;
    GLuint currentVertexStage_ = 0, currentPixelStage_ = 0;
    LinkedProgram* currentProgram_ = nullptr;
    std::pair<GLuint, GLuint> currentProgramPair_{0, 0};
    VertexLayout layout_;
    OcclusionQuery* countingQuery_ = nullptr;
    DrawBatch batch_;
    GLuint batchBuffer_ = 0;  // the stream the batches are drawn from
    bool flushingBatch_ = false;
    bool batching_ = true;  // KALVEX_NO_BATCHING=1 sends every draw as it comes
    unsigned long glDraws_ = 0;

    // True while the device's window still exists; a destroyed window loses the device.
    bool windowAlive() const;
    GLuint backFramebuffer() const { return direct_ ? 0 : frames_[drawn_]; }
    // The single-sampled frame buffer holding a frame's picture: the frame itself, or with
    // multisampling its resolve.
    GLuint pictureOf(int frame);
    void setDefaultStates();
    // True when the window's own frame buffer has what the back buffer needs: D24S8, one sample
    // (asked once, at creation: the window keeps its buffers' formats).
    bool windowBuffersFit();
    // True when the window's drawable is as large as the back buffer.
    bool windowSizeFits() const;
    // Makes the frames (and resolve target) of the copying present; false, with a message, when
    // GL cannot complete them. freeFrames deletes them (none made: nothing to do).
    bool makeFrames();
    void freeFrames();
    // After a present: a device whose window's buffers fit draws into the window while the window
    // is as large as the back buffer, and into frames of its own (made then) while it is not.
    void followWindowSize();
    // Marks what a state change made stale (states.cpp's tables say what each state does).
    void markStale(const Staleness& stale);
    // Stores a render or stage state's new value: unchanged, nothing happens; changed, the draws
    // held back go out under the old value first and what the state shapes goes stale.
    template <class StateType>
    HRESULT changeState(DWORD& stored, DWORD value, StateType type);
    void releaseGl();
    // Draw-time steps, in order.
    bool prepareVertexStage();
    bool preparePixelStage();
    bool prepareProgram();
    void uploadUniforms();
    // Sends one group of uniforms to the current program.
    void sendUniforms(LinkedProgram& p, UniformGroup group);
    HRESULT setConstants(float* store, DWORD capacity, UniformGroup group, DWORD reg, const void* data, DWORD count);
    void applyRenderStates();
    void applyTextures();
    // Binds the vertex array of the streams and layout; for indexed draws with `elements`, whose
    // attributes start at `baseVertex` where GL cannot add it to the indices.
    // `stream0`, when given, stands for stream 0's buffer (a batch's vertices).
    bool applyAttributes(GLuint elements = 0, UINT baseVertex = 0, GLuint stream0 = 0);
    // True when every stream the layout reads holds `vertices` vertices.
    bool streamsHold(unsigned long long vertices) const;
    // The steps every draw takes before its GL call; false when the draw cannot be made.
    bool prepareDraw(GLuint elements, UINT baseVertex, GLuint stream0 = 0);
    // Takes a draw into the batch, sending the pending one first when it cannot join; false when
    // the draw cannot be batched at all (the caller sends the batch and draws it at once).
    bool joinBatch(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount, UINT vertices);
    void packTransforms();
    void packLighting();
    GLuint fixedVertexStage();
    GLuint fixedPixelStage();
    void forgetStage(GLuint shader);
};

// The largest texture edge the device reports and creates, whatever GL allows beyond it: the
// hardware of the program's time stopped here, and it bounds what one texture can cost (64 MB of
// A8R8G8B8 texels at the top level).
constexpr UINT kMaxTextureEdge = 4096;

// Capabilities of the context current now, lowered by the KALVEX_* variables; `anisotropy`
// says whether GL can filter anisotropically at all.
void fillDeviceCaps(D3DCAPS8* caps, bool* anisotropy);

// Compiles one GLSL stage; 0 with the source (numbered) and the driver's log on stderr.
GLuint compileStage(GLenum kind, const std::string& source);
// Links two stages; 0 with the log on stderr.
GLuint linkStages(GLuint vertexStage, GLuint pixelStage);

}  // namespace kx::d3d
