#pragma once
// Picture format by signature bytes.

#include <QByteArray>

namespace tarnwick::images {

// "bmp","gif","jpeg","pcx","png","tiff","ico","wmf","emf" or empty when unknown. PCX, whose
// signature is weakest, is tested last.
QByteArray SniffPictureFormat(const QByteArray &head);

// The format an extension names ("jpg" -> "jpeg", "tif" -> "tiff"); empty when none.
QByteArray FormatOfExtension(const QString &suffix);

} // namespace tarnwick::images
