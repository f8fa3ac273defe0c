/*
 * Writes LHA archives. Lh5Encode compresses data as -lh5- blocks of up to 16384 symbols, each
 * block with its own Huffman tables. TMatcher turns the input into literal and match symbols;
 * TBlockWriter counts their frequencies, gets lengths from CodeLengths and canonical codes from
 * Codes, and emits tables and symbols through TBitWriter. TLha::Rewrite reads the existing
 * archive, finds its members with WalkLhaMembers, copies the kept ones byte for byte, appends new
 * ones through WriteMember and ends with a zero byte before committing.
 */
#include "archives/engine/LhaWriter.h"

#include "archives/engine/ArcCodecs.h"
#include "archives/engine/Lh1Encoder.h"
#include "archives/engine/ZipCommon.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <queue>
#include <sys/stat.h>
#include <vector>

namespace tarnwick::archives {

namespace {

// An 8 KB window: distances run 1 to 8192, so distance - 1 fits in 13 bits.
constexpr int kDictBits = 13;
constexpr size_t kDict = size_t(1) << kDictBits;
// Matches of 3 to 256 bytes give length codes 256 to 509 after the 256 literals, hence kCharCodes
// of 510.
constexpr int kThreshold = 3;
constexpr int kMaxMatch = 256;
constexpr int kCharCodes = 510;
constexpr int kCharBits = 9;
constexpr int kLenCodes = 19;
constexpr int kLenBits = 5;
// Position codes 0 to 13 are the bit lengths of distance - 1, at most 13 for this window.
constexpr int kPosCodes = 14;
constexpr int kPosBits = 4;
constexpr int kMaxCodeLen = 16;
// The symbol count of a block is written in 16 bits, so it must stay below 65536.
constexpr size_t kBlockSymbols = 16384;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 128;

class TBitWriter {
public:
  // Writes the low n bits of value, most significant first; n of 0 writes nothing, which is how a
  // symbol with a zero-length code costs no bits.
  void Put(int n, unsigned value) {
    for (int i = n - 1; i >= 0; --i) {
      m_acc = uint8_t((m_acc << 1) | ((value >> i) & 1));
      if (++m_have == 8) {
        m_out.append(char(m_acc));
        m_have = 0;
        m_acc = 0;
      }
    }
  }
  QByteArray Finish() {
    // The last byte is padded with zero bits.
    if (m_have)
      m_out.append(char(m_acc << (8 - m_have)));
    return m_out;
  }

private:
  QByteArray m_out;
  uint8_t m_acc = 0;
  int m_have = 0;
};

// Huffman code lengths of at most kMaxCodeLen bits; frequencies are halved until they fit.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> freq) {
  const size_t n = freq.size();
  for (;;) {
    std::vector<uint8_t> len(n, 0);
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    // Room for the n leaves plus the at most n - 1 merged nodes.
    std::vector<int> parent(2 * n, -1);
    for (size_t i = 0; i < n; ++i)
      if (freq[i])
        heap.push({freq[i], int(i)});
    int next = int(n);
    // Merges the two lightest nodes each round; equal frequencies are ordered by node id, so the
    // result is deterministic.
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      parent[size_t(a.second)] = parent[size_t(b.second)] = next;
      heap.push({a.first + b.first, next++});
    }
    int longest = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!freq[i])
        continue;
      // A symbol's code length is its depth, counted by walking parent links to the root.
      int depth = 0;
      for (int at = int(i); parent[size_t(at)] >= 0; at = parent[size_t(at)])
        ++depth;
      len[i] = uint8_t(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= kMaxCodeLen)
      return len;
    // Halving, with every used symbol kept at least 1, flattens the counts; the tree is rebuilt
    // until no code exceeds 16 bits.
    for (uint32_t &f : freq)
      if (f)
        f = std::max<uint32_t>(1, f >> 1);
  }
}

