// Normal maps and height textures for a scene's texture files, from the companion files beside
// the scene.
#include "image/normal_maps.h"

#include "app/process/globals.h"
#include "app/process/startup_report.h"
#include "image/image.h"
#include "image/texture_holder.h"

#include <string>
#include <utility>

namespace {

const char* const normalMapSuffixes[] = {"dot3.bmp", "dot3.jpg", "dot3.tga"};
const char* const heightMapSuffixes[] = {"bump.bmp", "bump.jpg", "bump.tga"};

// The companion name: directory + the texture's base name (no folder, no extension) + suffix.
std::string companionName(const std::string& directory, const std::string& texturePath, const char* suffix)
{
    std::string stem = texturePath.substr(0, texturePath.rfind('.'));
    size_t slash = stem.rfind('/');
    std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
    return directory + base + suffix;
}

// Reads the first of the height-map companions and the texture itself that reads.
bool readHeightMap(const std::string& directory, const std::string& texturePath, Image& heights)
{
    for (const char* suffix : heightMapSuffixes) {
        if (heights.readImageFile(companionName(directory, texturePath, suffix).c_str())) {
            return true;
        }
    }
    return heights.readImageFile(texturePath.c_str());
}

// The texture just made, charged to the budget when there is one.
bool charged(SceneBudget* budget, const TextureHolder& texture)
{
    return budget == nullptr || budget->charge(texture.bytes());
}

void showError(const char* english, const char* slovak, const std::string& path)
{
    std::string text = (englishLanguage ? english : slovak) + path;
    MessageBox(mainWindow, text.c_str(), "ERROR", MB_OK);
}

}  // namespace

bool buildNormalMaps(const AseScene& scene, int mipLevels, int channel, float scale, std::vector<TextureHolder>* maps,
                     SceneBudget* budget)
{
    const std::vector<std::string>& textureFiles = scene.textureFiles;
    std::vector<TextureHolder>& normalMaps = *maps;
    const StartupTimer startupTimer(StartupStep::NormalMaps);
    if (textureFiles.empty()) {
        return true;
    }
    normalMaps.clear();
    normalMaps.resize(textureFiles.size());
    const UINT levels = static_cast<UINT>(mipLevels);
    for (size_t i = 0; i < textureFiles.size(); ++i) {
        const std::string& path = textureFiles[i];
        if (path.find('.') == std::string::npos) {
            return false;
        }
        bool ready = false;
        for (const char* suffix : normalMapSuffixes) {
            if (normalMaps[i].createFromFileQuietly(companionName(scene.directory, path, suffix).c_str(), levels,
                                                    D3DFMT_R8G8B8)) {
                ready = true;
                break;
            }
        }
        if (ready) {
            if (!charged(budget, normalMaps[i])) {
                return false;
            }
            continue;
        }
        Image heights;
        if (!readHeightMap(scene.directory, path, heights)) {
            showError("Couldn't create normal map to ", "Nemozem vytvorit normal mapu k ", path);
            return false;
        }
        if (!heights.makeNormalMap(channel, scale) ||
            !normalMaps[i].createFromImage(std::move(heights), levels, D3DFMT_R8G8B8) ||
            !charged(budget, normalMaps[i])) {
            return false;
        }
    }
    return true;
}

bool buildHeightTextures(const AseScene& scene, int mipLevels, std::vector<TextureHolder>* textures,
                         SceneBudget* budget)
{
    const std::vector<std::string>& textureFiles = scene.textureFiles;
    std::vector<TextureHolder>& heightTextures = *textures;
    if (textureFiles.empty()) {
        return true;
    }
    heightTextures.clear();
    heightTextures.resize(textureFiles.size());
    for (size_t i = 0; i < textureFiles.size(); ++i) {
        const std::string& path = textureFiles[i];
        if (path.find('.') == std::string::npos) {
            return false;
        }
        Image heights;
        if (!readHeightMap(scene.directory, path, heights)) {
            showError("Couldn't load height map to ", "Nemozem nacitat vyskovu mapu k ", path);
            return false;
        }
        // A one-byte grey picture becomes three equal bytes; other pictures stay as they are.
        heights.replicateChannel(3, 0);
        if (!heightTextures[i].createFromImage(std::move(heights), static_cast<UINT>(mipLevels), D3DFMT_R8G8B8) ||
            !charged(budget, heightTextures[i])) {
            return false;
        }
    }
    return true;
}
