/*
 * Looks up dialogs and strings by number in the one registered table, and builds the paths of
 * embedded pictures from theirs.
 */
#include "platform/core/resources.h"

#include <string>

namespace platform {
namespace {
const ResourceTable* g_table = nullptr;
}

void RegisterResources(const ResourceTable* table) {
    // Only the pointer is kept, so the table must outlive later lookups; a second call replaces
    // the first table.
    g_table = table;
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    if (!g_table)
        return nullptr;
    // A linear search, so the first of two entries with the same number wins.
    for (std::size_t i = 0; i < g_table->dialogCount; ++i)
        if (g_table->dialogs[i]->id == id)
            return g_table->dialogs[i];
    return nullptr;
}

const char* FindString(UINT id) {
    if (!g_table)
        return nullptr;
    for (std::size_t i = 0; i < g_table->stringCount; ++i)
        if (g_table->strings[i].id == id)
            return g_table->strings[i].text;
    return nullptr;
}

std::string BitmapResourcePath(UINT id) {
    return ":/kinetra/bitmap/" + std::to_string(id) + ".bmp";
}

std::string IconResourcePath(UINT id, int size) {
    return ":/kinetra/icon/" + std::to_string(id) + "-" + std::to_string(size) + ".png";
}

} // namespace platform
