// The per-object computations of model building on plain arrays, each linear in faces. Their
// results are those of the direct pairwise and per-position scans, bit for bit: sums are formed
// per position in face order, and the neighbour links reproduce the order of the pairwise search.
#pragma once

#include "ase/ase_scene.h"

// True when every array of the object agrees with its count and every face and texture face index
// names an existing entry, so that model building reads nothing outside an array.
bool objectArraysConsistent(const AseGeomObject& object);
// True when the object has no texture faces, or when they agree with the face count and name only
// texture coordinates the object holds.
bool textureMappingConsistent(const AseGeomObject& object);

// A tangent frame for a surface without texture coordinates: any two unit directions that make
// an orthonormal frame with the unit normal n (for a zero normal, (1, 0, 0) and (0, 0, 0)).
void plainTangentFrame(Vec3 n, Vec3* tangent, Vec3* binormal);

// Neighbours of every face as the pairwise search finds them: for each face f and edge j (corner
// j to corner (j + 1) mod 3), the face across that edge by position index, -1 for none. An edge
// shared by several faces links the first such face to the last one and every later one back to
// the first; opposite windings link as well. Plane offsets are left as they are. Linear in the
// faces for any indices (a sort, not a hash); false, with every link -1, when the process is
// asked to end meanwhile.
bool linkFaceNeighbours(const FaceIndices* faces, int faceCount, FaceLink* links);

// faceNormals[f] = normalize((Pb - Pa) x (Pc - Pa)); with links, also each plane offset
// -(normal . Pa).
void computeFaceNormals(const FaceIndices* faces, int faceCount, const Vec3* positions, Vec3* faceNormals,
                        FaceLink* links);

// normals[p] = normalize(the mean of the face normals of the faces that use p as a corner), zero
// for a position no face uses. `scratch` holds vertexCount counters.
void gatherVertexNormals(const FaceIndices* faces, int faceCount, const Vec3* faceNormals, int vertexCount,
                         Vec3* normals, std::vector<int>& scratch);

// Per-face tangents (the direction in which u grows; zero, and left out of the sums, for a face
// whose texture coordinates have a zero determinant), then per position the normalised sum of the
// tangents of the faces that use it, and the binormal normalize(N x T).
void gatherTangentFrames(const FaceIndices* faces, const FaceIndices* texFaces, int faceCount, const Vec3* positions,
                         const TexCoord* texCoords, const Vec3* normals, int vertexCount, Vec3* tangents,
                         Vec3* binormals, std::vector<Vec3>& faceTangents);
