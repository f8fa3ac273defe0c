#pragma once
// Helpers for the picture codec tests: fixtures, outside tools, pixel comparison.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace tarnwick::test {

// A picture under the shared fixtures' images/ folder; empty when absent.
QString ImageFixture(const QString &relative);
bool HaveTool(const QString &name);
// Runs an outside tool; its standard output, or empty on failure.
QByteArray ToolOutput(const QString &program, const QStringList &args);
// A binary PPM (P6) or PGM (P5) as RGB32.
QImage ParsePnm(const QByteArray &bytes);
// ImageMagick's decoding of the first frame, as ARGB32.
QImage ImageMagickPixels(const QString &path);
// The first pixel where two pictures differ by more than `tolerance` in a channel ("" when
// none); fully transparent pixels match.
QString FirstDifference(const QImage &a, const QImage &b, int tolerance = 0);

} // namespace tarnwick::test
