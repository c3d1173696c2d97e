// TextureHolder: texture creation through the D3DX loaders.

#include "image/texture_holder.h"

#include "app/process/globals.h"
#include "image/image.h"
#include "platform/d3dx8.h"

bool TextureHolder::createFromFileQuietly(const char* path, UINT mipLevels, D3DFORMAT format)
{
    release();
    HRESULT result = D3DXCreateTextureFromFileExA(device, path, 0, 0, mipLevels, 0, format, D3DPOOL_DEFAULT,
                                                  D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture);
    if (FAILED(result)) {
        release();
        return false;
    }
    return true;
}

bool TextureHolder::createFromFile(const char* path, UINT mipLevels, D3DFORMAT format)
{
    if (createFromFileQuietly(path, mipLevels, format)) {
        return true;
    }
    // The same caption in both languages.
    MessageBox(mainWindow, path, "Nenájdený súbor", MB_OK);
    return false;
}

std::uint64_t TextureHolder::bytes() const
{
    if (texture == nullptr) {
        return 0;
    }
    std::uint64_t total = 0;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc))) {
            total += std::uint64_t{desc.Width} * desc.Height * 4;
        }
    }
    return total;
}

namespace {

bool createFromBitmap(TextureHolder& holder, const std::vector<BYTE>& file, UINT mipLevels, D3DFORMAT format)
{
    holder.release();
    HRESULT result = D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), 0, 0,
                                                         mipLevels, 0, format, D3DPOOL_DEFAULT, D3DX_FILTER_BOX,
                                                         D3DX_FILTER_BOX, 0, nullptr, nullptr, &holder.texture);
    if (FAILED(result)) {
        holder.release();
        return false;
    }
    return true;
}

}  // namespace

bool TextureHolder::createFromImage(const Image& image, UINT mipLevels, D3DFORMAT format)
{
    if (image.pixels.empty()) {
        return false;
    }
    const std::vector<BYTE> file = image.toBitmapFile();
    return !file.empty() && createFromBitmap(*this, file, mipLevels, format);
}

bool TextureHolder::createFromImage(Image&& image, UINT mipLevels, D3DFORMAT format)
{
    if (image.pixels.empty()) {
        return false;
    }
    const std::vector<BYTE> file = image.toBitmapFile();
    if (file.empty()) {
        return false;
    }
    image.clear();
    return createFromBitmap(*this, file, mipLevels, format);
}
