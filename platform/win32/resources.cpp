// The program's resources and the icons among them. An icon group is kept as the bytes of an
// .ico file; LoadIcon reads its 32-bit pictures once and hands out the same icon afterwards, as
// the system shares icons loaded from a module.
#include "platform/win32/internal.h"
#include "platform/win32_resources.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace {

struct Resource {
    const unsigned char* data;
    std::size_t size;
};

std::map<std::pair<int, int>, Resource>& resources()
{
    static std::map<std::pair<int, int>, Resource> table;
    return table;
}

std::map<int, std::unique_ptr<HICON__>>& loadedIcons()
{
    static std::map<int, std::unique_ptr<HICON__>> icons;
    return icons;
}

std::map<HWND, HICON>& iconsOfWindows()
{
    static std::map<HWND, HICON> icons;
    return icons;
}

std::uint32_t little(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// One picture of the directory: a 32-bit bitmap (header, colours bottom row first, then the
// 1-bit mask). Pictures of other kinds, or whose numbers do not add up, are left out.
bool readPicture(const unsigned char* image, std::size_t size, int width, int height, HICON__::Picture* out)
{
    if (size < 40 || little(image, 4) < 40) {
        return false;
    }
    const std::size_t header = little(image, 4);
    const auto bitmapWidth = static_cast<std::int32_t>(little(image + 4, 4));
    const auto bitmapHeight = static_cast<std::int32_t>(little(image + 8, 4));
    const int bits = static_cast<int>(little(image + 14, 2));
    const std::uint32_t compression = little(image + 16, 4);
    if (bitmapWidth != width || bitmapHeight != 2 * height || bits != 32 || compression != 0 || header > size) {
        return false;
    }
    const std::size_t colours = static_cast<std::size_t>(width) * height * 4;
    const std::size_t maskRow = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    if (size - header < colours + maskRow * height) {
        return false;
    }
    const unsigned char* pixels = image + header;
    const unsigned char* mask = pixels + colours;
    out->width = width;
    out->height = height;
    out->argb.assign(static_cast<std::size_t>(width) * height, 0);
    bool anyAlpha = false;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<std::size_t>(row) * width + x) * 4;
            anyAlpha = anyAlpha || p[3] != 0;
        }
    }
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row;  // stored bottom row first
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<std::size_t>(row) * width + x) * 4;
            // Without any alpha the mask says what is transparent (bit set).
            const bool masked = (mask[static_cast<std::size_t>(row) * maskRow + x / 8] >> (7 - x % 8)) & 1;
            const std::uint32_t alpha = anyAlpha ? p[3] : (masked ? 0u : 255u);
            out->argb[static_cast<std::size_t>(y) * width + x] =
                (alpha << 24) | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
        }
    }
    return true;
}

// The pictures of an .ico file; none when the directory itself is broken.
std::unique_ptr<HICON__> readIconGroup(const unsigned char* data, std::size_t size)
{
    if (size < 6 || little(data, 2) != 0 || little(data + 2, 2) != 1) {
        return nullptr;
    }
    const std::size_t count = little(data + 4, 2);
    if (count == 0 || size < 6 + 16 * count) {
        return nullptr;
    }
    auto icon = std::make_unique<HICON__>();
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + 6 + 16 * i;
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int height = entry[1] == 0 ? 256 : entry[1];
        const std::size_t length = little(entry + 8, 4);
        const std::size_t offset = little(entry + 12, 4);
        if (offset > size || length > size - offset) {
            continue;
        }
        HICON__::Picture picture;
        if (readPicture(data + offset, length, width, height, &picture)) {
            icon->pictures.push_back(std::move(picture));
        }
    }
    if (icon->pictures.empty()) {
        return nullptr;
    }
    return icon;
}

}  // namespace

namespace kx {

bool addResource(ResourceType type, int id, const unsigned char* data, std::size_t size)
{
    resources()[{static_cast<int>(type), id}] = Resource{data, size};
    loadedIcons().erase(id);
    return true;
}

}  // namespace kx

HICON LoadIcon(HINSTANCE, LPCSTR name)
{
    // Only the program's own icon groups, named by number; system icons are not provided.
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id == 0 || id > 0xFFFF) {
        return nullptr;
    }
    auto& icons = loadedIcons();
    const auto loaded = icons.find(static_cast<int>(id));
    if (loaded != icons.end()) {
        return loaded->second.get();
    }
    const auto found = resources().find({static_cast<int>(kx::ResourceType::IconGroup), static_cast<int>(id)});
    if (found == resources().end()) {
        return nullptr;
    }
    std::unique_ptr<HICON__> icon = readIconGroup(found->second.data, found->second.size);
    HICON handle = icon.get();
    if (icon) {
        icons[static_cast<int>(id)] = std::move(icon);
    }
    return handle;
}

namespace win32 {

void setWindowIcon(SDL_Window* window, HICON icon)
{
    if (window == nullptr || icon == nullptr || icon->pictures.empty()) {
        return;
    }
    const HICON__::Picture* largest = &icon->pictures[0];
    for (const HICON__::Picture& p : icon->pictures) {
        if (p.width * p.height > largest->width * largest->height) {
            largest = &p;
        }
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Uint32*>(largest->argb.data()), largest->width,
                                                              largest->height, 32, largest->width * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
        SDL_SetWindowIcon(window, surface);  // SDL keeps its own copy
        SDL_FreeSurface(surface);
    }
}

HICON windowIcon(HWND window)
{
    const auto found = iconsOfWindows().find(window);
    return found != iconsOfWindows().end() ? found->second : nullptr;
}

void rememberWindowIcon(HWND window, HICON icon)
{
    if (icon != nullptr) {
        iconsOfWindows()[window] = icon;
    } else {
        iconsOfWindows().erase(window);
    }
}

}  // namespace win32
