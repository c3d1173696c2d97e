// ASE text in the exporter's layout: tab indentation, four decimals, face lines with their edge
// flags, smoothing group and material id, texture lists, normals, an optional second mapping
// channel, then the node's properties and material reference.
#include "tools/scene.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace {

// Turns a scene held in memory into ASE text, and gives mesh builders a way to add quads and to
// test that a mesh has no open edges. aseText owns one Writer and passes it by reference to the
// functions for materials, objects, cameras and lights, which append to its one string, so call
// order is file order. Nesting exists only in the depth each caller passes; a function that opens
// a brace also closes it at the same depth. The per-face lists of a mesh run in parallel: addQuad
// extends them together and writeObject reads them by one face index.
class Writer {
public:
    // The line end is already CR LF here, so the finished text has to go to a file opened in
    // binary mode; text mode on Windows would add a second CR. The depth must not be negative,
    // since the cast would turn it into a huge tab count.
    void line(int depth, const std::string& text)
    {
        out.append(size_t(depth), '\t');
        out += text;
        out += "\r\n";
    }
    std::string out;
};

std::string number(float v)
{
    // The limit is half of the last printed decimal: -0.00003 becomes 0 and prints "0.0000", while
    // -0.00006 is kept and prints "-0.0001".
    if (std::fabs(v) < 0.00005f) {
        v = 0;  // no "-0.0000"
    }
    char text[32];
    // The decimal point follows the C locale, so the program must stay in one that uses a dot.
    std::snprintf(text, sizeof text, "%.4f", double(v));
    return text;
}

