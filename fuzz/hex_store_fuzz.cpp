// Drives the hex editor's byte store with random edit sequences and compares every state
// with a plain in-memory buffer (undo included).

#include "previews/hex/core/HexModel.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <unistd.h>

using namespace tarnwick::previews;

namespace {

// Hands out input bytes in order; past the end, byte() yields zeros and bytes() returns short, so
// the operations below read without bounds checks.
struct Reader {
  const uint8_t *data;
  size_t size, at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // Little-endian: the bytes 0x34, 0x12 give 0x1234.
  uint32_t u16() { return uint32_t(byte()) | uint32_t(byte()) << 8; }
  QByteArray bytes(size_t n) {
    QByteArray out;
    while (n-- && !done())
      out.append(char(byte()));
    return out;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const uint8_t head = in.byte();
  // Up to 127 bytes (head >> 1) form both the initial file and the expected contents.
  QByteArray expected = in.bytes(head >> 1);
  char name[] = "/tmp/hex_store_fuzz_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0)
    return 0;
  if (::write(fd, expected.constData(), size_t(expected.size())) != expected.size()) {
    ::close(fd);
    ::unlink(name);
    return 0;
  }
  ::close(fd);
  THexModel model;
  // odd first bytes keep the file's bytes in the file (the large-file path)
  if (!model.LoadFromFile(QFile::decodeName(name), head & 1 ? -1 : THexStore::kSnapshotLimit))
    std::abort();
  ::unlink(name); // the open descriptor keeps the bytes
  // Mirrors the model's undo log with one snapshot of expected per remembered edit, dropping the
  // oldest at MaxRecords so that both forget the same edits.
  std::deque<QByteArray> undo;
  auto remember = [&] {
    if (undo.size() == THexUndoLog::MaxRecords)
      undo.pop_front();
    undo.push_back(expected);
  };
  while (!in.done()) {
    const uint8_t op = in.byte() % 7;
    const qint64 size = expected.size();
    // pos lies in [0, size], so the end is a valid insert point: with size 10 and a u16 of 25, pos
    // is 25 % 11 = 3.
    const qint64 pos = size ? qint64(in.u16()) % (size + 1) : 0;
    switch (op) {
    case 0: { // insert
      const QByteArray add = in.bytes(in.byte() % 8 + 1);
      if (add.isEmpty())
        break;
      remember();
      model.InsertBuffer(add, pos);
      expected.insert(pos, add);
      break;
    }
    case 1: // delete the selection or the caret's byte
      if (size) {
        const qint64 start = model.SelCount() ? model.SelectionStart() : model.CursorPosition();
        const qint64 count = model.SelCount() ? model.SelCount() : 1;
        remember();
        model.DeleteSelection();
        expected.remove(start, count);
      }
      break;
    case 2: { // type a byte
      const uint8_t value = in.byte();
      // A position past the end or an unchanged value records nothing, so the harness remembers
      // only real changes.
      if (pos < size && uint8_t(expected[pos]) != value) {
        remember();
        model.ChangeByte(pos, value);
        expected[pos] = char(value);
      }
      break;
    }
    case 3: { // replace the selection (insert at the caret without one)
      const QByteArray add = in.bytes(in.byte() % 8);
      if (add.isEmpty() && !model.SelCount())
        break;
      // Without a selection, the insert goes to the selection start clamped to the data size.
      const qint64 start = model.SelCount() ? model.SelectionStart() : std::min(model.SelStart(), size);
      remember();
      // expected is edited before ReplaceSelection because start and SelCount must be read from
      // the selection as it stands before the replace.
      if (model.SelCount())
        expected.remove(start, model.SelCount());
      expected.insert(start, add);
      model.ReplaceSelection(add);
      break;
    }
    case 4: { // append
      const QByteArray add = in.bytes(in.byte() % 8 + 1);
      if (add.isEmpty())
        break;
      remember();
      model.AppendBuffer(add);
      expected.append(add);
      break;
    }
    case 5: // undo
      if (!undo.empty()) {
        // One model undo must bring back exactly the last remembered state.
        model.Undo();
        expected = undo.back();
        undo.pop_back();
      }
      break;
    default: // select
      if (size) {
        // Start and end are drawn independently from [0, size - 1], so the end may lie before the
        // start.
        model.SetSelStart(pos % size);
        model.SetSelEnd(qint64(in.u16()) % size);
      }
    }
    // After every operation, the model's size and bytes must equal expected, and it can undo
    // exactly when the harness still holds snapshots.
    if (model.DataSize() != expected.size() || model.Store().Bytes(0, model.DataSize()) != expected)
      std::abort();
    if (model.CanUndo() != !undo.empty())
      std::abort();
  }
  return 0;
}
