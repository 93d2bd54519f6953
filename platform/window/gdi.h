// Drawing: contexts, device-dependent bitmaps, fonts, text and solid fills.
#pragma once

#include "platform/core/cstring.h"

class CWnd;
struct HICON__;
using HICON = HICON__*;
struct DCImpl;
struct BitmapImpl;
struct FontImpl;
using HDC = DCImpl*;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes; // bytes of one row of pixels in the display's own format
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

int GetSystemMetrics(int index);

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual BOOL DeleteObject() = 0;
};

// A picture in the display's own pixel format, whose pixel bytes can be read and written as
// one block.
class CBitmap : public CGdiObject {
public:
    CBitmap();
    ~CBitmap() override;
    // Bitmap resource `id`, converted to the display's format (32 bits per pixel on 24- and
    // 32-bit displays, 8 on an 8-bit one).
    BOOL LoadBitmap(UINT id);
    BOOL DeleteObject() override;
    int GetObject(int bytes, void* object) const; // fills a BITMAP; 0 when there is none
    LONG GetBitmapBits(DWORD bytes, void* bits) const;
    LONG SetBitmapBits(DWORD bytes, const void* bits);
    bool IsEmpty() const { return m_impl == nullptr; }
    BitmapImpl* impl() const { return m_impl; }

private:
    BitmapImpl* m_impl = nullptr;
};

class CFont : public CGdiObject {
public:
    CFont();
    ~CFont() override;
    // A positive height is the character cell's, internal leading included, in pixels.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                    BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face);
    BOOL DeleteObject() override;
    FontImpl* impl() const { return m_impl; }

private:
    FontImpl* m_impl = nullptr;
};

class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    BOOL CreateCompatibleDC(CDC* dc); // a memory context that draws into its selected bitmap
    BOOL DeleteDC();

    CBitmap* SelectObject(CBitmap* bitmap); // returns the one it replaced
    CFont* SelectObject(CFont* font);
    int SetBkMode(int mode);                // TRANSPARENT or OPAQUE; returns the old mode
    COLORREF SetTextColor(COLORREF colour); // returns the old colour

    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource,
                DWORD rop);
    // Text with the top-left corner of its character cell at (x, y).
    BOOL TextOut(int x, int y, LPCSTR text, int length);
    BOOL TextOut(int x, int y, const CString& text) {
        return TextOut(x, y, text, text.GetLength());
    }
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    BOOL DrawIcon(int x, int y, HICON icon);

protected:
    HDC m_hDC = nullptr;
};

// The paint context of a window: made inside its paint message, drawing clipped to the region
// that needs painting (already erased to the background). Copies onto it reach the display
// at once.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

private:
    CWnd* m_pWnd;
};