std::string triple(Vec3 v) { return number(v.x) + "\t" + number(v.y) + "\t" + number(v.z); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Calls itself for sub-materials one level deeper, with the key changed to "*SUBMATERIAL" and
// numbering restarted at 0 within each parent. The recursion ends at materials that have no
// children.
void writeMaterial(Writer& w, int depth, const std::string& key, int index, const SceneMaterial& m)
{
    w.line(depth, key + " " + std::to_string(index) + " {");
    const int d = depth + 1;
    w.line(d, "*MATERIAL_NAME " + quoted(m.name));
    w.line(d, std::string("*MATERIAL_CLASS ") + (m.subMaterials.empty() ? "\"Standard\"" : "\"Multi/Sub-Object\""));
    w.line(d, "*MATERIAL_AMBIENT " + triple(m.ambient));
    w.line(d, "*MATERIAL_DIFFUSE " + triple(m.diffuse));
    w.line(d, "*MATERIAL_SPECULAR " + triple(m.specular));
    w.line(d, "*MATERIAL_SHINE " + number(m.shine));
    w.line(d, "*MATERIAL_SHINESTRENGTH " + number(m.shineStrength));
    w.line(d, "*MATERIAL_TRANSPARENCY 0.0000");
    w.line(d, "*MATERIAL_WIRESIZE 1.0000");
    // A parent stops after its children: the shading lines and the bitmap block below are written
    // only for materials without sub-materials, so a bitmap set on a parent does not reach the
    // text.
    if (!m.subMaterials.empty()) {
        w.line(d, "*NUMSUBMTLS " + std::to_string(m.subMaterials.size()));
        for (size_t i = 0; i < m.subMaterials.size(); ++i) {
            writeMaterial(w, d, "*SUBMATERIAL", int(i), m.subMaterials[i]);
        }
        w.line(depth, "}");
        return;
    }
    w.line(d, "*MATERIAL_SHADING Blinn");
    w.line(d, "*MATERIAL_XP_FALLOFF 0.0000");
    w.line(d, "*MATERIAL_SELFILLUM 0.0000");
    w.line(d, "*MATERIAL_FALLOFF In");
    w.line(d, "*MATERIAL_XP_TYPE Filter");
    if (!m.bitmap.empty()) {
        w.line(d, "*MAP_DIFFUSE {");
        w.line(d + 1, "*MAP_NAME " + quoted(m.name + " map"));
        w.line(d + 1, "*MAP_CLASS \"Bitmap\"");
        w.line(d + 1, "*MAP_SUBNO 1");
        w.line(d + 1, "*MAP_AMOUNT 1.0000");
        w.line(d + 1, "*BITMAP " + quoted(m.bitmap));
        w.line(d + 1, "*MAP_TYPE Screen");
        w.line(d + 1, "*UVW_U_OFFSET 0.0000");
        w.line(d + 1, "*UVW_V_OFFSET 0.0000");
        w.line(d + 1, "*UVW_U_TILING 1.0000");
        w.line(d + 1, "*UVW_V_TILING 1.0000");
        w.line(d + 1, "*UVW_ANGLE 0.0000");
        w.line(d + 1, "*UVW_BLUR 1.0000");
        w.line(d + 1, "*UVW_BLUR_OFFSET 0.0000");
        w.line(d + 1, "*UVW_NOUSE_AMT 1.0000");
        w.line(d + 1, "*UVW_NOISE_SIZE 1.0000");
        w.line(d + 1, "*UVW_NOISE_LEVEL 1");
        w.line(d + 1, "*UVW_NOISE_PHASE 0.0000");
        w.line(d + 1, "*BITMAP_FILTER Pyramidal");
        w.line(d, "}");
    }
    w.line(depth, "}");
}

// Writes a transform that only translates: the rows are the identity, and the position appears
// both as the matrix's last row and as *TM_POS, which must agree.
void writeNodeTm(Writer& w, const std::string& name, Vec3 position)
{
    w.line(1, "*NODE_TM {");
    w.line(2, "*NODE_NAME " + quoted(name));
    w.line(2, "*INHERIT_POS 0 0 0");
    w.line(2, "*INHERIT_ROT 0 0 0");
    w.line(2, "*INHERIT_SCL 0 0 0");
    w.line(2, "*TM_ROW0 1.0000\t0.0000\t0.0000");
    w.line(2, "*TM_ROW1 0.0000\t1.0000\t0.0000");
    w.line(2, "*TM_ROW2 0.0000\t0.0000\t1.0000");
    w.line(2, "*TM_ROW3 " + triple(position));
    w.line(2, "*TM_POS " + triple(position));
    w.line(2, "*TM_ROTAXIS 0.0000\t0.0000\t0.0000");
    w.line(2, "*TM_ROTANGLE 0.0000");
    w.line(2, "*TM_SCALE 1.0000\t1.0000\t1.0000");
    w.line(2, "*TM_SCALEAXIS 0.0000\t0.0000\t0.0000");
    w.line(2, "*TM_SCALEAXISANG 0.0000");
    w.line(1, "}");
}

std::string padded(int v, int width)
{
    std::string s = std::to_string(v);
    // The sizes are compared before subtracting because they are unsigned and would wrap. Numbers
    // wider than the field are kept whole: with width 4, 7 becomes "   7" and 12345 stays "12345".
    return std::string(s.size() < size_t(width) ? size_t(width) - s.size() : 0, ' ') + s;
}

// Serves both mapping channels with the same tags; only the enclosing block and depth tell them
// apart. Faces here index the uv list, not the vertices, so one vertex can have different uvs on
// different faces.
void writeUvLists(Writer& w, int depth, const std::vector<Uv>& uvs, const std::vector<std::array<int, 3>>& faces)
{
    w.line(depth, "*MESH_NUMTVERTEX " + std::to_string(uvs.size()));
    w.line(depth, "*MESH_TVERTLIST {");
    for (size_t i = 0; i < uvs.size(); ++i) {
        w.line(depth + 1, "*MESH_TVERT " + std::to_string(i) + "\t" + number(uvs[i].u) + "\t" + number(uvs[i].v) + "\t0.0000");
    }
    w.line(depth, "}");
    w.line(depth, "*MESH_NUMTVFACES " + std::to_string(faces.size()));
    w.line(depth, "*MESH_TFACELIST {");
    for (size_t i = 0; i < faces.size(); ++i) {
        w.line(depth + 1, "*MESH_TFACE " + std::to_string(i) + "\t" + std::to_string(faces[i][0]) + "\t" +
                              std::to_string(faces[i][1]) + "\t" + std::to_string(faces[i][2]));
    }
    w.line(depth, "}");
}

// Needs an entry in visibleEdges and smoothing for each face, as both are indexed by face number
// without a check. Vertices are written as stored; the pivot goes only into the node transform and
// is neither added to them nor subtracted.
void writeObject(Writer& w, const MeshObject& m)
{
    w.line(0, "*GEOMOBJECT {");
    w.line(1, "*NODE_NAME " + quoted(m.name));
    writeNodeTm(w, m.name, m.pivot);
    w.line(1, "*MESH {");
    w.line(2, "*TIMEVALUE 0");
    w.line(2, "*MESH_NUMVERTEX " + std::to_string(m.vertices.size()));
    w.line(2, "*MESH_NUMFACES " + std::to_string(m.faces.size()));
    w.line(2, "*MESH_VERTEX_LIST {");
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        w.line(3, "*MESH_VERTEX " + padded(int(i), 4) + "\t" + triple(m.vertices[i]));
    }
    w.line(2, "}");
    w.line(2, "*MESH_FACE_LIST {");
    for (size_t i = 0; i < m.faces.size(); ++i) {
        const auto& f = m.faces[i];
        const auto& e = m.visibleEdges[i];
        w.line(3, "*MESH_FACE " + padded(int(i), 4) + ":    A: " + padded(f[0], 4) + " B: " + padded(f[1], 4) +
                      " C: " + padded(f[2], 4) + " AB: " + padded(e[0], 4) + " BC: " + padded(e[1], 4) +
                      " CA: " + padded(e[2], 4) + "\t *MESH_SMOOTHING " + std::to_string(m.smoothing[i]) +
                      " \t*MESH_MTLID 0");
    }
    w.line(2, "}");
    writeUvLists(w, 2, m.uvs, m.uvFaces);
    // Channel 0 means the mesh has no second mapping, and the block is left out.
    if (m.extraChannel != 0) {
        w.line(2, "*MESH_MAPPINGCHANNEL " + std::to_string(m.extraChannel) + " {");
        writeUvLists(w, 3, m.extraUvs, m.extraUvFaces);
        w.line(2, "}");
    }
    w.line(2, "*MESH_NUMCVERTEX 0");
    // Normals as the exporter writes them: each face normal followed by its three corners'
    // normals; every face here is flat within its smoothing group's plane.
    w.line(2, "*MESH_NORMALS {");
    for (size_t i = 0; i < m.faces.size(); ++i) {
        const auto& f = m.faces[i];
        // Corner order decides the direction: corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1), and
        // swapping the last two flips it.
        const Vec3 n = normalize(cross(m.vertices[f[1]] - m.vertices[f[0]], m.vertices[f[2]] - m.vertices[f[0]]));
        w.line(3, "*MESH_FACENORMAL " + std::to_string(i) + "\t" + triple(n));
        for (int k = 0; k < 3; ++k) {
            w.line(4, "*MESH_VERTEXNORMAL " + std::to_string(f[k]) + "\t" + triple(n));
        }
    }
    w.line(2, "}");
    w.line(1, "}");
    w.line(1, "*PROP_MOTIONBLUR 0");
    w.line(1, "*PROP_CASTSHADOW 1");
    w.line(1, "*PROP_RECVSHADOW 1");
    w.line(1, "*MATERIAL_REF " + std::to_string(m.materialRef));
    w.line(0, "}");
}

