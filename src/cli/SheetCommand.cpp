#include "cli/SheetCommand.h"

#include "cli/CliCommands.h"
#include "previews/spreadsheet/ExcelMask.h"
#include "previews/spreadsheet/XLSRead.h"

#include <QDate>
#include <QFileDevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tarnwick::cli {

using spreadsheet::TXLSRead;
using spreadsheet::XLSError;

QString EscapeCellText(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
    case '\t': out += QLatin1String("\\t"); break;
    case '\n': out += QLatin1String("\\n"); break;
    case '\r': out += QLatin1String("\\r"); break;
    case '\\': out += QLatin1String("\\\\"); break;
    default: out += c;
    }
  }
  return out;
}

void AppendEscapedUtf8(QStringView text, std::string &out) {
  const char16_t *p = text.utf16();
  const char16_t *const end = p + text.size();
  while (p < end) {
    if (*p >= 0x80) { // a run of other characters goes through the codec
      const char16_t *q = p;
      while (q < end && *q >= 0x80)
        ++q;
      const QByteArray utf8 = QStringView(p, q - p).toUtf8();
      out.append(utf8.constData(), size_t(utf8.size()));
      p = q;
      continue;
    }
    const char16_t *q = p; // a run of plain ASCII is copied as it is
    while (q < end && *q < 0x80 && *q != '\t' && *q != '\n' && *q != '\r' && *q != '\\')
      ++q;
    if (q > p) {
      const size_t at = out.size();
      out.resize(at + size_t(q - p));
      for (char *d = out.data() + at; p < q; ++p)
        *d++ = char(*p);
      continue;
    }
    switch (*p) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\\': out += "\\\\"; break;
    }
    ++p;
  }
}

namespace {
// Whether the shortest text of `value` has 16 significant digits ending in 5: the only values
// that may lie exactly halfway between two 15-digit texts.
bool isHalfwayAt15Digits(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  int digits = 0;
  char last = 0;
  for (const char *c = buf; c < res.ptr && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9' && (digits > 0 || *c != '0')) {
      ++digits;
      last = *c;
    }
  return digits == 16 && last == '5';
}
} // namespace

void AppendGeneralNumber(double value, std::string &out) {
  if (!std::isfinite(value)) {
    out += "#NUM!";
    return;
  }
  char buf[64];
  if (value == 0)
    value = 0; // no "-0"
  if (isHalfwayAt15Digits(value)) { // rounds half up there, where to_chars rounds half to even
    const QByteArray text = spreadsheet::GeneralNumberText(value, QLocale::c()).toLatin1();
    out.append(text.constData(), size_t(text.size()));
    return;
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  for (char *c = buf; c < res.ptr; ++c)
    out += *c == 'e' ? 'E' : *c;
}

QString IsoDateText(double serial) {
  constexpr qint64 kMsPerDay = 86400000;
  // Day 60 is the 29 February 1900 the 1900 date system counts but the calendar does not have.
  if (!(serial >= 0 && serial < 2958466) || (serial >= 60 && serial < 61)) {
    std::string s;
    AppendGeneralNumber(serial, s);
    return QString::fromStdString(s);
  }
  qint64 days = qint64(std::floor(serial));
  qint64 ms = std::llround((serial - double(days)) * double(kMsPerDay));
  if (ms >= kMsPerDay) {
    ++days;
    ms -= kMsPerDay;
  }
  char time[32];
  const int h = int(ms / 3600000), m = int(ms / 60000 % 60), sec = int(ms / 1000 % 60), milli = int(ms % 1000);
  if (milli)
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", h, m, sec, milli);
  else
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", h, m, sec);
  if (days == 0)
    return QString::fromLatin1(time);
  // Serials before day 60 count from 31 December 1899, later ones from the 30th.
  const QDate date = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days);
  QString text = date.toString(Qt::ISODate);
  if (ms)
    text += QLatin1Char('T') + QLatin1String(time);
  return text;
}

namespace {

// One worksheet's lines, kept in the order the cells arrive (in blocks, so that growing never
// copies them) and sorted by (row, column) when written; a cell given twice keeps its last line.
class SheetLines {
public:
  void start(const QString &sheetName) {
    m_blocks.clear();
    m_lines.clear();
    m_sorted = true;
    m_prefix.clear();
    AppendEscapedUtf8(sheetName, m_prefix);
    m_prefix += '\t';
  }
  // Begins the line of a cell; the caller appends the text and then calls endLine().
  std::string &beginLine(int row, int col, const char *type) {
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(col);
    if (!m_lines.empty() && key <= m_lines.back().key)
      m_sorted = false;
    if (m_blocks.empty() || m_blocks.back().size() >= kBlock) {
      m_blocks.emplace_back();
      m_blocks.back().reserve(kBlock + kBlock / 16);
    }
    std::string &text = m_blocks.back();
    m_lines.push_back({key, quint32(m_blocks.size() - 1), quint32(text.size())});
    text += m_prefix;
    appendInt(text, row);
    text += '\t';
    appendInt(text, col);
    text += '\t';
    text += type;
    text += '\t';
    return text;
  }
  void endLine() { m_blocks.back() += '\n'; }
  void line(int row, int col, const char *type, QStringView text) {
    AppendEscapedUtf8(text, beginLine(row, col, type));
    endLine();
  }

