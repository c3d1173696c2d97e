#include "ase/ase_scene.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A scratch folder per test program run, removed at exit.
fs::path scratch()
{
    static const test::ScratchFolder folder("ase_test_");
    return folder.path;
}

struct ReadResult {
    bool ok = false;
    std::unique_ptr<AseScene> scene;
};

ReadResult readText(const std::string& text, const std::string& directory = "dir/")
{
    fs::path path = scratch() / "scene.ase";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    ReadResult result;
    result.scene = std::make_unique<AseScene>();
    result.scene->directory = directory;
    result.scene->file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(result.scene->file, nullptr);
    result.ok = result.scene->readAseFile();
    std::fclose(result.scene->file);
    result.scene->file = nullptr;
    return result;
}

TEST(MatchKey, StripsIndentationAndMatchesExactPrefix)
{
    struct Case {
        const char* line;
        const char* key;
        bool matches;
        const char* rest;
    };
    const Case cases[] = {
        {"\t\t*MESH_NUMVERTEX 8\r\n", "*MESH_NUMVERTEX ", true, "8\r\n"},
        {"  \t *MATERIAL_SHINE 0.5", "*MATERIAL_SHINE ", true, "0.5"},
        {"*MATERIAL_SHINESTRENGTH 0.5", "*MATERIAL_SHINE ", false, "*MATERIAL_SHINESTRENGTH 0.5"},
        {"\t*MATERIAL_NAME \"x\"", "*MATERIAL ", false, "*MATERIAL_NAME \"x\""},
        {"*mesh_numvertex 8", "*MESH_NUMVERTEX ", false, "*mesh_numvertex 8"},
        {"*GEOMOBJECT {", "*GEOMOBJECT", true, " {"},
        {"", "*GEOMOBJECT", false, ""},
    };
    for (const Case& c : cases) {
        char line[255];
        std::strcpy(line, c.line);
        EXPECT_EQ(matchKey(line, c.key), c.matches) << c.line;
        EXPECT_STREQ(line, c.rest) << c.line;
    }
}

TEST(ReadQuotedValue, TakesTextBetweenQuotesCutTo127)
{
    std::string longName(200, 'n');
    struct Case {
        std::string line;
        std::string value;
    };
    const Case cases[] = {
        {"\"Box01\"\r\n", "Box01"},
        {"no quotes here", ""},
        {"\"\"", ""},
        {"\"open to the end", "open to the end"},
        {"x \"a b\" \"c\"", "a b"},
        {"\"" + longName + "\"", std::string(127, 'n')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readQuotedValue(c.line.c_str()), c.value) << c.line;
    }
}

TEST(SkipBlock, SkipsNestedBlocksWholeAndReportsEndOfFile)
{
    struct Case {
        const char* opening;
        const char* following;
        bool result;
        const char* nextLine;  // what the file holds after the skip; "" = end of file
    };
    const Case cases[] = {
        {"*SINGLE 1\n", "*NEXT\n", true, "*NEXT\n"},
        {"*BLOCK {\n", "a\n*INNER {\nb\n}\nc\n}\n*NEXT\n", true, "*NEXT\n"},
        {"*BLOCK {\n", "*A {\n*B {\n}\n}\n}\n*NEXT\n", true, "*NEXT\n"},
        {"*BLOCK {\n", "a\n*INNER {\nb\n}\n", false, ""},
    };
    for (const Case& c : cases) {
        fs::path path = scratch() / "skip.txt";
        {
            std::ofstream out(path, std::ios::binary);
            out << c.following;
        }
        FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_EQ(skipBlock(file, c.opening), c.result) << c.following;
        char next[255] = "";
        if (!std::fgets(next, sizeof next, file)) {
            next[0] = 0;
        }
        EXPECT_STREQ(next, c.nextLine) << c.following;
        std::fclose(file);
    }
}