void writeLight(Writer& w, const OmniLight& l)
{
    w.line(0, "*LIGHTOBJECT {");
    w.line(1, "*NODE_NAME " + quoted(l.name));
    w.line(1, "*LIGHT_TYPE Omni");
    writeNodeTm(w, l.name, l.position);
    w.line(1, "*LIGHT_SHADOWS Off");
    w.line(1, "*LIGHT_USELIGHT 1");
    w.line(1, "*LIGHT_SPOTSHAPE Circle");
    w.line(1, "*LIGHT_USEGLOBAL 0");
    w.line(1, "*LIGHT_ABSMAPBIAS 0");
    w.line(1, "*LIGHT_OVERSHOOT 0");
    w.line(1, "*LIGHT_SETTINGS {");
    w.line(2, "*TIMEVALUE 0");
    w.line(2, "*LIGHT_COLOR " + triple(l.colour));
    w.line(2, "*LIGHT_INTENS 1.0000");
    w.line(2, "*LIGHT_ASPECT -1.0000");
    w.line(2, "*LIGHT_TDIST -1.0000");
    w.line(2, "*LIGHT_MAPBIAS 1.0000");
    w.line(2, "*LIGHT_MAPRANGE 4.0000");
    w.line(2, "*LIGHT_MAPSIZE 512");
    w.line(2, "*LIGHT_RAYBIAS 0.0000");
    w.line(2, "*LIGHT_ATTNSTART " + number(l.attenuationStart));
    w.line(2, "*LIGHT_ATTNEND " + number(l.attenuationEnd));
    w.line(1, "}");
    w.line(0, "}");
}

