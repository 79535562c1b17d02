// The printer's graphics state as the device remembers it: ROP, brush and
// pen colours, line attributes, the clip and each object kind's rendering.
// Drawing code asks for a state here and an operator is written only when
// the printer's state differs; a page start forgets all of it, because the
// printer resets its graphics state with the page.
#pragma once

#include "winplat/engine.h"
#include "winplat/engine_paths.h"

struct PDEV;

// StateValid bits: a cached value counts only while its bit is set.
inline constexpr DWORD kPenWidthValid = 0x1;
inline constexpr DWORD kDashModeValid = 0x4;
inline constexpr DWORD kClipSet = 0x10;
inline constexpr DWORD kLineCapValid = 0x80;
inline constexpr DWORD kLineJoinValid = 0x100;
inline constexpr DWORD kMiterLimitValid = 0x400;
inline constexpr DWORD kRop3Valid = 0x800;

// Brush and pen source kinds beyond the null and not-yet-sent ones.
inline constexpr BYTE kSourceRGB = 0, kSourceGray = 1, kSourcePattern = 2, kSourceBlackWhite = 3;
// PCL XL colour spaces.
inline constexpr BYTE kSpaceGray = 1, kSpaceRGB = 2;
// Dash modes.
inline constexpr LONG kDashSolid = 0, kDashStyled = 7;
// Object types of SelectObjectRendering.
inline constexpr BYTE kObjectText = 0, kObjectImageDirect = 2, kObjectImage1 = 3, kObjectImage4 = 4,
                      kObjectImage8 = 5, kObjectVector = 9;
// The colour a pen of a brush without a solid colour is drawn in.
inline constexpr ULONG kUnrealizedPenColor = 0x7F7F7F;

enum class SolidTarget { Brush, Pen };

// True on a colour device.
bool IsColorPdev(const PDEV* pdev);
// The gray level of a colour 0x00BBGGRR through the device's gray tables.
BYTE GrayOfColor(const PDEV* pdev, ULONG color);

void SetROPCached(PDEV* pdev, ULONG rop, bool rop2Mode);
// The ROP of a ROP4 or mix: its high byte, or in ROP2 mode the low byte when
// the high one maps to the destination alone.
ULONG RopOfMix(ULONG mix, bool rop2Mode);
int SelectBrushAndROP(PDEV* pdev, ULONG mix, POINTL* brushOrigin, BRUSHOBJ* brush, bool rop2Mode);
int SetPenAndROP(PDEV* pdev, ULONG mix, POINTL* brushOrigin, BRUSHOBJ* pen, bool rop2Mode);
void SetSolidSource(PDEV* pdev, ULONG color, SolidTarget target);
void SetBrushColor(PDEV* pdev, ULONG color);

void SetLineCap(PDEV* pdev, BYTE cap);
void SetLineJoin(PDEV* pdev, BYTE join);
void SetMiterLimit(PDEV* pdev, LONG limit);
void SetPenWidthCached(PDEV* pdev, LONG width);
void SetLineDashMode(PDEV* pdev, LONG mode);
void SetLineAttributes(PDEV* pdev, const LINEATTRS* line, XFORMOBJ* xform);
void SetLineStyle(PDEV* pdev, const LINEATTRS* line, XFORMOBJ* xform);
// Frees the remembered style and its entries.
void ClearLineStyleCopy(PDEV* pdev);
LONG TransformedWidth(XFORMOBJ* xform, float width);

// 1 when a clip is set afterwards, 0 when none is (or the engine gave no
// clip path). `complexSent` is set when a complex clip was sent.
int SelectClip(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, bool* complexSent);
void ClearClip(PDEV* pdev);

int SelectObjectRendering(PDEV* pdev, BYTE type);
void ResetColorTreatmentCache(PDEV* pdev);