TEST(SkipBlock, DeepNestingNeedsNoCallStack)
{
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "{\n";
    }
    ReadResult r = readText("*UNKNOWN {\n" + text);
    EXPECT_TRUE(r.ok);  // a file ending inside a skipped top-level block still reads
}

TEST(ReadAseFile, WholeFileResults)
{
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        size_t materials, objects, lights, textures;
    };
    const Case cases[] = {
        {"no known keys", "*3DSMAX_ASCIIEXPORT 200\n*COMMENT \"x\"\n*SCENE {\n*SCENE_FIRSTFRAME 0\n}\n", true, 0, 0, 0, 0},
        {"eof inside geomobject", "*GEOMOBJECT {\n*NODE_NAME \"a\"\n", false, 0, 0, 0, 0},
        {"eof inside mesh list", "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 2\n*MESH_VERTEX_LIST {\n", false, 0, 0, 0, 0},
        {"eof inside skipped top-level block", "*GEOMOBJECT {\n}\n*CAMERAOBJECT {\n*NODE_TM {\n", true, 0, 1, 0, 0},
        {"empty bitmap fails", "*MATERIAL_LIST {\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"\"\n}\n}\n}\n", false, 0, 0, 0, 0},
        {"diffuse map without bitmap fails", "*MATERIAL_LIST {\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n*MAP_AMOUNT 1\n}\n}\n}\n",
         false, 0, 0, 0, 0},
        {"records before a failure stay",
         "*GEOMOBJECT {\n}\n*MATERIAL_LIST {\n*MATERIAL 0 {\n}\n*MATERIAL 1 {\n*MAP_DIFFUSE {\n", false, 1, 1, 0, 0},
        {"group reads objects and lights, skips inner groups",
         "*GROUP \"g\" {\n*GEOMOBJECT {\n}\n*GROUP \"inner\" {\n*GEOMOBJECT {\n}\n}\n*LIGHTOBJECT {\n*LIGHT_TYPE Omni\n}\n}\n"
         "*GEOMOBJECT {\n}\n",
         true, 0, 2, 1, 0},
        {"lights: only omni kept",
         "*LIGHTOBJECT {\n*LIGHT_TYPE Target\n}\n*LIGHTOBJECT {\n*LIGHT_TYPE Omni\n*LIGHT_TYPE Free\n}\n"
         "*LIGHTOBJECT {\n*LIGHT_TYPE omni\n}\n",
         true, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        ReadResult r = readText(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.scene->materials.size(), c.materials) << c.name;
        EXPECT_EQ(r.scene->objects.size(), c.objects) << c.name;
        EXPECT_EQ(r.scene->lights.size(), c.lights) << c.name;
        EXPECT_EQ(r.scene->textureFiles.size(), c.textures) << c.name;
    }
}

