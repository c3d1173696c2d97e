// The start-up settings reader on arbitrary bytes: every line splits within its buffers and
// every value is read without overflow, whatever the file holds.
#include "app/process/globals.h"
#include "app/process/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    startupSettings = StartupSettings{};
    englishLanguage = true;
    readStartupSettingsFrom(file);
    std::fclose(file);
    // Zero sizes never survive the reading.
    if (startupSettings.width == 0 || startupSettings.height == 0 || startupSettings.colorBits == 0) {
        __builtin_trap();
    }
    return 0;
}
