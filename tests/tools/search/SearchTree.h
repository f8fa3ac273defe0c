#pragma once
// A generated tree for the search tests, and the outside tools' answers over it.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarnwick::test {

using TPathOffsets = std::set<std::pair<QByteArray, qint64>>;

inline void WriteRaw(const QByteArray &path, const QByteArray &bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
  }
}

// Text, CRLF, binary and large files, blanks and a non-UTF-8 byte in names, a hidden
// folder, a dotless name, a link to a file, a link loop and a FIFO.
struct SearchTree {
  QTemporaryDir dir;
  QByteArray root;
  QByteArray p(const char *rel) const { return root + rel; }

  SearchTree() {
    root = QFile::encodeName(dir.path()) + '/';
    for (const char *d : {"dir with blanks", ".hidden", "bin", "big", "sub", "sub/deep", "loop"})
      ::mkdir(p(d).constData(), 0755);
    WriteRaw(p("plain.txt"), "hello kernel KERNEL Kernel kerne\n");
    WriteRaw(p("crlf file.TXT"), "line one kernel\r\nline two\r\nKernel\r\nstatic\r\n");
    WriteRaw(p("dir with blanks/notes .md"), "a static thing, kernels\n");
    WriteRaw(p(".hidden/secret.c"), "static int kernel;\n");
    WriteRaw(p("Makefile"), "kernel: static\n");
    WriteRaw(p("empty"), "");
    WriteRaw(p("sub/deep/x.h"), "#define KeRnEl 1\n");
    WriteRaw(p("caf\xe9 name.txt"), "latin kernel \xc9\xe9\n");
    QByteArray blob;
    for (int i = 0; i < 5000; ++i)
      blob.append(char((i * 7919) % 251));
    blob.insert(100, "kernel\0static", 13);
    blob.insert(4000, "KERNEL");
    blob.append("kernel");
    WriteRaw(p("bin/blob.bin"), blob);
    // Matches around every 1 KB and 64 KB boundary, so that reads split them.
    QByteArray large(3 * 1024 * 1024 + 77, '.');
    for (qsizetype at = 1021; at + 6 < large.size(); at += 1024)
      large.replace(at + (at / 1024) % 6, 6, (at / 1024) % 2 ? "kernel" : "Static");
    WriteRaw(p("big/large.dat"), large);
    (void)!::symlink("plain.txt", p("link.txt").constData());
    (void)!::symlink("..", p("loop/up").constData());
    ::mkfifo(p("pipe").constData(), 0644);
  }
  ~SearchTree() { ::unlink(p("caf\xe9 name.txt").constData()); } // Qt cannot name it
};

inline QString Tool(const char *name) { return QStandardPaths::findExecutable(QLatin1String(name)); }

inline QByteArray RunTool(const QString &program, const QStringList &args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  process.setProcessEnvironment(env);
  process.start(program, args);
  process.waitForFinished(60000);
  return process.readAllStandardOutput();
}

// grep -r -b -o -a -F [-i]: path and offset of every match.
inline TPathOffsets GrepOffsets(const QByteArray &root, const QByteArray &pattern, bool ignoreCase) {
  QStringList args = {QStringLiteral("-r"), QStringLiteral("-b"), QStringLiteral("-o"), QStringLiteral("-a"),
                      QStringLiteral("-F"), QStringLiteral("-D"), QStringLiteral("skip")};
  if (ignoreCase)
    args << QStringLiteral("-i");
  QTemporaryDir patternDir; // the pattern's bytes reach grep unchanged through a file
  const QByteArray patternFile = QFile::encodeName(patternDir.path()) + "/pattern";
  WriteRaw(patternFile, pattern);
  args << QStringLiteral("-f") << QFile::decodeName(patternFile) << QFile::decodeName(root);
  TPathOffsets result;
  for (QByteArray line : RunTool(Tool("grep"), args).split('\n')) {
    if (line.size() <= pattern.size())
      continue;
    line.chop(pattern.size() + 1); // ":" + the matched bytes
    const qsizetype colon = line.lastIndexOf(':');
    result.insert({line.left(colon), line.mid(colon + 1).toLongLong()});
  }
  return result;
}

inline std::set<QByteArray> Lines(const QByteArray &text) {
  std::set<QByteArray> lines;
  for (const QByteArray &line : text.split('\n'))
    if (!line.isEmpty())
      lines.insert(line);
  return lines;
}

} // namespace tarnwick::test