TEST(ReadAseFile, MaterialsAndSubMaterials)
{
    ReadResult r = readText(
        "*MATERIAL_LIST {\n"
        "\t*MATERIAL_COUNT 2\n"
        "\t*MATERIAL 0 {\n"
        "\t\t*MATERIAL_NAME \"Stone\"\n"
        "\t\t*MATERIAL_AMBIENT 0.1\t0.2\t0.3\r\n"
        "\t\t*MATERIAL_DIFFUSE 0.5 0.6 0.7\n"
        "\t\t*MATERIAL_SHINE 0.25\n"
        "\t\t*MATERIAL_SHINESTRENGTH 0.75\n"
        "\t\t*MATERIAL_TRANSPARENCY 0.5\n"
        "\t\t*MATERIAL_WIRESIZE 1.0\n"
        "\t\t*MATERIAL_SELFILLUM 0.125\n"
        "\t\t*UNKNOWN_BLOCK {\n\t\t\t*MATERIAL_SHINE 9\n\t\t}\n"
        "\t}\n"
        "\t*MATERIAL 1 {\n"
        "\t\t*NUMSUBMTLS 2\n"
        "\t\t*SUBMATERIAL 5 {\n\t\t\t*MATERIAL_NAME \"ignored\"\n\t\t}\n"
        "\t\t*SUBMATERIAL 1 {\n"
        "\t\t\t*MATERIAL_NAME \"Second\"\n"
        "\t\t\t*NUMSUBMTLS 4\n"
        "\t\t\t*MATERIAL_SPECULAR 1 1 1\n"
        "\t\t}\n"
        "\t}\n"
        "}\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->materials.size(), 2u);
    const AseMaterial& stone = r.scene->materials[0];
    EXPECT_STREQ(stone.name, "Stone");
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float diffuse[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stone.ambient[i], ambient[i]);
        EXPECT_EQ(stone.diffuse[i], diffuse[i]);
        EXPECT_EQ(stone.specular[i], 0.0f);  // never read: alpha stays 0 as well
    }
    EXPECT_EQ(stone.shine, 0.25f);
    EXPECT_EQ(stone.shineStrength, 0.75f);
    EXPECT_EQ(stone.transparency, 0.5f);
    EXPECT_EQ(stone.wireSize, 1.0f);
    EXPECT_EQ(stone.selfIllumination, 0.125f);
    EXPECT_EQ(stone.textureIndex, -1);
    EXPECT_EQ(stone.subMaterialCount, 0);

    const AseMaterial& multi = r.scene->materials[1];
    ASSERT_EQ(multi.subMaterialCount, 2);
    ASSERT_EQ(multi.subMaterials.size(), 2u);
    EXPECT_STREQ(multi.subMaterials[0].name, "");
    EXPECT_EQ(multi.subMaterials[0].textureIndex, -1);
    EXPECT_STREQ(multi.subMaterials[1].name, "Second");
    EXPECT_EQ(multi.subMaterials[1].subMaterialCount, 0);
    EXPECT_EQ(multi.subMaterials[1].specular[3], 1.0f);
}

TEST(ReadAseFile, TexturePathsAreResolvedAndShared)
{
    fs::path existing = scratch() / "real.bmp";
    std::ofstream(existing) << "x";
    // The same file named with backslashes opens as written on this system only when the name
    // has none; a name with backslashes that does not open is re-rooted in the directory.
    std::string existingName = existing.string();
    auto material = [](const std::string& bitmap) {
        return "\t*MATERIAL 0 {\n\t\t*MAP_DIFFUSE {\n\t\t\t*BITMAP \"" + bitmap + "\"\n\t\t}\n\t}\n";
    };
    ReadResult r = readText("*MATERIAL_LIST {\n" + material("C:\\maps\\wall.bmp") + material("D:\\other\\wall.bmp") +
                                material("C:\\maps\\Wall.bmp") + material("plain.tga") + material(existingName) +
                                material("C:\\maps\\") + "}\n",
                            "data/models/");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->materials.size(), 6u);
    const std::vector<std::string> expected = {"data/models/wall.bmp", "data/models/Wall.bmp", "data/models/plain.tga",
                                               existingName, "data/models/C:\\maps\\"};
    EXPECT_EQ(r.scene->textureFiles, expected);
    const int indices[] = {0, 0, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.scene->materials[i].textureIndex, indices[i]) << i;
    }
}