  // Writes the lines in (row, column) order with `write(data, size)`.
  template <class Write> void writeSorted(Write &&write) {
    if (m_sorted) {
      for (const std::string &block : m_blocks)
        write(block.data(), block.size());
      return;
    }
    std::vector<size_t> order(m_lines.size());
    for (size_t i = 0; i < order.size(); ++i)
      order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return m_lines[a].key < m_lines[b].key; });
    std::string chunk;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && m_lines[order[k + 1]].key == m_lines[order[k]].key)
        continue; // a later line for the same cell follows
      const size_t i = order[k];
      const std::string &block = m_blocks[m_lines[i].block];
      const size_t end = i + 1 < m_lines.size() && m_lines[i + 1].block == m_lines[i].block ? m_lines[i + 1].begin : block.size();
      chunk.append(block, m_lines[i].begin, end - m_lines[i].begin);
      if (chunk.size() >= kBlock) {
        write(chunk.data(), chunk.size());
        chunk.clear();
      }
    }
    write(chunk.data(), chunk.size());
  }

private:
  static constexpr size_t kBlock = 4 << 20;
  struct Line {
    quint64 key;
    quint32 block, begin;
  };
  static void appendInt(std::string &text, int v) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    text.append(buf, size_t(res.ptr - buf));
  }

  std::vector<std::string> m_blocks;
  std::string m_prefix;
  std::vector<Line> m_lines;
  bool m_sorted = true;
};

// Sends bytes to the stream's device, or through the stream when it has none.
class DumpOutput {
public:
  explicit DumpOutput(QTextStream &out) : m_out(out) {
    m_out.flush();
  }
  void flush() {
    if (auto *file = qobject_cast<QFileDevice *>(m_out.device()))
      file->flush();
  }
  void operator()(const char *data, size_t size) {
    if (size == 0)
      return;
    if (QIODevice *dev = m_out.device())
      dev->write(data, qint64(size));
    else
      m_out << QString::fromUtf8(data, qsizetype(size));
  }

private:
  QTextStream &m_out;
};

// Reads every worksheet in one pass; each sheet's lines are written when the next sheet starts.
void dumpWorkbook(const QString &path, bool values, DumpOutput &write) {
  TXLSRead r;
  r.FileName = path;
  r.FuncArgSeparator = QStringLiteral(";");
  r.Locale = QLocale::c();
  SheetLines lines;
  bool open = false;
  auto finish = [&] {
    if (open)
      lines.writeSorted(write);
    open = false;
  };
  std::vector<signed char> general; // per XF: -1 not known yet, else IsGeneralFormat
  r.OnSheet = [&](const QString &name, int, bool &readIt) {
    finish();
    general.clear(); // BIFF2-4 sheets bring their own formats
    readIt = true;
    open = true;
    lines.start(name);
  };
  // The formula text is shown for formula cells; their results only with --values, which also
  // writes numbers in the general format and dates in ISO 8601.
  auto skip = [values](bool isFormulaValue) { return isFormulaValue && !values; };
  auto isGeneral = [&](int xf) {
    if (xf < 0)
      return true;
    if (size_t(xf) >= general.size())
      general.resize(size_t(xf) + 1, -1);
    if (general[size_t(xf)] < 0)
      general[size_t(xf)] = r.IsGeneralFormat(xf) ? 1 : 0;
    return general[size_t(xf)] == 1;
  };
  r.OnNumberCell = [&](int c, int row, int xf, double v, bool f) {
    if (skip(f))
      return;
    if (values || isGeneral(xf)) {
      AppendGeneralNumber(v, lines.beginLine(row, c, "number"));
      lines.endLine();
    } else {
      lines.line(row, c, "number", r.FormatValue(xf, v));
    }
  };
  r.OnDateTimeCell = [&](int c, int row, int xf, double v, bool f) {
    if (!skip(f))
      lines.line(row, c, "date", values ? IsoDateText(v) : r.FormatValue(xf, v));
  };
  r.OnStringCell = [&](int c, int row, int, const QString &s, bool f) {
    if (!s.isEmpty() && !skip(f))
      lines.line(row, c, "string", s);
  };
  r.OnErrorCell = [&](int c, int row, int, const QString &s, bool f) {
    if (!skip(f))
      lines.line(row, c, "error", s);
  };
  r.OnBoolCell = [&](int c, int row, int, bool v, bool f) {
    if (!skip(f))
      lines.line(row, c, "boolean", v ? r.StrTRUE : r.StrFALSE);
  };
  if (!values)
    r.OnFormulaCell = [&](int c, int row, const QString &formula) {
      std::string &text = lines.beginLine(row, c, "formula");
      text += '=';
      AppendEscapedUtf8(formula, text);
      lines.endLine();
    };
  r.ReadWorkbook();
  finish();
}

} // namespace

int SheetCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
  QStringList rest = args;
  const bool values = rest.size() == 3 && rest[1] == QLatin1String("--values");
  if (values)
    rest.removeAt(1);
  if (rest.size() != 2 || rest[0] != QLatin1String("dump")) {
    err << "tarnwick-cli: sheet: usage: sheet dump [--values] FILE\n";
    return ExitUsage;
  }
  DumpOutput write(out);
  try {
    dumpWorkbook(rest[1], values, write);
  } catch (const XLSError &e) {
    write.flush();
    err << "tarnwick-cli: " << e.message() << "\n";
    return ExitFailure;
  }
  write.flush();
  return ExitOk;
}

} // namespace tarnwick::cli
