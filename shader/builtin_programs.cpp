// The vertex declaration of the model vertex and the two vertex programs stored in the program.
#include "shader/programs.h"

const DWORD modelVertexDeclaration[7] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),  // position
    D3DVSD_REG(1, D3DVSDT_FLOAT3),  // normal
    D3DVSD_REG(2, D3DVSDT_FLOAT2),  // u, v
    D3DVSD_REG(3, D3DVSDT_FLOAT3),  // tangent
    D3DVSD_REG(4, D3DVSDT_FLOAT3),  // binormal
    D3DVSD_END(),
};

const DWORD volumeVertexDeclaration[4] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),  // position
    D3DVSD_REG(1, D3DVSDT_FLOAT4),  // plane of the face the vertex belongs to
    D3DVSD_END(),
};

// Constants: c0..c3 model to clip (columns), c4 light position, c5 (0.5, 0.5, 0.5, 0), c6 eye position.
const char lightVectorProgramText[] =
    "vs.1.0\r\n"
    "m4x4 oPos, v0, c0        // clip-space position\r\n"
    "mov  oT0.xy, v2          // texture coordinates for stages 0 and 1\r\n"
    "mov  oT1.xy, v2\r\n"
    "add  r0, c4, -v0         // L = light - vertex\r\n"
    "dp3  r1.x, v3, r0        // L along tangent, binormal and normal\r\n"
    "dp3  r1.y, v4, r0\r\n"
    "dp3  r1.z, v1, r0\r\n"
    "dp3  r1.w, r1, r1        // normalise; r1.w keeps the reciprocal length\r\n"
    "rsq  r1.w, r1.w\r\n"
    "mul  r1.xyz, r1, r1.w\r\n"
    "mad  oD0, r1, c5, c5     // -1..1 into 0..1\r\n";

const char halfVectorProgramText[] =
    "vs.1.0\r\n"
    "m4x4 oPos, v0, c0        // clip-space position\r\n"
    "mov  oT0.xy, v2          // texture coordinates for stages 0 and 1\r\n"
    "mov  oT1.xy, v2\r\n"
    "add  r0, c4, -v0         // L = light - vertex\r\n"
    "add  r1, c6, -v0         // E = eye - vertex\r\n"
    "add  r0, r0, r1          // H = L + E, normalised after the change of basis\r\n"
    "dp3  r1.x, v3, r0        // H along tangent, binormal and normal\r\n"
    "dp3  r1.y, v4, r0\r\n"
    "dp3  r1.z, v1, r0\r\n"
    "dp3  r1.w, r1, r1        // normalise; r1.w keeps the reciprocal length\r\n"
    "rsq  r1.w, r1.w\r\n"
    "mul  r1.xyz, r1, r1.w\r\n"
    "mad  oD0, r1, c5, c5     // -1..1 into 0..1\r\n";