TEST(ReadAseFile, ExistingBackslashNameKeepsItsFoldersWithSlashes)
{
    // A file whose name really contains a backslash opens as written and is stored with '/'.
    fs::path folder = scratch() / "maps";
    fs::create_directories(folder);
    std::string relative = (scratch() / "maps").string() + "\\tile.bmp";
    std::ofstream(relative) << "x";
    ReadResult r = readText("*MATERIAL_LIST {\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"" + relative +
                            "\"\n}\n}\n}\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->textureFiles.size(), 1u);
    EXPECT_EQ(r.scene->textureFiles[0], (scratch() / "maps" / "tile.bmp").string());
}

const char* cubeObject =
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"Tri\"\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 3\n"
    "\t\t*MESH_NUMFACES 2\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX    0\t1.0\t2.0\t3.0\n"
    "\t\t\t*MESH_VERTEX    1\t4.0\t5.0\t6.0\r\n"
    "\t\t\t*MESH_VERTEX    2\t7.0\t8.0\t9.0\n"
    "\t\t\t*MESH_VERTEX    3\t99\t99\t99\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t*MESH_FACE    0:    A:    0 B:    1 C:    2 AB:    1 BC:    1 CA:    1\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTVERTEX 2\n"
    "\t\t*MESH_TVERTLIST {\n"
    "\t\t\t*MESH_TVERT 0\t0.25\t0.5\t0.0\n"
    "\t\t\t*MESH_TVERT 1\t1.0\t0.75\t0.0\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTVFACES 2\n"
    "\t\t*MESH_TFACELIST {\n"
    "\t\t\t*MESH_TFACE 0\t1\t0\t1\n"
    "\t\t\t*MESH_TFACE 1\t0\t0\t0\n"
    "\t\t}\n"
    "\t\t*MESH_MAPPINGCHANNEL 2 {\n"
    "\t\t\t*MESH_NUMTVERTEX 1\n"
    "\t\t\t*MESH_TVERTLIST {\n\t\t\t\t*MESH_TVERT 0\t9\t9\t9\n\t\t\t}\n"
    "\t\t}\n"
    "\t\t*MESH_MAPPINGCHANNEL 3 {\n"
    "\t\t\t*MESH_NUMTVERTEX 1\n"
    "\t\t\t*MESH_TVERTLIST {\n\t\t\t\t*MESH_TVERT 0\t0.5\t0.125\t0\n\t\t\t}\n"
    "\t\t\t*MESH_NUMTVFACES 2\n"
    "\t\t\t*MESH_TFACELIST {\n\t\t\t\t*MESH_TFACE 0\t0\t0\t0\n\t\t\t}\n"
    "\t\t}\n"
    "\t\t*MESH_NORMALS {\n"
    "\t\t\t*MESH_FACENORMAL 0\t0.0\t0.0\t2.0\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 0\t0.0\t0.0\t3.0\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 0\t0.0\t2.0\t0.0\n"
    "\t\t\t*MESH_FACENORMAL 1\t0.0\t0.0\t0.0\n"
    "\t\t\t*MESH_FACENORMAL 7\t1.0\t0.0\t0.0\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MATERIAL_REF 2\n"
    "}\n";

TEST(ReadAseFile, GeometryListsFillInOrder)
{
    ReadResult r = readText(cubeObject);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->objects.size(), 1u);
    const AseGeomObject& o = r.scene->objects[0];
    EXPECT_STREQ(o.name, "Tri");
    EXPECT_EQ(o.vertexCount, 3);
    ASSERT_EQ(o.positions.size(), 3u);  // the surplus fourth vertex is ignored
    EXPECT_EQ(o.positions[1], (Vec3{4, 5, 6}));
    EXPECT_EQ(o.positions[2], (Vec3{7, 8, 9}));
    ASSERT_EQ(o.faces.size(), 2u);  // the second face was never listed: it stays zero
    EXPECT_EQ(o.faces[0], (FaceIndices{0, 1, 2}));
    EXPECT_EQ(o.faces[1], (FaceIndices{0, 0, 0}));
    ASSERT_EQ(o.texCoords.size(), 2u);
    EXPECT_EQ(o.texCoords[0].u, 0.25f);
    EXPECT_EQ(o.texCoords[0].v, 0.5f);
    EXPECT_EQ(o.texFaces[0], (FaceIndices{1, 0, 1}));
    ASSERT_EQ(o.channel3TexCoords.size(), 1u);  // channel 2 was skipped whole
    EXPECT_EQ(o.channel3TexCoords[0].v, 0.125f);
    ASSERT_EQ(o.channel3TexFaces.size(), 2u);
    EXPECT_EQ(o.materialIndex, 2);
    // No *NODE_TM: the axes are the identity and vertex normals are stored as written, the last
    // one for an index winning; face normals are made unit length, a zero one stays zero.
    ASSERT_EQ(o.normals.size(), 3u);
    EXPECT_EQ(o.normals[0], (Vec3{0, 2, 0}));
    ASSERT_EQ(o.faceNormals.size(), 2u);
    EXPECT_EQ(o.faceNormals[0], (Vec3{0, 0, 1}));
    EXPECT_EQ(o.faceNormals[1], (Vec3{0, 0, 0}));
    EXPECT_FALSE(o.indexOverflow);
}