void writeCamera(Writer& w, const SceneCamera& c)
{
    w.line(0, "*CAMERAOBJECT {");
    w.line(1, "*NODE_NAME " + quoted(c.name));
    w.line(1, "*CAMERA_TYPE Target");
    writeNodeTm(w, c.name, c.position);
    // The target gets a shorter block of its own, with just a name and position, so writeNodeTm is
    // not used for it.
    w.line(1, "*NODE_TM {");
    w.line(2, "*NODE_NAME " + quoted(c.name + ".Target"));
    w.line(2, "*TM_POS " + triple(c.target));
    w.line(1, "}");
    w.line(1, "*CAMERA_SETTINGS {");
    w.line(2, "*TIMEVALUE 0");
    w.line(2, "*CAMERA_NEAR 0.0000");
    w.line(2, "*CAMERA_FAR 1000.0000");
    w.line(2, "*CAMERA_FOV " + number(c.fov));
    // Derived from the two positions rather than stored, so it cannot disagree with them: (0,0,0)
    // to (3,4,0) gives 5.0000.
    w.line(2, "*CAMERA_TDIST " + number(length(c.target - c.position)));
    w.line(1, "}");
    w.line(0, "}");
}

}  // namespace

// Splits the quad along the diagonal from corner 0 to corner 2, keeping the winding: c = {4, 5, 6,
// 7} gives faces 4, 5, 6 and 4, 6, 7. The second mapping channel is not filled here.
void addQuad(MeshObject& mesh, std::array<int, 4> c, std::array<int, 4> t, int smoothingGroup)
{
    mesh.faces.push_back({c[0], c[1], c[2]});
    mesh.uvFaces.push_back({t[0], t[1], t[2]});
    // Flags are in the order AB, BC, CA. The shared diagonal is CA of this triangle and AB of the
    // next, so those two are the hidden ones.
    mesh.visibleEdges.push_back({true, true, false});
    mesh.smoothing.push_back(smoothingGroup);
    mesh.faces.push_back({c[0], c[2], c[3]});
    mesh.uvFaces.push_back({t[0], t[2], t[3]});
    mesh.visibleEdges.push_back({false, true, true});
    mesh.smoothing.push_back(smoothingGroup);
}

std::string aseText(const SceneFile& scene)
{
    Writer w;
    w.line(0, "*3DSMAX_ASCIIEXPORT\t200");
    // A constant line, so the same scene gives the same text on each run.
    w.line(0, "*COMMENT \"AsciiExport Version  2.00 - Mon Dec 21 20:26:41 2026\"");
    w.line(0, "*SCENE {");
    w.line(1, "*SCENE_FILENAME " + quoted(scene.sceneName));
    w.line(1, "*SCENE_FIRSTFRAME 0");
    w.line(1, "*SCENE_LASTFRAME 100");
    w.line(1, "*SCENE_FRAMESPEED 30");
    w.line(1, "*SCENE_TICKSPERFRAME 160");
    w.line(1, "*SCENE_BACKGROUND_STATIC 0.0000\t0.0000\t0.0000");
    w.line(1, "*SCENE_AMBIENT_STATIC 0.2000\t0.2000\t0.1000");
    w.line(0, "}");
    w.line(0, "*MATERIAL_LIST {");
    w.line(1, "*MATERIAL_COUNT " + std::to_string(scene.materials.size()));
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        writeMaterial(w, 1, "*MATERIAL", int(i), scene.materials[i]);
    }
    w.line(0, "}");
    for (const MeshObject& m : scene.objects) {
        writeObject(w, m);
    }
    for (const SceneCamera& c : scene.cameras) {
        writeCamera(w, c);
    }
    for (const OmniLight& l : scene.lights) {
        writeLight(w, l);
    }
    return w.out;
}

// Treats each face as three directed edges; the mesh is closed when each edge occurs once and its
// reverse occurs too. Face 0, 1, 2 has edge 0 to 1, so a neighbour must run 1 to 0. Edges are
// matched by vertex index, not position, so duplicated vertices along a seam leave it open. A mesh
// without faces counts as closed.
bool isClosed(const MeshObject& mesh)
{
    std::map<std::pair<int, int>, int> directed;
    for (const auto& f : mesh.faces) {
        for (int j = 0; j < 3; ++j) {
            // A second use in the same direction means that two neighbours are wound against each
            // other or that more than two faces share the edge.
            if (++directed[{f[j], f[(j + 1) % 3]}] > 1) {
                return false;
            }
        }
    }
    for (const auto& [edge, count] : directed) {
        // Looks up with count because operator[] would insert the missing reverse edge into the
        // map being walked.
        if (directed.count({edge.second, edge.first}) == 0) {
            return false;
        }
    }
    return true;
}