// Canonical codes (shorter first, then by symbol), as the decoder assigns them.
std::vector<uint16_t> Codes(const std::vector<uint8_t> &len) {
  std::array<int, kMaxCodeLen + 2> count{}, next{};
  for (uint8_t l : len)
    ++count[l];
  // Unused symbols must not take part in the numbering.
  count[0] = 0;
  int code = 0;
  for (int l = 1; l <= kMaxCodeLen; ++l) {
    // Each length's first code follows the shorter lengths' codes, shifted left: lengths 1, 2, 2
    // give codes 0, 10 and 11.
    code = (code + count[size_t(l - 1)]) << 1;
    next[size_t(l)] = code;
  }
  std::vector<uint16_t> out(len.size(), 0);
  for (size_t i = 0; i < len.size(); ++i)
    if (len[i])
      out[i] = uint16_t(next[len[i]]++);
  return out;
}

// Counts the symbols with nonzero frequency and leaves the last in `only`, the single one when the
// count is 1; `only` is untouched when none is used.
int UsedSymbols(const std::vector<uint32_t> &freq, int &only) {
  int used = 0;
  for (size_t i = 0; i < freq.size(); ++i)
    if (freq[i]) {
      ++used;
      only = int(i);
    }
  return used;
}

struct TSymbol {
  uint16_t c;   // literal, or 256 + length - 3
  uint16_t pos; // distance - 1 for matches
};

// The bit length of p: 0 gives 0, 1 gives 1, 5 (binary 101) gives 3.
int PosCode(unsigned p) {
  int bits = 0;
  while (p) {
    ++bits;
    p >>= 1;
  }
  return bits;
}

class TBlockWriter {
public:
  explicit TBlockWriter(TBitWriter &bits) : m_bits(bits) {}

  void Write(const std::vector<TSymbol> &block) {
    std::vector<uint32_t> cf(kCharCodes, 0), pf(kPosCodes, 0);
    for (const TSymbol &s : block) {
      ++cf[s.c];
      if (s.c >= 256)
        ++pf[size_t(PosCode(s.pos))];
    }
    // A block is its symbol count, the character table, the position table, then the coded
    // symbols.
    m_bits.Put(16, unsigned(block.size()));
    int onlyC = 0, onlyP = 0;
    std::vector<uint8_t> clen(kCharCodes, 0), plen(kPosCodes, 0);
    // With one character in use, a zero-size length table and a zero count announce that single
    // character; its length stays 0, so the symbols below cost no bits.
    if (UsedSymbols(cf, onlyC) < 2) {
      m_bits.Put(kLenBits, 0);
      m_bits.Put(kLenBits, 0);
      m_bits.Put(kCharBits, 0);
      m_bits.Put(kCharBits, unsigned(onlyC));
    } else {
      clen = CodeLengths(cf);
      WriteCharLengths(clen);
    }
    // A block with no matches takes this path too, with position code 0.
    if (UsedSymbols(pf, onlyP) < 2) {
      m_bits.Put(kPosBits, 0);
      m_bits.Put(kPosBits, unsigned(onlyP));
    } else {
      plen = CodeLengths(pf);
      WritePtLengths(plen, kPosBits, -1);
    }
    const std::vector<uint16_t> ccode = Codes(clen), pcode = Codes(plen);
    for (const TSymbol &s : block) {
      m_bits.Put(clen[s.c], ccode[s.c]);
      if (s.c < 256)
        continue;
      const int pc = PosCode(s.pos);
      m_bits.Put(plen[size_t(pc)], pcode[size_t(pc)]);
      // The top bit of pos is implied by its code, so only pc - 1 bits follow: pos 5 is code 3
      // then the two bits 01.
      if (pc > 1)
        m_bits.Put(pc - 1, s.pos & ((1u << (pc - 1)) - 1));
    }
  }

private:
  void WritePtLengths(const std::vector<uint8_t> &len, int nbit, int special) {
    int n = int(len.size());
    // Trailing zero lengths are left out and the count says how many follow.
    while (n > 0 && len[size_t(n - 1)] == 0)
      --n;
    m_bits.Put(nbit, unsigned(n));
    int i = 0;
    while (i < n) {
      const int k = len[size_t(i++)];
      // Lengths up to 6 take 3 bits; 7 and up start with 111 and add k - 7 more one bits and a
      // closing zero, so 8 is 11110.
      if (k <= 6)
        m_bits.Put(3, unsigned(k));
      else
        m_bits.Put(k - 3, (1u << (k - 3)) - 2);
      // After the third length of the length table, two bits tell how many of entries 3 to 5 are
      // zero and skipped.
      if (i == special) {
        while (i < 6 && i < n && len[size_t(i)] == 0)
          ++i;
        m_bits.Put(2, unsigned((i - 3) & 3));
      }
    }
  }