TEST(ReadAseFile, NodeTransformTurnsNormals)
{
    // Rows give the local axes; the stored axes are their transpose with unit rows.
    ReadResult r = readText(
        "*GEOMOBJECT {\n"
        "*NODE_TM {\n*TM_ROW0 0 2 0\n*TM_ROW1 -3 0 0\n*TM_ROW2 0 0 1\n*TM_ROW3 5 5 5\n}\n"
        "*MESH {\n*MESH_NUMVERTEX 1\n*MESH_NUMFACES 1\n"
        "*MESH_NORMALS {\n*MESH_FACENORMAL 0 1 0 0\n*MESH_VERTEXNORMAL 0 2 0 0\n}\n}\n}\n"
        "*GEOMOBJECT {\n*NODE_TM {\n*TM_ROW0 1 0 0\n}\n}\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->objects.size(), 2u);
    const AseGeomObject& o = r.scene->objects[0];
    const float axes[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(o.axes[i][j], axes[i][j]) << i << j;
        }
    }
    EXPECT_EQ(o.faceNormals[0], (Vec3{0, 1, 0}));
    EXPECT_EQ(o.normals[0], (Vec3{0, 2, 0}));  // turned, not renormalised
    // Rows not given count as zero: only the first column survives.
    const AseGeomObject& second = r.scene->objects[1];
    EXPECT_EQ(second.axes[0][0], 1.0f);
    EXPECT_EQ(second.axes[1][1], 0.0f);
    EXPECT_EQ(second.axes[2][2], 0.0f);
}

