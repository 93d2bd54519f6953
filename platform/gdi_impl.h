// Inside the layer: the Qt objects behind contexts, bitmaps and fonts.
#pragma once

#include "platform/gdi.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>

struct BitmapImpl {
    QImage image;
};

struct FontImpl {
    QFont font;
    int cellHeight = 0;
};

struct DCImpl {
    // A window's paint context draws with `painter` on `window`; a memory context into the
    // bitmap selected into it.
    std::unique_ptr<QImage> scratch; // where a paint context outside a paint event draws
    std::unique_ptr<QPainter> painter;
    QPointer<QWidget> window;
    CBitmap* bitmap = nullptr;
    CFont* font = nullptr;
    COLORREF textColour = 0;
    int bkMode = OPAQUE;
    bool memory = false;
};

namespace platform {
// The cell height the font finder settled on, and its family, for tests.
QFont FontForCellHeight(const QString& face, int cellHeight);
} // namespace platform