  // The character lengths as a stream of length-table symbols: runs of zeros and lengths + 2.
  void WriteCharLengths(const std::vector<uint8_t> &clen) {
    int n = kCharCodes;
    while (n > 0 && clen[size_t(n - 1)] == 0)
      --n;
    std::vector<std::pair<int, int>> items; // symbol, extra value
    for (int i = 0; i < n;) {
      if (clen[size_t(i)]) {
        // A used length l is sent as l + 2, so lengths 1 to 16 become symbols 3 to 18 beside the
        // three run symbols.
        items.push_back({clen[size_t(i)] + 2, 0});
        ++i;
        continue;
      }
      int run = 0;
      while (i < n && clen[size_t(i)] == 0) {
        ++i;
        ++run;
      }
      // Zero runs: one or two as single 0 symbols, 3 to 18 as symbol 1 with a 4-bit run - 3, 19 as
      // a 0 then an 18-run, 20 or more as symbol 2 with a 9-bit run - 20.
      if (run <= 2) {
        for (int k = 0; k < run; ++k)
          items.push_back({0, 0});
      } else if (run <= 18) {
        items.push_back({1, run - 3});
      } else if (run == 19) {
        items.push_back({0, 0});
        items.push_back({1, 15});
      } else {
        items.push_back({2, run - 20});
      }
    }
    std::vector<uint32_t> tf(kLenCodes, 0);
    for (const auto &it : items)
      ++tf[size_t(it.first)];
    int onlyT = 0;
    std::vector<uint8_t> tlen(kLenCodes, 0);
    // A single table symbol is announced like the single character above, with no bits per item.
    if (UsedSymbols(tf, onlyT) < 2) {
      m_bits.Put(kLenBits, 0);
      m_bits.Put(kLenBits, unsigned(onlyT));
    } else {
      tlen = CodeLengths(tf);
      // Special position 3 turns on the two-bit zero count for the length table only.
      WritePtLengths(tlen, kLenBits, 3);
    }
    const std::vector<uint16_t> tcode = Codes(tlen);
    m_bits.Put(kCharBits, unsigned(n));
    for (const auto &it : items) {
      m_bits.Put(tlen[size_t(it.first)], tcode[size_t(it.first)]);
      if (it.first == 1)
        m_bits.Put(4, unsigned(it.second));
      else if (it.first == 2)
        m_bits.Put(kCharBits, unsigned(it.second));
    }
  }

  TBitWriter &m_bits;
};

// Greedy LZ77 over hash chains.
class TMatcher {
public:
  TMatcher(const unsigned char *data, size_t size)
      : m_data(data), m_size(size), m_head(size_t(1) << kHashBits, -1), m_prev(kDict, -1) {}

