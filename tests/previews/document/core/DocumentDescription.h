#pragma once
// A canonical text summary of a QTextDocument's structure, for comparing documents in tests.

#include <QString>

#include <ostream>

class QTextDocument;

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace tarnwick::document::test {

// One line per block: [table r,c] [list style] alignment | runs, each run as
// "text" with its b/i/u/s marks, images as <image WxH>.
QString DescribeDocument(const QTextDocument &doc);
// The text with paragraphs separated by "\n" and U+00A0 kept.
QString RawText(const QTextDocument &doc);
// Runs a tool with a 60 s limit; empty when it is not installed or fails.
QByteArray RunTool(const QString &program, const QStringList &args, const QString &workDir = {});
bool HasTool(const QString &program);
// LibreOffice's -env:UserInstallation argument: one private profile for the whole test run.
QString SofficeProfile();

} // namespace tarnwick::document::test
