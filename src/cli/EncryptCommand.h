#pragma once
// `tarnwick-cli encrypt ...` and `tarnwick-cli decrypt ...`.

#include <QStringList>
#include <QTextStream>

namespace tarnwick::cli {

// encrypt FILE... [--level 1|0|default|9] [--delete-source] --password-file F
int EncryptCommand(const QStringList &args, QTextStream &out, QTextStream &err);
// decrypt FILE.encr... --password-file F [--out DIR]
int DecryptCommand(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace tarnwick::cli
