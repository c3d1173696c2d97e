// The GLSL interface shared by the device's generated fixed-function programs and the translated
// vs.1.x / ps.1.x programs, so that any vertex stage links with any pixel stage.
//
// Vertex stage (#version 330 core):
//   inputs     layout(location = N) in vec4 kxInputN;      N = vertex register (v0..v15); fixed-function
//                                                         formats use the same locations (see below)
//   constants  uniform vec4 kxVertexConstants[96];       c0..c95, Direct3D's register order
//   outputs    out vec4 kxColor0, kxColor1;              oD0, oD1 (already saturated to 0..1)
//              flat out vec4 kxFlatColor0, kxFlatColor1; the same, for flat shading
//              out vec4 kxTex0 .. kxTex7;                oT0..oT7
//              gl_Position                               in OpenGL clip space: the stage converts
//                                                         Direct3D's depth (0..w) with z' = 2z - w
// Pixel stage:
//   inputs     in vec4 kxColor0, kxColor1, kxTex0 .. kxTex7; with flat shading the colours are
//              the flat ones, under the same names
//   constants  uniform vec4 kxPixelConstants[8];         c0..c7
//   samplers   uniform sampler2D kxSamplerN, or samplerCube kxSamplerN when bit N of the cube mask
//              given to the translator is set (N = texture stage 0..7; texture unit N)
//   alpha test uniform float kxAlphaReference;             D3DRS_ALPHAREF (0..255), declared by stages
//                                                         that test alpha (look it up by name)
//   output     layout(location = 0) out vec4 kxFragColor;
//              gl_FragDepth, written only by programs with texm3x2depth: Direct3D's depth 0..1
//              as it stands (window depth; the device keeps OpenGL's depth range 0..1)
//   bump env   uniform vec4 kxBumpEnvMatrix[8];        stage N: (D3DTSS_BUMPENVMAT00, 01, 10, 11)
//              uniform vec2 kxBumpEnvLuminance[8];     stage N: (D3DTSS_BUMPENVLSCALE, LOFFSET)
//              declared only by programs that use texbem / texbeml (look them up by name)
//
// Fixed-function vertex formats feed the same attribute locations: position 0, normal 1,
// diffuse 2, specular 3, texture-coordinate set k at 4 + k.
#pragma once

namespace kx {

constexpr int kVertexConstantCount = 96;
constexpr int kPixelConstantCount = 8;
constexpr int kMaxTextureStages = 8;

// The uniforms' names: the programs declare them by these, and the device looks them up by them.
namespace uniform {
// Generated fixed-function vertex stage.
inline constexpr const char* kWorldViewProjection = "kxWorldViewProjection";
inline constexpr const char* kWorldView = "kxWorldView";
inline constexpr const char* kNormalMatrix = "kxNormalMatrix";
inline constexpr const char* kLighting = "kxLighting";
inline constexpr const char* kViewport = "kxViewport";
inline constexpr const char* kTextureMatrices = "kxTextureMatrix";  // mat4 [8], declared when used
// Generated fixed-function pixel stage.
inline constexpr const char* kTextureFactor = "kxTextureFactor";
inline constexpr const char* kAlphaReference = "kxAlphaReference";
// Translated programs.
inline constexpr const char* kVertexConstants = "kxVertexConstants";
inline constexpr const char* kPixelConstants = "kxPixelConstants";
inline constexpr const char* kBumpEnvMatrix = "kxBumpEnvMatrix";
inline constexpr const char* kBumpEnvLuminance = "kxBumpEnvLuminance";
// Either pixel stage: the sampler of stage N is this followed by N.
inline constexpr const char* kSamplerPrefix = "kxSampler";
}  // namespace uniform

}  // namespace kx