TEST(ReadAseFile, LightsKeepDefaultsUnlessGiven)
{
    ReadResult r = readText(
        "*LIGHTOBJECT {\n*LIGHT_TYPE Omni\n*NODE_TM {\n*TM_POS 1 2 3\n}\n}\n"
        "*LIGHTOBJECT {\n*LIGHT_TYPE Omni\n*LIGHT_SETTINGS {\n*LIGHT_COLOR 0.5 0.25 1\n*LIGHT_ATTNEND 40\n}\n}\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->lights.size(), 2u);
    EXPECT_EQ(r.scene->lights[0].position, (Vec3{1, 2, 3}));
    EXPECT_EQ(r.scene->lights[0].colour, (Vec3{1, 1, 1}));
    EXPECT_EQ(r.scene->lights[0].attenuationEnd, 100.0f);
    EXPECT_EQ(r.scene->lights[1].colour, (Vec3{0.5f, 0.25f, 1}));
    EXPECT_EQ(r.scene->lights[1].attenuationEnd, 40.0f);
}

TEST(ReadAseFile, LongLinesAndNames)
{
    std::string longName(200, 'q');
    // A line of more than 254 characters is read as two: the tail here is a key of its own.
    std::string longLine = "*NODE_NAME \"" + longName + "\"" + std::string(254 - 13 - 200, ' ') + "*MATERIAL_REF 4\n";
    ReadResult r = readText("*GEOMOBJECT {\n" + longLine + "}\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->objects.size(), 1u);
    EXPECT_EQ(std::string(r.scene->objects[0].name), std::string(127, 'q'));
    EXPECT_EQ(r.scene->objects[0].materialIndex, 4);
}

TEST(ReadAseFile, UnusableCountsAndIndicesMakeNoArrays)
{
    struct Case {
        const char* name;
        std::string mesh;
        size_t positions, faces;
        bool overflow;
    };
    const Case cases[] = {
        {"face index above 16 bits", "*MESH_NUMVERTEX 1\n*MESH_NUMFACES 1\n*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 70000 C: 0\n}\n",
         0, 1, true},
        {"negative face index", "*MESH_NUMVERTEX 1\n*MESH_NUMFACES 1\n*MESH_TFACELIST {\n*MESH_TFACE 0 -1 0 0\n}\n", 0, 0, true},
        {"vertex count beyond 16-bit indices", "*MESH_NUMVERTEX 65537\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 1 1 1\n}\n", 0, 0,
         false},
        {"largest vertex count", "*MESH_NUMVERTEX 65536\n*MESH_VERTEX_LIST {\n}\n", 65536, 0, false},
        {"negative counts", "*MESH_NUMVERTEX -5\n*MESH_NUMFACES -1\n*MESH_VERTEX_LIST {\n}\n*MESH_FACE_LIST {\n}\n", 0, 0,
         false},
        {"face count far beyond", "*MESH_NUMFACES 2000000000\n*MESH_FACE_LIST {\n}\n", 0, 0, false},
    };
    for (const Case& c : cases) {
        ReadResult r = readText("*GEOMOBJECT {\n*MESH {\n" + c.mesh + "}\n}\n");
        ASSERT_TRUE(r.ok) << c.name;
        ASSERT_EQ(r.scene->objects.size(), 1u) << c.name;
        const AseGeomObject& o = r.scene->objects[0];
        EXPECT_EQ(o.positions.size(), c.positions) << c.name;
        EXPECT_EQ(o.faces.size(), c.faces) << c.name;
        EXPECT_EQ(o.indexOverflow, c.overflow) << c.name;
    }
}

TEST(ReadAseFile, SmallFileCannotAskForMuchMemory)
{
    // Each list alone is within its bound, but together they would make far more entries than a
    // file of this size could list; the allowance stops them and the read still succeeds.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "*GEOMOBJECT {\n*MESH {\n*MESH_NUMFACES 262144\n*MESH_FACE_LIST {\n}\n}\n}\n";
    }
    ReadResult r = readText(text);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.scene->objects.size(), 40u);
    size_t made = 0;
    for (const AseGeomObject& o : r.scene->objects) {
        made += o.faces.size() * sizeof(FaceIndices);
    }
    EXPECT_LE(made, static_cast<size_t>(allocationBaseBytes + allocationBytesPerFileByte * text.size()));
    EXPECT_EQ(r.scene->objects[0].faces.size(), 262144u);  // the first one fits
    EXPECT_EQ(r.scene->budget.used(), made + 40 * sizeof(AseGeomObject));
    // Sub-material counts are held the same way: a huge count makes no array and counts as 0.
    ReadResult m = readText("*MATERIAL_LIST {\n*MATERIAL 0 {\n*NUMSUBMTLS 100000000\n*SUBMATERIAL 3 {\n}\n}\n}\n");
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.scene->materials[0].subMaterialCount, 0);
    EXPECT_TRUE(m.scene->materials[0].subMaterials.empty());
    // The allowance is in bytes: sub-material records are large, so many counts that each fit the
    // entry bound stop once their bytes reach it, not their number.
    std::string many = "*MATERIAL_LIST {\n";
    for (int i = 0; i < 200; ++i) {
        many += "*MATERIAL 0 {\n*NUMSUBMTLS 65536\n}\n";
    }
    ReadResult sub = readText(many + "}\n");
    ASSERT_TRUE(sub.ok);
    size_t records = 0;
    for (const AseMaterial& material : sub.scene->materials) {
        records += material.subMaterials.size();
    }
    EXPECT_LE(records * sizeof(AseMaterial), static_cast<size_t>(allocationBaseBytes + allocationBytesPerFileByte * many.size()));
}

