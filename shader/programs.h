// The holders of one vertex or pixel program each, the vertex declaration every vertex program
// is created with, and the two vertex programs whose text the program carries.
#pragma once

#include "platform/d3d8.h"

// Owns one vertex shader handle of the process-wide device (0 = none).
class VertexProgram {
public:
    DWORD handle = 0;
    // Deletes the shader; must run while the device exists.
    virtual ~VertexProgram();
    // Deletes any shader held, assembles the file (or, with a null file name, the text) and creates
    // the shader with the declaration; one message box and false on any failure.
    bool create(const char* fileName, const DWORD* declaration, const char* text);
};

// Owns one pixel shader handle of the process-wide device (0 = none).
class PixelProgram {
public:
    DWORD handle = 0;
    virtual ~PixelProgram();
    // As VertexProgram::create, without declaration or usage.
    bool create(const char* fileName, const char* text);
};

// Stream 0: v0 position, v1 normal, v2 texture coordinates, v3 tangent, v4 binormal (56 bytes).
extern const DWORD modelVertexDeclaration[7];
// Stream 0: v0 position, v1 face plane (28 bytes): the shadow volumes extruded by a program.
extern const DWORD volumeVertexDeclaration[4];
// Writes the tangent-space light vector, scaled and biased into 0..1, to the diffuse colour.
extern const char lightVectorProgramText[];
// The same with the half vector of the light and eye directions.
extern const char halfVectorProgramText[];
