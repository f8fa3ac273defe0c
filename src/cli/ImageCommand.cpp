/*
 * Checks the `image` subcommand's arguments and passes the work to the picture codecs: info prints
 * the fields PictureInfo returns, and convert loads one file and saves it to another. Argument
 * errors print the reason and the usage text and return ExitUsage. Codec errors print the path and
 * the codec's message and return ExitFailure.
 */
#include "cli/ImageCommand.h"

#include "cli/CliCommands.h"
#include "images/codecs/PictureIO.h"

namespace tarnwick::cli {

namespace {

const char kImageUsage[] = "Usage: tarnwick-cli image info FILE\n"
                           "       tarnwick-cli image convert IN OUT\n"
                           "OUT's extension picks the format: bmp, gif, jpg, jpeg, pcx, png, tif, tiff\n";

int ImageUsage(QTextStream &err, const QString &why) {
  err << "tarnwick-cli: " << why << "\n" << kImageUsage;
  return ExitUsage;
}

int Fail(QTextStream &err, const QString &path, const QString &why) {
  err << "tarnwick-cli: " << path << ": " << why << "\n";
  return ExitFailure;
}

int Info(const QString &path, QTextStream &out, QTextStream &err) {
  QString error;
  const auto info = images::PictureInfo(path, &error);
  if (!info)
    return Fail(err, path, error);
  out << "format: " << info->format << "\n"
      << "width: " << info->size.width() << "\n"
      << "height: " << info->size.height() << "\n"
      << "depth: " << info->depth << "\n"
      << "frames: " << info->frames << "\n";
  return ExitOk;
}

int Convert(const QString &in, const QString &outPath, QTextStream &err) {
  QString error;
  const QImage image = images::LoadPicture(in, &error);
  // A null image means the load failed. Load errors name the input path; save errors name the
  // output path.
  if (image.isNull())
    return Fail(err, in, error);
  if (!images::SavePicture(image, outPath, &error))
    return Fail(err, outPath, error);
  return ExitOk;
}

} // namespace

int ImageCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
  if (args.isEmpty())
    return ImageUsage(err, QStringLiteral("image: missing subcommand"));
  if (args[0] == QLatin1String("info")) {
    // No options are taken, so any extra argument is a usage error.
    if (args.size() != 2)
      return ImageUsage(err, QStringLiteral("image info needs FILE"));
    return Info(args[1], out, err);
  }
  if (args[0] == QLatin1String("convert")) {
    if (args.size() != 3)
      return ImageUsage(err, QStringLiteral("image convert needs IN and OUT"));
    return Convert(args[1], args[2], err);
  }
  return ImageUsage(err, QStringLiteral("image: unknown subcommand ") + args[0]);
}

} // namespace tarnwick::cli
