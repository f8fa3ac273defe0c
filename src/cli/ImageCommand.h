#pragma once
// `tarnwick-cli image info FILE` and `tarnwick-cli image convert IN OUT`.

#include <QStringList>
#include <QTextStream>

namespace tarnwick::cli {

int ImageCommand(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace tarnwick::cli