TEST(ReadAseFile, OneEntryPerFileWhateverTheSpelling)
{
    const fs::path folder = scratch() / "spellings";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "big.jpg") << "x";
    std::ofstream(folder / "other.jpg") << "y";
    std::error_code ignored;
    fs::create_symlink(folder / "big.jpg", folder / "link.jpg", ignored);
    const std::string dir = folder.string() + "/";
    auto material = [](const std::string& bitmap) {
        return "*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"" + bitmap + "\"\n}\n}\n";
    };
    std::string list;
    for (const std::string& spelling : {dir + "big.jpg", dir + "./big.jpg", dir + "sub/../big.jpg", dir + "/big.jpg",
                                        dir + "link.jpg", dir + "other.jpg", std::string("C:\\x\\big.jpg")}) {
        list += material(spelling);
    }
    ReadResult r = readText("*MATERIAL_LIST {\n" + list + "}\n", dir);
    ASSERT_TRUE(r.ok);
    const std::vector<std::string> expected = {dir + "big.jpg", dir + "other.jpg"};
    EXPECT_EQ(r.scene->textureFiles, expected);
    const int indices[] = {0, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(r.scene->materials.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(r.scene->materials[i].textureIndex, indices[i]) << i;
    }
}

TEST(SceneBudget, RefusesTheFirstChargeBeyondItsTotalAndEveryOneAfter)
{
    SceneBudget budget;
    EXPECT_TRUE(budget.charge(SceneBudget::totalBytes - 10));
    EXPECT_FALSE(budget.charge(11));
    EXPECT_TRUE(budget.refused());
    EXPECT_FALSE(budget.charge(1));  // refused stays refused, even for what would fit
    EXPECT_EQ(budget.used(), SceneBudget::totalBytes - 10);
    budget.reset();
    EXPECT_FALSE(budget.refused());
    EXPECT_TRUE(budget.charge(SceneBudget::totalBytes));
    budget.reset();
    // Counts times sizes that overflow 64 bits are refused, not wrapped.
    EXPECT_FALSE(budget.chargeArray(std::uint64_t{1} << 62, 8));
    budget.reset();
    EXPECT_TRUE(budget.chargeArray(1000, 12));
    EXPECT_EQ(budget.used(), 12000u);
}

TEST(SceneBudget, ASceneOverItsBudgetStopsMakingArrays)
{
    // Each object lists its faces, so the reader's allowance lets them all be made; the budget,
    // spent beforehand, does not.
    AseScene scene;
    ASSERT_TRUE(scene.budget.charge(SceneBudget::totalBytes - 100));
    const fs::path path = scratch() / "budget.ase";
    std::ofstream(path, std::ios::binary) << "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 100\n*MESH_VERTEX_LIST {\n}\n}\n}\n";
    scene.file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(scene.file, nullptr);
    scene.readAseFile();
    std::fclose(scene.file);
    scene.file = nullptr;
    EXPECT_TRUE(scene.budget.refused());
    for (const AseGeomObject& object : scene.objects) {
        EXPECT_TRUE(object.positions.empty());
    }
}

TEST(ReadAseFile, AStreamClaimingTheLargestSizeReadsAsEmpty)
{
    // A directory opened as a stream seeks to LONG_MAX and reads nothing; the allowance saturates.
    AseScene scene;
    scene.directory = "dir/";
    scene.file = std::fopen(scratch().c_str(), "rb");
    ASSERT_NE(scene.file, nullptr);
    EXPECT_TRUE(scene.readAseFile());
    EXPECT_TRUE(scene.objects.empty());
    std::fclose(scene.file);
    scene.file = nullptr;
}

