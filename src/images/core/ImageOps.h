#pragma once
// Picture operations of the image window. Pictures are of two kinds: 1-bit (Format_Mono) and
// "24-bit" (Format_RGB32, or Format_ARGB32 when the source has alpha).

#include <QColor>
#include <QImage>

class QPainterPath;

namespace tarnwick::images {

// The window's picture model for any loaded or pasted image.
QImage NormalizePicture(const QImage &image);
bool IsTrueColor(const QImage &image);

QImage FlipHorizontal(const QImage &image);
QImage FlipVertical(const QImage &image);
// Counter-clockwise by `degrees` (taken modulo 360); the canvas grows to the rotated bounds,
// uncovered corners take `background`. Right angles are exact.
QImage Rotate(const QImage &image, int degrees, bool antiAlias, const QColor &background);
// New canvas size, content unscaled at the top left; new area filled with `background`.
// A zero or negative size returns the picture unchanged.
QImage ResizeCanvas(const QImage &image, int width, int height, const QColor &background);
// Scales to width x height by area averaging; -1 for one side keeps the aspect ratio.
QImage Resample(const QImage &image, int width, int height);

// Operations on the area of `selection` (the whole picture when it is empty).
QImage Negative(const QImage &image, const QPainterPath &selection);
// BT.601 grey, stays 24-bit.
QImage GrayScale(const QImage &image, const QPainterPath &selection);
// Fills the area with `color`.
QImage FillArea(const QImage &image, const QPainterPath &selection, const QColor &color);
// The picture inside the selection's bounding rectangle, outside the shape filled with
// `background` (the whole picture when the selection is empty).
QImage CopyArea(const QImage &image, const QPainterPath &selection, const QColor &background);
// Draws `piece` unscaled at `topLeft`, or stretched into `target` (picture coordinates).
QImage PasteAt(const QImage &image, const QImage &piece, const QPoint &topLeft);
QImage PasteStretched(const QImage &image, const QImage &piece, const QRect &target);

// 2 for a 1-bit picture, the distinct RGB colours of the area for a 24-bit one, 0 otherwise.
int ColorCount(const QImage &image);
int ColorCount(const QImage &image, const QPainterPath &selection);
// `colors` 1..256: 1 or 2 give an ordered-dither black-and-white picture; otherwise a
// median-cut palette (exact when the picture has no more colours than asked).
QImage ReduceColors(const QImage &image, int colors);

} // namespace tarnwick::images
