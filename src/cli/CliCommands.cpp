/*
 * Dispatches a command line on its first word. Most commands are handed to their own handler along
 * with the rest of the arguments, while `registry` is handled here against the current user's
 * settings hive. Every misuse ends in usage, which prints the reason and then the full help to err
 * and returns ExitUsage. Asking for help prints the same text to out and returns ExitOk.
 */
#include "cli/CliCommands.h"

#include "cli/ArchiveCommand.h"
#include "cli/ImageCommand.h"
#include "cli/SheetCommand.h"
#include "cli/FileCommands.h"
#include "cli/EncryptCommand.h"
#include "cli/SearchCommand.h"

#include "platform/RegistryHive.h"
#include "settings/Registry.h"
#include "settings/SettingsDefaults.h"
#include "settings/SettingsDump.h"

namespace tarnwick::cli {

using platform::RegistryValue;
namespace s = tarnwick::settings;

namespace {

// One text serves both the help output and every usage error, so it must stay in step with the
// options each handler accepts.
const char kUsage[] =
    "Usage: tarnwick-cli <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  registry dump                        print every setting: KEY\\NAME<TAB>TYPE<TAB>VALUE\n"
    "  registry get KEY NAME                print one value\n"
    "  registry set KEY NAME TYPE VALUE     write one value; TYPE is string or dword\n"
    "  sheet dump [--values] FILE           print every cell of a spreadsheet:\n"
    "                                       SHEET<TAB>ROW<TAB>COLUMN<TAB>TYPE<TAB>TEXT\n"
    "                                       --values: formula results, ISO 8601 dates\n"
    "  trash PATH...                        send items to the trash\n"
    "  copy [--skip|--overwrite] SRC... DEST  copy items (into DEST when it is a folder)\n"
    "  move [--skip|--overwrite] SRC... DEST  move items (into DEST when it is a folder)\n"
    "\n"
    "  archive type FILE                    print the archive type\n"
    "  archive list FILE                    one line per entry: name, date, packed, unpacked,\n"
    "                                       ratio, method, attributes, CRC, offset, encrypted\n"
    "  archive extract FILE DIR [--overwrite|--skip] [--password-file F] [MASK...]\n"
    "  archive test FILE [--password-file F] test every entry\n"
    "  archive add FILE [--type T] [--method M] [--password-file F] [--recurse] PATH...\n"
    "  archive delete FILE MASK...          delete entries\n"
    "  archive uuencode FILE [--xx] [--kb N] OUT\n"
    "\n"
    "  image info FILE                      format, width, height, depth, frames (KEY: VALUE)\n"
    "  image convert IN OUT                 write IN in the format of OUT's extension\n"
    "\n"
    "  find DIR [--name MASKS] [--newer DATE] [--older DATE] [--min-size N] [--max-size N]\n"
    "       [--attr rhsad] [--no-recurse]   one path per line (DATE: YYYY-MM-DD, N: bytes)\n"
    "  search DIR TEXT [--mask MASKS] [--case] [--word] [--first] [--no-recurse]\n"
    "                                       PATH:OFFSET for every match; exit 1: no match\n"
    "\n"
    "  encrypt FILE... [--level 1|0|default|9] [--delete-source] --password-file F\n"
    "                                       write FILE.encr beside each FILE\n"
    "  decrypt FILE.encr... --password-file F [--out DIR]\n"
    "                                       restore the stored name into DIR (default: beside)\n"
    "\n"
    "KEY is a key path below the settings root, such as General or Filter\\Document.\n"
    "Options:\n"
    "  -h, --help                           show this help\n";

int usage(QTextStream &err, const QString &why = {}) {
  if (!why.isEmpty())
    err << "tarnwick-cli: " << why << "\n";
  err << kUsage;
  err.flush();
  return ExitUsage;
}

// DWord values print as decimal numbers; every other type prints its text.
QString formatValue(const RegistryValue &v) {
  return v.type == RegistryValue::Type::DWord ? QString::number(v.number) : v.text;
}

std::optional<quint32> parseDWord(const QString &text) {
  bool ok = false;
  // Accepts decimal text from -2147483648 to 4294967295 after trimming. Negatives wrap into 32
  // bits, so -1 becomes 4294967295, while 4294967296 is refused.
  const qlonglong n = text.trimmed().toLongLong(&ok, 10);
  if (!ok || n < -2147483648LL || n > 4294967295LL)
    return std::nullopt;
  return quint32(n);
}

int registryCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
  if (args.isEmpty())
    return usage(err, QStringLiteral("registry: missing subcommand"));
  const QString sub = args[0];
  auto &hive = s::CurrentUserHive();
  // A problem the hive recorded is printed as a warning, but the command still goes on.
  if (const QString problem = hive.takeProblem(); !problem.isEmpty())
    err << "tarnwick-cli: " << problem << "\n";
  if (sub == QLatin1String("dump")) {
    if (args.size() != 1)
      return usage(err, QStringLiteral("registry dump takes no arguments"));
    // EnsureFirstRun runs only after the arguments are checked, so a malformed command line never
    // triggers it.
    s::EnsureFirstRun();
    out << s::DumpRegistry();
    return ExitOk;
  }
  if (sub == QLatin1String("get")) {
    if (args.size() != 3)
      return usage(err, QStringLiteral("registry get needs KEY and NAME"));
    s::EnsureFirstRun();
    const auto v = hive.value(s::SettingsKey(args[1]), args[2]);
    // A missing value is a failure, not a usage error: the key and name are printed and
    // ExitFailure is returned.
    if (!v) {
      err << "tarnwick-cli: no value " << args[1] << "\\" << args[2] << "\n";
      return ExitFailure;
    }
    out << formatValue(*v) << "\n";
    return ExitOk;
  }
  if (sub == QLatin1String("set")) {
    if (args.size() != 5)
      return usage(err, QStringLiteral("registry set needs KEY NAME TYPE VALUE"));
    // A KEY that splits into no components is refused before TYPE and VALUE are looked at.
    if (platform::SplitKeyPath(args[1]).isEmpty())
      return usage(err, QStringLiteral("registry set: empty KEY"));
    RegistryValue v;
    if (args[3] == QLatin1String("string")) {
      v = RegistryValue::fromString(args[4]);
    } else if (args[3] == QLatin1String("dword")) {
      const auto n = parseDWord(args[4]);
      if (!n)
        return usage(err, QStringLiteral("registry set: not a dword: ") + args[4]);
      v = RegistryValue::fromDWord(*n);
    } else {
      return usage(err, QStringLiteral("registry set: TYPE must be string or dword"));
    }
    s::EnsureFirstRun();
    const QString key = s::SettingsKey(args[1]);
    s::RegistryBatch batch;
    // The key is created and the value written while batch is in scope; both happen only after the
    // value has been parsed without error.
    hive.createKey(key);
    hive.setValue(key, args[2], v);
    return ExitOk;
  }
  return usage(err, QStringLiteral("registry: unknown subcommand ") + sub);
}

} // namespace

int RunCli(const QStringList &args, QTextStream &out, QTextStream &err) {
  if (args.isEmpty())
    return usage(err, QStringLiteral("missing command"));
  const QString cmd = args[0];
  // help, -h and --help are recognised only as the first argument, and they print to out rather
  // than err.
  if (cmd == QLatin1String("-h") || cmd == QLatin1String("--help") || cmd == QLatin1String("help")) {
    out << kUsage;
    return ExitOk;
  }
  // Every other command receives only the arguments that follow its own name.
  if (cmd == QLatin1String("registry"))
    return registryCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("archive"))
    return ArchiveCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("image"))
    return ImageCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("sheet"))
    return SheetCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("trash"))
    return TrashCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("copy"))
    return CopyCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("move"))
    return MoveCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("find"))
    return FindCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("search"))
    return SearchCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("encrypt"))
    return EncryptCommand(args.mid(1), out, err);
  if (cmd == QLatin1String("decrypt"))
    return DecryptCommand(args.mid(1), out, err);
  return usage(err, QStringLiteral("unknown command ") + cmd);
}

} // namespace tarnwick::cli
