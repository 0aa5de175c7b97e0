// Gouraud: an opaque cube turning about three axes, its three nearest faces filled with
// colours interpolated from depth-shaded corners, seen through a 136-row window framed by two
// lines that the tick procedure grows and later erases.
#pragma once
#include <cstdint>

#include "gfx/fixpoint.h"

struct GouraudPoint {
  Fixed x, y, z;
};
struct ScreenPoint {
  int16_t column, row;
};
// One side of one row of the polygon being filled.
struct EdgeEntry {
  int16_t column;
  uint8_t colour;
};

inline constexpr int kGouraudCorners = 8;
inline constexpr int kGouraudFaceCount = 6;
inline constexpr int kEdgeRows = 512;

// The cube's corners (edge 100) and its faces, corner numbers 1..8 in drawing order.
extern const int16_t GouraudModel[kGouraudCorners][3];
extern const uint8_t GouraudFaces[kGouraudFaceCount][4];

// The first and last VirtualScreen row FillQuad fills, and the perspective's scale.
extern int16_t ClipTop;
extern int16_t ClipBottom;
extern Fixed ProjectionDivisor;

// The corners: the model (x 10), turned this frame, on the screen, and their colours.
extern GouraudPoint ModelVertices[kGouraudCorners];
extern GouraudPoint RotatedVertices[kGouraudCorners];
extern ScreenPoint ScreenVertices[kGouraudCorners];
extern uint8_t VertexShade[kGouraudCorners];
// Indexed 1..6 (entry 0 unused); SortFaces permutes them together.
extern int16_t FaceDepth[kGouraudFaceCount + 1];
extern int16_t FaceOrder[kGouraudFaceCount + 1];
// Sides 0 and 1 of rows 0..511, written by TraceEdge, read by FillQuad; never cleared, so a
// row keeps what the last polygon that reached it left there.
extern EdgeEntry EdgeTable[kEdgeRows][2];

// Called once by the part sequence after logo interlude 2; returns at tick 4,310 with
// GouraudTick still installed.
void RunGouraud();
// The tick procedure: turns the angles, grows, then erases the frame lines, fades the palette.
void GouraudTick();

// Called by RunGouraud before its frame loop: the shading ramp and the caption colours as
// targets, the line pen to 1, GouraudTick installed. Uploads nothing.
void SetUpGouraudPalette();
// Called by RunGouraud at entry: ModelVertices := GouraudModel x 10, whole numbers.
void BuildModelVertices();
// The frame's geometry, in this order: turn the corners, project and shade them, fill the
// three nearest faces into VirtualScreen.
void RotateModel();
void ProjectModel();
void DrawFaces();
// One frame of RunGouraud's loop: the geometry above into a cleared VirtualScreen, the caption
// once its tick has come, the band copied to the screen.
void GouraudFrame();
// Ascending by FaceDepth between lo and hi, carrying FaceOrder along.
void SortFaces(int16_t lo, int16_t hi);
void FillQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
              int16_t y4, uint8_t c1, uint8_t c2, uint8_t c3, uint8_t c4);
void TraceEdge(int16_t xa, int16_t ya, int16_t xb, int16_t yb, uint8_t ca, uint8_t cb);
// Columns xfrom .. xto - 1 of one VirtualScreen row, colours stepped in 8.8 fixed point.
void ShadedSpan(int16_t xfrom, int16_t xto, int16_t row, uint8_t cfrom, uint8_t cto);

// Sine and cosine of a 65,536-step angle as Fixed, truncated toward zero.
Fixed FixSin(uint16_t angle);
Fixed FixCos(uint16_t angle);
// The colour of a corner whose depth has the integer part zi (nearer is brighter).
uint8_t DepthShade(int16_t zi);

// Called by the program entry with the other module inits (and by tests to start clean): the
// module's variables back to their program-start values.
void InitGouraud();