  TSymbol Next(size_t pos, int &advance) {
    int bestLen = 0;
    size_t bestDist = 0;
    // Hashing needs three bytes, so the last two positions are always literals.
    if (pos + kThreshold <= m_size) {
      const unsigned h = Hash(pos);
      int64_t cand = m_head[h];
      const size_t limit = std::min<size_t>(kMaxMatch, m_size - pos);
      for (int chain = 0; cand >= 0 && chain < kMaxChain; ++chain) {
        const size_t c = size_t(cand);
        // Chains run newest first, so the first candidate out of the window ends the search;
        // inside the window, the m_prev slot of c cannot yet have been reused by a position 8192
        // later.
        if (pos - c >= kDict)
          break;
        size_t len = 0;
        while (len < limit && m_data[c + len] == m_data[pos + len])
          ++len;
        if (int(len) > bestLen) {
          bestLen = int(len);
          bestDist = pos - c;
          if (len == limit)
            break;
        }
        cand = m_prev[c & (kDict - 1)];
      }
    }
    // Every byte the symbol covers is inserted, so later searches find matches that start inside
    // this one.
    advance = bestLen >= kThreshold ? bestLen : 1;
    for (int i = 0; i < advance; ++i)
      Insert(pos + size_t(i));
    if (bestLen >= kThreshold)
      return {uint16_t(256 + bestLen - kThreshold), uint16_t(bestDist - 1)};
    return {m_data[pos], 0};
  }

private:
  unsigned Hash(size_t pos) const {
    const uint32_t v = uint32_t(m_data[pos]) | (uint32_t(m_data[pos + 1]) << 8) | (uint32_t(m_data[pos + 2]) << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  void Insert(size_t pos) {
    if (pos + kThreshold > m_size)
      return;
    const unsigned h = Hash(pos);
    m_prev[pos & (kDict - 1)] = m_head[h];
    m_head[h] = int64_t(pos);
  }
  const unsigned char *m_data;
  size_t m_size;
  std::vector<int64_t> m_head;
  std::vector<int64_t> m_prev;
};

} // namespace

// Empty input gives an empty stream; WriteMember calls this only for nonempty data.
QByteArray Lh5Encode(const unsigned char *data, size_t size) {
  TBitWriter bits;
  TBlockWriter blocks(bits);
  TMatcher matcher(data, size);
  std::vector<TSymbol> block;
  block.reserve(kBlockSymbols);
  for (size_t pos = 0; pos < size;) {
    int advance = 1;
    block.push_back(matcher.Next(pos, advance));
    pos += size_t(advance);
    // A full block is written with its own tables and a fresh one begins.
    if (block.size() == kBlockSymbols) {
      blocks.Write(block);
      block.clear();
    }
  }
  if (!block.empty())
    blocks.Write(block);
  return bits.Finish();
}

} // namespace tarnwick::archives

// ---- the archive --------------------------------------------------------------------