// The real exports: every one reads, and every object's arrays agree with its counts.
TEST(ReadAseFile, RealExports)
{
    fs::path folder = fs::path(KALVEX_TESTDATA_DIR) / "ase";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "skipped: no real ASE files at " << folder;
    }
    struct Expected {
        const char* file;
        size_t objects, materials, lights;
    };
    const Expected expected[] = {
        {"assimp_ThreeCubesGreen.ASE", 3, 3, 0}, {"assimp_UVTransform_Normal.ASE", 1, 1, 0},
        {"assimp_anim2.ASE", 2, 0, 0},           {"kkcedar8520_Turret.ASE", 8, 2, 0},
        {"ldw9981_03IK-Joe.ASE", 75, 0, 0},      {"ldw9981_Light_Map.ase", 3, 3, 0},
        {"ldw9981_Normal_Map.ase", 1, 1, 0},     {"ldw9981_P38.ASE", 3, 2, 0},
        {"nlinelast_sample5.ASE", 6, 2, 0},
    };
    for (const Expected& e : expected) {
        AseScene scene;
        scene.directory = "data/";
        scene.file = std::fopen((folder / e.file).c_str(), "rb");
        ASSERT_NE(scene.file, nullptr) << e.file;
        EXPECT_TRUE(scene.readAseFile()) << e.file;
        std::fclose(scene.file);
        EXPECT_EQ(scene.objects.size(), e.objects) << e.file;
        EXPECT_EQ(scene.materials.size(), e.materials) << e.file;
        EXPECT_EQ(scene.lights.size(), e.lights) << e.file;
        int withFaces = 0;
        for (const AseGeomObject& o : scene.objects) {
            EXPECT_EQ(o.positions.size(), static_cast<size_t>(o.vertexCount)) << e.file << " " << o.name;
            EXPECT_EQ(o.faces.size(), static_cast<size_t>(o.faceCount)) << e.file << " " << o.name;
            EXPECT_FALSE(o.indexOverflow) << e.file;
            for (const FaceIndices& f : o.faces) {
                for (uint16_t i : f) {
                    ASSERT_LT(i, o.vertexCount) << e.file << " " << o.name;
                }
            }
            for (const FaceIndices& f : o.texFaces) {
                for (uint16_t i : f) {
                    ASSERT_LT(i, o.texCoordCount) << e.file << " " << o.name;
                }
            }
            withFaces += o.faceCount > 0;
        }
        EXPECT_GT(withFaces, 0) << e.file;
        for (const AseMaterial& m : scene.materials) {
            EXPECT_LT(m.textureIndex, static_cast<int>(scene.textureFiles.size())) << e.file;
            EXPECT_EQ(m.subMaterials.size(), static_cast<size_t>(std::max(m.subMaterialCount, 0))) << e.file;
        }
    }
}

TEST(ReadAseFile, RealExportDetails)
{
    fs::path folder = fs::path(KALVEX_TESTDATA_DIR) / "ase";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "skipped: no real ASE files at " << folder;
    }
    auto read = [&](const char* name, AseScene& scene) {
        scene.directory = "models/";
        scene.file = std::fopen((folder / name).c_str(), "rb");
        ASSERT_NE(scene.file, nullptr);
        EXPECT_TRUE(scene.readAseFile());
        std::fclose(scene.file);
    };
    AseScene lightMap;
    read("ldw9981_Light_Map.ase", lightMap);
    int withChannel3 = 0;
    for (const AseGeomObject& o : lightMap.objects) {
        if (!o.channel3TexCoords.empty()) {
            ++withChannel3;
            EXPECT_EQ(o.channel3TexFaces.size(), static_cast<size_t>(o.faceCount));
        }
    }
    EXPECT_EQ(withChannel3, 3);
    EXPECT_EQ(lightMap.materials[0].subMaterialCount, 2);

    AseScene uv;
    read("assimp_UVTransform_Normal.ASE", uv);
    ASSERT_EQ(uv.textureFiles.size(), 1u);
    EXPECT_EQ(uv.textureFiles[0], "models/UVTransformTestImg.png");
    EXPECT_FALSE(uv.objects[0].normals.empty());

    AseScene turret;
    read("kkcedar8520_Turret.ASE", turret);
    for (const std::string& path : turret.textureFiles) {
        EXPECT_EQ(path.rfind("models/", 0), 0u) << path;
        EXPECT_EQ(path.find('\\'), std::string::npos) << path;
    }
}

}  // namespace
