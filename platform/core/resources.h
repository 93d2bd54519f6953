// The program's resources: dialog templates and strings are tables registered by the program;
// pictures and icons are files embedded with the resource system, found by their number.
#pragma once

#include "platform/core/dialog_template.h"

#include <string>

#include <cstddef>

struct StringResource {
    UINT id;
    const char* text;
};

struct ResourceTable {
    const DialogTemplate* const* dialogs;
    std::size_t dialogCount;
    const StringResource* strings;
    std::size_t stringCount;
};

namespace platform {

void RegisterResources(const ResourceTable* table);
const DialogTemplate* FindDialogTemplate(UINT id);
const char* FindString(UINT id);

// Embedded files: bitmap N is ":/kinetra/bitmap/N.bmp", icon N ":/kinetra/icon/N-32.png"
// and ":/kinetra/icon/N-16.png".
std::string BitmapResourcePath(UINT id);
std::string IconResourcePath(UINT id, int size);

} // namespace platform