namespace tarnwick::archives {

namespace {

constexpr uint8_t kLhaSeparator = 0xFF;
// A level-2 header's 24-byte base plus the first extended size field; anything shorter is
// rejected.
constexpr int kLevel2Base = 26;
constexpr int kHeaderCrcAt = 27; // 24-byte base header, then the first extended header's size and type

uint16_t L16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t L32(const uchar *p) { return uint32_t(L16(p)) | (uint32_t(L16(p + 2)) << 16); }

void Put16(QByteArray &b, uint16_t v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void Put32(QByteArray &b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}

// Puts a stored path in the form members are matched by: 0xFF and backslash separators become '/',
// trailing slashes go, and the bytes are read as UTF-8.
QString PathText(QByteArray raw) {
  raw.replace(char(kLhaSeparator), '/');
  raw.replace('\\', '/');
  while (raw.endsWith('/'))
    raw.chop(1);
  return QString::fromUtf8(raw);
}

// Extended headers from `at` (the size of the first at `at`): the name and folder they carry.
bool ReadExtended(const uchar *d, int64_t end, int64_t at, QByteArray &name, QByteArray &dir) {
  // At most 256 extended headers are followed; a longer chain, or one running past `end`, counts
  // as damaged.
  for (int n = 0; n < 256; ++n) {
    if (at + 2 > end)
      return false;
    const int size = L16(d + at);
    if (size == 0)
      return true;
    const int64_t h = at + 2;
    // Each header is its 2-byte size, a type byte and size - 3 data bytes; the next size field
    // follows right after.
    if (size < 3 || h + size > end)
      return false;
    const QByteArray data(reinterpret_cast<const char *>(d + h + 1), size - 3);
    if (d[h] == 0x01)
      name = data;
    else if (d[h] == 0x02)
      dir = data;
    at = h + size - 2;
  }
  return false;
}

QByteArray Level2Header(const QByteArray &method, uint32_t packed, uint32_t original, uint32_t mtime, uint16_t crc,
                        const QByteArray &dir, const QByteArray &name, uint16_t mode) {
  QByteArray ext;
  auto extHeader = [&ext](uint8_t type, const QByteArray &data) {
    Put16(ext, uint16_t(data.size() + 3));
    ext.append(char(type));
    ext.append(data);
  };
  // The common header carries the header's CRC (filled in below); some readers require it.
  extHeader(0x00, QByteArray(2, '\0'));
  if (!name.isEmpty())
    extHeader(0x01, name);
  if (!dir.isEmpty())
    extHeader(0x02, dir);
  QByteArray perm;
  Put16(perm, mode);
  // Type 0x50 carries the 16-bit Unix mode.
  extHeader(0x50, perm);
  // A zero size ends the extended headers.
  Put16(ext, 0);
  // The first extended header's size is the base header's last field.
  QByteArray h;
  // The total header size is patched in once the header is complete.
  Put16(h, 0);
  h.append(method);
  Put32(h, packed);
  Put32(h, original);
  Put32(h, mtime);
  // Attribute 0x20, level 2, the data CRC and the OS byte 'U' complete the 24-byte base header.
  h.append(char(0x20));
  h.append(char(2));
  Put16(h, crc);
  h.append('U');
  h.append(ext);
  // A header size with a zero low byte would read as the end of the archive.
  if ((h.size() & 0xFF) == 0)
    h.append('\0');
  h[0] = char(h.size() & 0xFF);
  h[1] = char(h.size() >> 8);
  // The CRC covers the whole header, padding included, while its own field is still zero.
  const uint16_t headerCrc = ArcCrc16(0, reinterpret_cast<const uchar *>(h.constData()), size_t(h.size()));
  h[kHeaderCrcAt] = char(headerCrc & 0xFF);
  h[kHeaderCrcAt + 1] = char(headerCrc >> 8);
  return h;
}

} // namespace

bool WalkLhaMembers(const unsigned char *d, int64_t size, QList<TLhaMember> &members) {
  int64_t at = 0;
  // A zero byte where a header would start is the end marker Rewrite writes.
  while (at < size && d[at] != 0) {
    if (at + 22 > size)
      return false;
    const uchar *h = d + at;
    const int level = h[20];
    const int64_t packed = L32(h + 7);
    QByteArray name, dir;
    int64_t total = 0;
    if (level == 0 || level == 1) {
      const int nameLen = h[21];
      // For levels 0 and 1, h[0] is the header size less its first two bytes; the name must fit
      // inside it and the header inside the data.
      if (22 + nameLen > 2 + h[0] || at + 2 + h[0] > size)
        return false;
      name = QByteArray(reinterpret_cast<const char *>(h + 22), nameLen);
      total = 2 + int64_t(h[0]) + packed;
      // Level 1's first extended size field is the base header's last two bytes, at offset h[0].
      if (level == 1 && !ReadExtended(d, size, at + h[0], name, dir))
        return false;
    } else if (level == 2) {
      const int64_t header = L16(h);
      // Level 2 gives the full header size first; its extended headers start at offset 24 and must
      // end inside the header.
      if (header < kLevel2Base || at + header > size || !ReadExtended(d, at + header, at + 24, name, dir))
        return false;
      total = header + packed;
    } else {
      return false;
    }
    if (total > size - at)
      return false;
    QString path = PathText(dir);
    const QString base = PathText(name);
    path = path.isEmpty() ? base : base.isEmpty() ? path : path + QLatin1Char('/') + base;
    members.append({path, at, total});
    at += total;
  }
  return true;
}

namespace {

// The stored folder and name of `stored` in LHA's form.
void SplitStored(const QString &stored, bool isDir, QByteArray &dir, QByteArray &name) {
  QByteArray s = stored.toUtf8();
  while (s.endsWith('/'))
    s.chop(1);
  if (isDir) {
    // A folder's whole path is its dir with a trailing separator; a file "a/b/c.txt" gives dir
    // "a/b/" and name "c.txt", before slashes become 0xFF.
    dir = s + '/';
    name.clear();
  } else {
    const int slash = s.lastIndexOf('/');
    dir = slash >= 0 ? s.left(slash + 1) : QByteArray();
    name = s.mid(slash + 1);
  }
  dir.replace('/', char(kLhaSeparator));
}

// Writes one new member: 0, or the engine code of the failure.
int WriteMember(QIODevice &out, const TAddItem &item, TCompressMethod method, bool sysDate) {
  struct stat st {};
  const QByteArray disk = QFile::encodeName(item.DiskPath);
  if (::stat(disk.constData(), &st) != 0)
    return 25172;
  // sysDate stamps the member with the current time instead of the file's modification time.
  const uint32_t mtime = sysDate ? uint32_t(QDateTime::currentSecsSinceEpoch()) : uint32_t(st.st_mtime);
  QByteArray dir, name;
  SplitStored(item.StoredName, item.IsDir, dir, name);
  const uint16_t mode = uint16_t(st.st_mode & 0xFFFF);
  if (item.IsDir) {
    // A folder is a -lhd- header with no data.
    out.write(Level2Header("-lhd-", 0, 0, mtime, 0, dir, name, mode));
    return 0;
  }
  QFile in(item.DiskPath);
  if (!in.open(QIODevice::ReadOnly))
    return 25235;
  // The 32-bit size fields of the header cannot record a larger file.
  const QByteArray data = in.readAll();
  if (uint64_t(data.size()) > 0xFFFFFFFFu)
    return 25350;
  const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
  // The CRC is of the original bytes, whatever the method.
  const uint16_t crc = ArcCrc16(0, bytes, size_t(data.size()));
  QByteArray packed;
  // Only cmFrozen5 and cmFrozen1 are packed; other methods, and empty files, are stored.
  if (method == cmFrozen5 && !data.isEmpty())
    packed = Lh5Encode(bytes, size_t(data.size()));
  else if (method == cmFrozen1 && !data.isEmpty())
    packed = Lh1Encode(bytes, size_t(data.size()));
  // Stored when packing does not shrink it, as LHA does.
  const bool stored = packed.isEmpty() || packed.size() >= data.size();
  const QByteArray &body = stored ? data : packed;
  const char *methodId = stored ? "-lh0-" : method == cmFrozen1 ? "-lh1-" : "-lh5-";
  out.write(Level2Header(methodId, uint32_t(body.size()), uint32_t(data.size()), mtime, crc, dir, name, mode));
  out.write(body);
  return 0;
}

} // namespace

int TLha::Add(const QList<TAddItem> &items) {
  QStringList names;
  // Names are compared with '/' separators, as WalkLhaMembers gives them, so an existing member
  // with a new item's name is replaced.
  for (const TAddItem &item : items)
    names << QString(item.StoredName).replace(QLatin1Char('\\'), QLatin1Char('/'));
  return Rewrite(items, [&names](const QString &name) { return names.contains(name); });
}

int TLha::Delete() {
  return Rewrite({}, [this](const QString &name) { return Selected(name); });
}

int TLha::Rewrite(const QList<TAddItem> &items, const std::function<bool(const QString &)> &drop) {
  QByteArray old;
  QList<TLhaMember> members;
  // A missing archive starts empty; one that cannot be read or parsed stops before anything is
  // written.
  if (QFile::exists(ArchiveFile)) {
    QFile in(ArchiveFile);
    if (!in.open(QIODevice::ReadOnly))
      return Unsupported(25235);
    old = in.readAll();
    if (!WalkLhaMembers(reinterpret_cast<const uchar *>(old.constData()), old.size(), members))
      return Unsupported(25108);
  }
  // QSaveFile replaces the archive only on commit, so any early return leaves the old file as it
  // was.
  QSaveFile out(ArchiveFile);
  if (!out.open(QIODevice::WriteOnly))
    return Unsupported(25136);
  int done = 0;
  for (const TLhaMember &m : members) {
    if (drop(m.Name)) {
      // When deleting, each dropped member counts as done; when adding, only new members written
      // count.
      if (items.isEmpty())
        ++done;
      continue;
    }
    // Kept members are copied byte for byte, headers unchanged.
    out.write(old.constData() + m.Start, m.Size);
  }
  int rec = 0;
  for (const TAddItem &item : items) {
    // After a cancel no further items are added, but what is written so far is still committed.
    if (m_cancel)
      break;
    bool go = true;
    if (OnBegin)
      OnBegin(*this, item.StoredName, rec, go);
    if (!go)
      continue;
    const int code = WriteMember(out, item, CompressMethod, DateAttribute == daSysDate);
    if (code)
      ReportError(item.DiskPath, code);
    const bool ok = code == 0;
    if (OnEnd)
      OnEnd(*this, item.StoredName, ok);
    done += ok ? 1 : 0;
    // rec counts the items handled so far, so 3 of 4 reports 75.
    Progress(100, int(++rec * 100LL / items.size()));
  }
  // The final zero byte is the end marker WalkLhaMembers stops at.
  out.write("\0", 1);
  if (!out.commit())
    return Unsupported(25136);
  return done;
}

} // namespace tarnwick::archives
