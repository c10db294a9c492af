/*
 * Turns the words of a command line into one action on a message area and returns the exit status.
 * Control goes from runAreaTool to runCommand, which has parseOptions fill an Options, checks that
 * each option suits the command, has area words resolved and then calls that command's run
 * function. The run functions share an AreaToolIo: results gather in out, words for a person in
 * err, and code and text pairs for JSON in errors. Message texts stay code page 866 inside;
 * takeInput converts on the way in, display and jsonString on the way out. An area is checked,
 * opened, used and closed in that order, and a failed open disposes of it before returning.
 */
#include "app/area_tool.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "app/area_tool_parts.h"
#include "app/program.h"
#include "files/current_time.h"
#include "files/shared_file.h"
#include "files/status_text.h"
#include "formats/area_factory.h"
#include "msgarea/area_check.h"
#include "support/cp866.h"
#include "support/dates.h"
#include "support/net_address.h"

namespace app::tool {

// Printed by usageError after the reason, and by --help ahead of kHelp. Nothing ties it to
// parseOptions or runCommand, so a new command or option has to be added here by hand.
constexpr const char* kUsage =
    "usage: news-area list AREAID [--json] [--utf8|--cp866] [--kind KIND] [filters]\n"
    "       news-area areas [--json]\n"
    "       news-area show AREAID N [--json] [--utf8|--cp866] [--kind KIND]\n"
    "       news-area post AREAID --from NAME --to NAME --subject TEXT [options] < text\n"
    "       news-area count AREAID [--json]\n"
    "       news-area delete AREAID N...\n"
    "       news-area mark AREAID N... --received|--sent|--export|... [--clear]\n"
    "       news-area copy SRC DST [--from N] [--json]\n"
    "       news-area check AREAID [--json]\n"
    "       news-area repair AREAID [--dry-run]\n"
    "       news-area lastread AREAID USER [N] [--json]\n"
    "       news-area export AREAID > lines | import AREAID < lines\n"
    "       news-area create AREAID | undelete AREAID N... | link AREAID [--dry-run]\n"
    "       news-area renumber AREAID [--dry-run] | pack AREAID [--dry-run]\n"
    "       news-area purge AREAID --keep N | --older-than DAYS [--dry-run]\n"
    "       (every command also takes --lastread-dir DIR --lastread-record BYTES)\n"
    "       news-area --help | --version\n";

// The JSON error codes listed here are spelled again as literals where usageError, refused and
// failure are used; both places must change together, as scripts compare the words.
constexpr const char* kHelp =
    "news-area: look into a message area and post to it from the shell.\n"
    "\n"
    "  news-area list AREAID        one line per message: number, attributes,\n"
    "                               from, to, subject, date and time\n"
    "  news-area show AREAID N      header and text of message N; control\n"
    "                               lines are shown with \"@\" for their byte 1\n"
    "  news-area post AREAID ...    stores a new message and prints its number;\n"
    "                               the text is read from standard input\n"
    "  news-area count AREAID       the number of messages and the highest number\n"
    "  news-area delete AREAID N... deletes the messages\n"
    "  news-area mark AREAID N... --ATTRIBUTE...\n"
    "                               sets the attributes (with --clear: clears them);\n"
    "                               --export: the messages wait for export\n"
    "  news-area copy SRC DST       copies every message of SRC (from number N on\n"
    "                               with --from N) to DST: header, attributes,\n"
    "                               addresses, control lines and text; what DST\n"
    "                               cannot hold is counted on standard error\n"
    "  news-area check AREAID       looks the base over without changing it: one\n"
    "                               line per problem, exit status 1 when any\n"
    "  news-area repair AREAID      rebuilds what the messages themselves tell\n"
    "                               (indexes, counters, chains) and cuts off a\n"
    "                               torn record: one line per mend, exit status\n"
    "                               0 when the base is sound afterwards; with\n"
    "                               --dry-run only says what it would mend\n"
    "  news-area export AREAID      every message as one JSON object a line:\n"
    "                               header, attributes, addresses, the leading\n"
    "                               control lines (\"kludges\") and the text\n"
    "                               byte for byte (each byte one character: below\n"
    "                               128 itself, above its code page 866 one)\n"
    "  news-area import AREAID      stores such lines from standard input, all\n"
    "                               checked before the first is stored, under\n"
    "                               one lock; numbers and links are given anew\n"
    "  news-area lastread AREAID USER [N]\n"
    "                               the last message user USER (from 0) has\n"
    "                               read; with N, stores N as that message\n"
    "  news-area create AREAID      an empty base; an existing one is left as it is\n"
    "  news-area undelete AREAID N...\n"
    "                               brings deleted messages back where the format\n"
    "                               keeps them (Hudson, JAM, Ezycom)\n"
    "  news-area link AREAID        reply chains from the MSGID and REPLY lines;\n"
    "                               prints how many links it set\n"
    "  news-area renumber AREAID    numbers without gaps (JAM: from 1; *.MSG:\n"
    "                               from 2, 1.msg stays); last-read records and\n"
    "                               links follow\n"
    "  news-area pack AREAID        gives back the room of deleted messages and\n"
    "                               clears links to messages that are gone\n"
    "                               (JAM; *.MSG: the links only)\n"
    "  news-area purge AREAID --keep N | --older-than DAYS\n"
    "                               deletes all but the N highest numbers, or\n"
    "                               those written more than DAYS ago, then packs\n"
    "                               (link, renumber, pack, purge: --dry-run says\n"
    "                               what would be done and changes nothing)\n"
    "  news-area areas              the areas of the node's configuration: tag,\n"
    "                               kind and AREAID\n"
    "\n"
    "AREAID is a format letter and the location, as in the control file:\n"
    "F followed by a *.MSG directory (F/var/spool/fido/netmail), J followed by\n"
    "a JAM base path without extension, S followed by a Squish base path without\n"
    "extension, H, a Hudson board in three digits and the base directory\n"
    "(H012/var/spool/fido/hudson), E, an Ezycom board in four digits and the base\n"
    "directory (E0005/var/spool/fido/ezycom).\n"
    "An echo tag of the node's configuration (FIDOCONFIG, else /etc/fido/config)\n"
    "may stand for an AREAID, and wins over reading the word as one.\n"
    "list, show, count, check, delete and mark never create an area; post and copy\n"
    "create a missing one.\n"
    "\n"
    "Options of every command:\n"
    "  --json                one JSON document on standard output, pure ASCII\n"
    "                        (characters above 127 as \\u escapes); delete and\n"
    "                        mark answer {\"deleted\" (\"marked\"):[N...],\"errors\":[...]},\n"
    "                        a failure is {\"error\":{\"code\":CODE,\"text\":TEXT}}\n"
    "                        with CODE one of usage, refused-input, unknown-area,\n"
    "                        no-configuration,\n"
    "                        no-such-area, cannot-open, no-such-message,\n"
    "                        cannot-store, cannot-close, repair-stopped,\n"
    "                        cannot-create, not-offered, stopped\n"
    "  --utf8                texts out and in are UTF-8\n"
    "  --cp866               texts out and in are code page 866 bytes\n"
    "  --kind KIND           netmail (default), echo or local\n"
    "  --lastread-dir DIR    Ezycom (E): the directory of LASTCOMB.BBS, the\n"
    "                        combined last-read file (default: the base directory)\n"
    "  --lastread-record N   Ezycom (E): bytes of one user's record in it\n"
    "                        (default 2176)\n"
    "\n"
    "Filters of list (all given must hold):\n"
    "  --from TEXT --to TEXT --subject TEXT     a part of the field; ASCII\n"
    "                        letters in either case, other characters as they are\n"
    "  --since YYYY-MM-DD    written that day or later\n"
    "  --unread USER         above that user's last-read message\n"
    "  --msgid TEXT          the MSGID control line is TEXT\n"
    "  --last N              the N highest of those that match\n"
    "  --after N --limit K   a page: at most K messages numbered above N\n"
    "\n"
    "Options of post:\n"
    "  --from NAME --to NAME --subject TEXT     (required)\n"
    "  --orig ADDR --dest ADDR                  zone:net/node[.point]\n"
    "  --date MM-DD-YY --time HH:MM[:SS]        default: now\n"
    "  --reply-to N\n"
    "  --local --private --crash --kill-sent --received --sent --file-attached\n"
    "  --file-request --receipt-request --audit-request --is-receipt\n"
    "Tossers send on only messages marked --local: such a post waits for export,\n"
    "in every format that keeps that state; a post without --local does not.\n"
    "\n"
    "Character sets: messages are stored in code page 866. As on the robot's\n"
    "console, texts go out and come in in the locale's character set\n"
    "(LC_ALL, LC_CTYPE, LANG), terminal, pipe or file alike: UTF-8 in a UTF-8\n"
    "locale, the stored code page 866 bytes in the C/POSIX locale and any\n"
    "other. Input that is not valid UTF-8 where UTF-8 is expected is refused\n"
    "(give --cp866). Control characters are shown as ^X.\n"
    "\n"
    "Exit status: 0 done, 1 the area cannot be opened, the message is not\n"
    "there or could not be stored, 2 usage error or refused input.\n";

// Used twice: parseOptions learns from it that a name takes a value, and runCommand tells these
// names from attribute options by it. A name added here also needs its own assignment at the end
// of parseOptions, or its value would be read and dropped.
constexpr const char* kPostValueOptions[] = {"from", "to",   "subject", "orig",
                                             "dest", "date", "time",    "reply-to"};

// Takes decimal digits from 0 to max and leaves *value alone when it refuses. Blanks and a leading
// plus are refused by std::from_chars itself.
bool parseNumber(std::string_view text, int64_t max, int64_t* value) {
  if (text.empty()) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Overflow shows in ec, trailing characters in end: "12x" parses as 12 but stops one character
  // before the end of the text and is refused.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max) return false;
  *value = v;
  return true;
}

// zone:net/node[.point][@domain], every part present and in range. The
// library's parser fills missing parts from defaults and reads a malformed
// point as 0, which suits addresses found in messages; a mistyped address on
// the command line must be refused, not sent somewhere else.
bool parseAddress(std::string_view text, NetAddress* a) {
  // A domain is cut off unread, so "1:2/3@net" is taken as "1:2/3".
  std::size_t at = text.find('@');
  if (at != std::string_view::npos) text = text.substr(0, at);
  std::size_t colon = text.find(':');
  std::size_t slash = text.find('/');
  // Both separators must be there and in order; this also keeps the length slash - colon - 1 below
  // from wrapping around.
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return false;
  }
  // The dot is looked for behind the slash. An earlier one stays in the zone or net part, where
  // parseNumber refuses it.
  std::size_t dot = text.find('.', slash);
  std::string_view nodePart = text.substr(
      slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1);
  // The point is the one optional part, so it alone needs a starting value; the other three are
  // written by parseNumber before they are read.
  int64_t zone, net, node, point = 0;
  // An empty part fails in parseNumber, so "1:/3" and ":2/3" are refused instead of having the gap
  // filled.
  if (!parseNumber(text.substr(0, colon), 65535, &zone) ||
      !parseNumber(text.substr(colon + 1, slash - colon - 1), 65535, &net) ||
      !parseNumber(nodePart, 65535, &node)) {
    return false;
  }
  // "1:2/3" has point 0, but "1:2/3." has a dot with nothing after it and is refused.
  if (dot != std::string_view::npos && !parseNumber(text.substr(dot + 1), 65535, &point))
    return false;
  // The ranges were checked above, so the casts lose nothing. The result is written here at the
  // end, which leaves *a as it was for a refused text.
  a->zone = static_cast<uint16_t>(zone);
  a->net = static_cast<uint16_t>(net);
  a->node = static_cast<uint16_t>(node);
  a->point = static_cast<uint16_t>(point);
  return true;
}

// Tests the two characters at pos as a number from 00 to max. A text too short for them gives
// false, so callers need no length check of their own for these two.
bool digitsAt(std::string_view text, std::size_t pos, int max) {
  if (pos + 2 > text.size()) return false;
  char a = text[pos], b = text[pos + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  return (a - '0') * 10 + (b - '0') <= max;
}

// Goes by position and range. The size test comes first because d[2], d[5] and the substr calls
// rely on eight characters; digitsAt has no lower bound, hence the separate tests against "00" for
// month and day.
bool validDate(std::string_view d) {
  return d.size() == 8 && d[2] == '-' && d[5] == '-' && digitsAt(d, 0, 12) &&
         d.substr(0, 2) != "00" && digitsAt(d, 3, 31) && d.substr(3, 2) != "00" &&
         digitsAt(d, 6, 99);
}

// Allows HH:MM and HH:MM:SS. The size is settled first, so t[2] exists in both forms and t[5] is
// looked at in the long one.
bool validTime(std::string_view t) {
  if (t.size() != 5 && t.size() != 8) return false;
  if (t[2] != ':' || !digitsAt(t, 0, 23) || !digitsAt(t, 3, 59)) return false;
  return t.size() == 5 || (t[5] == ':' && digitsAt(t, 6, 59));
}

// The bytes are read as unsigned char: where plain char is signed, code page 866 letters from 0x80
// up would be negative and count as control characters.
bool hasControlChar(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Text of code page 866 bytes for a person: control bytes become ^X so that
// a message cannot move the cursor or retitle the terminal.
std::string display(std::string_view cp866, bool utf8) {
  // The work is done on code page 866 bytes, and conversion comes last, so each test below sees
  // one whole character.
  std::string s;
  s.reserve(cp866.size());
  for (unsigned char c : cp866) {
    if (c == '\t') {
      s.push_back('\t');
    } else if (c < 0x20) {
      s.push_back('^');
      // Adding 0x40 gives the letter of the control key: byte 0x01 becomes "^A" and 0x1B becomes
      // "^[".
      s.push_back(static_cast<char>(c + 0x40));
    } else if (c == 0x7F) {
      // 0x7F has no place in the addition above, as 0x7F + 0x40 would leave ASCII, so its usual
      // form is written out.
      s += "^?";
    } else {
      s.push_back(static_cast<char>(c));
    }
  }
  return utf8 ? support::cp866ToUtf8(s) : s;
}

// The same, padded with blanks to `width` characters (code page 866 has one
// byte per character, so the padding is counted before the conversion).
std::string displayPadded(std::string_view cp866, std::size_t width, bool utf8) {
  // Asks for unconverted bytes, so that size() counts characters, with each "^X" counting as the
  // two it takes on the screen.
  std::string shown = display(cp866, false);
  // A text longer than width is not cut; it pushes the columns after it to the right.
  if (shown.size() < width) shown.append(width - shown.size(), ' ');
  return utf8 ? support::cp866ToUtf8(shown) : shown;
}

// Byte 1 at the start marks a control line and becomes "@". Further control bytes in the line
// still go through display, so a second byte 1 would show as "^A".
std::string displayLine(std::string_view cp866, bool utf8) {
  if (!cp866.empty() && cp866[0] == 1) return "@" + display(cp866.substr(1), utf8);
  return display(cp866, utf8);
}

// A message without attributes gives "-", which keeps the column from being blank in a list.
std::string attrText(const Record& r) {
  if (r.attrs.empty()) return "-";
  std::string s;
  for (const auto& t : r.attrs) {
    if (!s.empty()) s.push_back(' ');
    s += t;
  }
  return s;
}

// Reads the text byte by byte rather than through readLine: readLine folds
// long lines at 255 bytes and drops byte 0x8D, which in code page 866 is the
// capital letter EN, so a reader would see Russian words with letters gone.
// CR, CR LF and a lone LF each end a line; NUL bytes are skipped.
std::vector<std::string> readText(MessageArea& area) {
  std::vector<std::string> lines;
  // This string and afterCr live outside the loop over runs, because a line, or the CR and LF of
  // one line end, may be split between two runs.
  std::string cur;
  bool afterCr = false;
  std::size_t total = 0;
  area.rewindText();
  // In runs, not byte by byte: a call per byte was most of a copy's time.
  for (std::string_view run; total < kMaxTextBytes && !(run = area.readTextRun()).empty();) {
    // Shortens the last run so that the text stops at kMaxTextBytes exactly. The loop condition
    // keeps total below that limit here, so the subtraction cannot wrap.
    run = run.substr(0, kMaxTextBytes - total);
    total += run.size();
    for (std::size_t i = 0; i < run.size(); ++i) {
      // Finds the stretch of ordinary bytes from i on, to append it in one go. For "ab\rcd" with i
      // at 0, end stops at 2, on the CR.
      std::size_t end = i;
      while (end < run.size() && run[end] != '\r' && run[end] != '\n' && run[end] != 0) ++end;
      if (end > i) {
        cur.append(run, i, end - i);
        afterCr = false;
      }
      // Moves i onto the byte that stopped the stretch; the branches below deal with it and the
      // loop's ++i steps over it. When the run itself ended, there is no such byte and the
      // unfinished line waits in cur for the next run.
      if ((i = end) == run.size()) break;
      if (run[i] == '\r') {
        lines.push_back(std::move(cur));
        // A moved-from string has an unspecified value, so it is emptied before it takes the next
        // line.
        cur.clear();
        afterCr = true;
      } else if (run[i] == '\n') {
        // An LF straight after a CR belongs to the line end already counted: "a\r\nb" gives two
        // lines, while "a\n\nb" gives three, the middle one empty.
        if (!afterCr) {
          lines.push_back(std::move(cur));
          cur.clear();
        }
        afterCr = false;
      } else {
        afterCr = false;  // a NUL is dropped, but parts CR from LF
      }
    }
  }
  // A last line without an end is kept. After a final line end cur is empty, so no extra blank
  // line appears.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The area must already stand on a message: runList makes sure with msgFound, runShow with
// loadMessage. The header is read before the getters are asked for its fields.
Record readRecord(MessageArea& area, bool withText) {
  Record r;
  area.readHeader();
  r.number = area.getMsgNumber();
  r.from = area.getFromName();
  r.to = area.getToName();
  r.subject = area.getSubject();
  r.date = area.getDateText();
  r.time = area.getTimeText();
  area.getOrigAddress(r.orig);
  area.getDestAddress(r.dest);
  // Each entry of the table pairs a token with a pointer to the member function that tests it, so
  // the tokens come out in table order whatever the format.
  for (const auto& t : kAttrTokens) {
    if ((area.*t.test)()) r.attrs.emplace_back(t.token);
  }
  r.replyTo = area.getReplyTo();
  r.firstReply = area.getFirstReply();
  // The text is read on request alone; otherwise a list would read each message's text just to
  // show its header.
  if (withText) r.lines = readText(area);
  return r;
}

// The texts go through jsonString, which escapes them. Attribute tokens and addresses are put
// between quotes as they are, so a token in the table must hold no quote or backslash.
std::string jsonRecord(const Record& r, bool withText) {
  std::string j = "{\"number\":" + std::to_string(r.number);
  j += ",\"from\":" + jsonString(r.from);
  j += ",\"to\":" + jsonString(r.to);
  j += ",\"subject\":" + jsonString(r.subject);
  j += ",\"date\":" + jsonString(r.date);
  j += ",\"time\":" + jsonString(r.time);
  j += ",\"orig\":\"" + support::formatNetAddress4D(r.orig) + "\"";
  j += ",\"dest\":\"" + support::formatNetAddress4D(r.dest) + "\"";
  j += ",\"attributes\":[";
  for (std::size_t i = 0; i < r.attrs.size(); ++i) {
    if (i) j += ",";
    j += "\"" + r.attrs[i] + "\"";
  }
  j += "],\"replyTo\":" + std::to_string(r.replyTo);
  j += ",\"firstReply\":" + std::to_string(r.firstReply);
  // Without the text the "lines" key is left out altogether, so a reader can tell a text that was
  // not asked for from an empty one, which gives [].
  if (withText) {
    j += ",\"lines\":[";
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
      if (i) j += ",";
      j += jsonString(r.lines[i]);
    }
    j += "]";
  }
  j += "}";
  return j;
}

// In the order of Options' fields for them.
constexpr const char* kListOptions[] = {"since", "last", "unread", "msgid", "after", "limit"};

// The filters --from, --to and --subject are not in this table: list shares them with post, and
// they are recognised by isPostValueOption.
bool isListOption(std::string_view name) {
  return std::find(std::begin(kListOptions), std::end(kListOptions), name) !=
         std::end(kListOptions);
}

bool isPostValueOption(std::string_view name) {
  for (const char* o : kPostValueOptions) {
    if (name == o) return true;
  }
  return false;
}

// The reason is kept twice, in err for a person and in errors for the JSON answer. The exit status
// comes back so that a caller can report and return in one statement.
int usageError(AreaToolIo& io, const std::string& why) {
  io.err += "news-area: " + why + "\n" + kUsage;
  io.errors.push_back({"usage", why});
  return kAreaToolUsage;
}

// Input that the command line was right to give but that cannot be taken;
// no usage text, which would only hide the reason.
int refused(AreaToolIo& io, const std::string& why) {
  io.err += "news-area: " + why + "\n";
  // The exit status is that of a usage error, but the code differs, so a script can tell bad input
  // from a bad command line.
  io.errors.push_back({"refused-input", why});
  return kAreaToolUsage;
}

// For a command line that was right but whose work failed, hence the other exit status. The code
// is one of the words kHelp lists under --json.
int failure(AreaToolIo& io, const char* code, const std::string& why) {
  io.err += "news-area: " + why + "\n";
  io.errors.push_back({code, why});
  return kAreaToolFailed;
}

// The code goes in without escaping, which is fine for the plain words used as codes; the text may
// hold file names and is escaped.
std::string jsonError(const AreaToolIo::Error& e) {
  return "{\"code\":\"" + e.code + "\",\"text\":" + jsonString(e.text) + "}";
}

// No errors give "[]", still a valid array.
std::string jsonErrors(const std::vector<AreaToolIo::Error>& errors) {
  std::string j = "[";
  for (std::size_t i = 0; i < errors.size(); ++i) j += (i ? "," : "") + jsonError(errors[i]);
  return j + "]";
}

std::string closingFailed(const std::string& areaId) {
  // Takes the last I/O error, so it must be called straight after the failed close, before another
  // file step can replace that status. Status 0 means no reason is known and none is added.
  const int16_t status = files::lastIoErrorOr(0);
  return "closing area " + areaId + " failed" +
         (status == 0 ? "" : ": " + files::ioFailureText(status));
}

// An explicit --utf8 or --cp866 wins; without either the caller's finding about its output
// decides.
bool outputUtf8(const Options& o, const AreaToolIo& io) {
  if (o.charset == Charset::kUtf8) return true;
  if (o.charset == Charset::kCp866) return false;
  return io.utf8Output;
}

// The same order as in outputUtf8, but with the caller's finding about its input, which can differ
// from that for output.
bool inputUtf8(const Options& o, const AreaToolIo& io) {
  if (o.charset == Charset::kUtf8) return true;
  if (o.charset == Charset::kCp866) return false;
  return io.utf8Input;
}

// Returns an empty text on success, otherwise what is wrong.
std::string parseOptions(const std::vector<std::string>& args, Options* o) {
  bool onlyPositional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty word and a lone "-" are positional too, being shorter than two characters. Options
    // may stand before, between or after the positional words, the first of which is the command.
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      o->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "-h") {
      o->help = true;
      continue;
    }
    // A word such as "-5" also ends here. A number meant as an option's value does not, because
    // the value step below has already moved past it.
    if (arg.compare(0, 2, "--") != 0) return "unknown option " + arg;
    std::string name = arg.substr(2);
    std::optional<std::string> inlineValue;
    // Splits at the first "=", so "--subject=a=b" has the value "a=b". The optional tells "--to=",
    // an empty value, from "--to", whose value is the next word.
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    // A name that takes a value must be found here, directly or through one of the two tables;
    // otherwise it is treated as a flag and refused as unknown.
    bool takesValue = name == "kind" || name == "lastread-dir" || name == "lastread-record" ||
                      name == "keep" || name == "older-than" || isPostValueOption(name) ||
                      isListOption(name);
    if (!takesValue) {
      if (inlineValue) return "option --" + name + " takes no value";
      if (name == "json") {
        o->json = true;
      } else if (name == "utf8" || name == "cp866") {
        Charset wanted = name == "utf8" ? Charset::kUtf8 : Charset::kCp866;
        // Repeating the same choice is allowed. kEnvironment means that neither option has been
        // seen yet.
        if (o->charset != Charset::kEnvironment && o->charset != wanted) {
          return "--utf8 and --cp866 exclude each other";
        }
        o->charset = wanted;
      } else if (name == "help") {
        o->help = true;
      } else if (name == "clear") {
        o->clear = true;
      } else if (name == "export") {
        o->exportState = true;
      } else if (name == "dry-run") {
        o->dryRun = true;
      } else if (name == "version") {
        o->version = true;
      } else {
        bool known = false;
        for (const auto& f : kAttrFlags) {
          if (name == f.option) {
            // Keeps a pointer to the setter, which runPost later calls with true. The option's
            // name is kept as well, since the command may come after it and whether the two fit is
            // settled in runCommand.
            o->flags.push_back(f.set);
            o->postOnlyGiven.push_back(arg);
            known = true;
          }
        }
        if (!known) return "unknown option --" + name;
      }
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next word is the value whatever it looks like: "--subject --json" makes "--json" the
      // subject and does not switch to JSON.
      value = args[++i];
    } else {
      return "option --" + name + " needs a value";
    }
    // The kind is checked here rather than by a command, so a wrong word is refused before an area
    // is touched.
    if (name == "kind") {
      if (value == "netmail") {
        o->kind = msgarea::kAreaNetmail;
      } else if (value == "echo") {
        o->kind = msgarea::kAreaEcho;
      } else if (value == "local") {
        o->kind = msgarea::kAreaLocal;
      } else {
        return "--kind is netmail, echo or local, not " + value;
      }
      continue;
    }
    if (name == "keep" || name == "older-than") {
      (name == "keep" ? o->keep : o->olderThan) = value;
      continue;
    }
    if (isListOption(name)) {
      // The slots stand in the order of kListOptions, and the index found in one is used in the
      // other. A new filter must go to the same place in both.
      std::optional<std::string>* const slots[] = {&o->since, &o->last,  &o->unread,
                                                   &o->msgid, &o->after, &o->limit};
      for (std::size_t k = 0; k < std::size(kListOptions); ++k) {
        if (name == kListOptions[k]) *slots[k] = value;
      }
      continue;
    }
    if (name == "lastread-dir") {
      // Settings for one format travel in areaOptions, which makeArea and runPost hand on unread
      // when they create or open an area.
      o->areaOptions.set("ezycom.lastread-dir", value);
      continue;
    }
    if (name == "lastread-record") {
      int64_t bytes;
      // Allows 2 to 1048576 bytes. The number is written out afresh below, so "0100" is passed on
      // as "100".
      if (!parseNumber(value, 1 << 20, &bytes) || bytes < 2) {
        return "--lastread-record takes a length in bytes";
      }
      o->areaOptions.set("ezycom.lastread-record", std::to_string(bytes));
      continue;
    }
    // Records the name without a value even for "--from=x", because runCommand compares whole
    // words such as "--from".
    o->postOnlyGiven.push_back("--" + name);
    // The checks above leave only the names of kPostValueOptions here, so one of these tests
    // matches. When an option is repeated, the last value stands.
    if (name == "from") o->from = value;
    if (name == "to") o->to = value;
    if (name == "subject") o->subject = value;
    if (name == "orig") o->orig = value;
    if (name == "dest") o->dest = value;
    if (name == "date") o->date = value;
    if (name == "time") o->time = value;
    if (name == "reply-to") o->replyTo = value;
  }
  return "";
}

// Opens an existing area for reading: list and show must not leave a new
// directory or base behind when the operator mistyped the location.
namespace {

// On success the caller holds an open area and has to close it; on failure the area has been
// disposed of. With why set, the reasons for a failed open go there and io stays silent, but an
// unknown or absent area is still reported through io.
int openExisting(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io,
                 bool writes, std::vector<std::string>* why) {
  // Existence is settled before either open call, so neither is made on a location without a base.
  if (int rc = makeExistingArea(o, areaId, area, io); rc != kAreaToolOk) return rc;
  int16_t status = writes ? area->openBase() : area->openBaseForReading();
  if (status == 0) return kAreaToolOk;
  // The words first: the diagnosis does file steps of its own, and the
  // words name the file that the failed step worked on.
  const std::string words = area->statusText(status);
  std::vector<std::string> faults = msgarea::diagnoseArea(*area);
  // When the diagnosis finds nothing to name, the words for the status serve, so the caller gets
  // at least one reason.
  if (faults.empty()) faults.push_back(words);
  // Comes after the diagnosis, which still needs the object. Callers return on a failure without
  // touching the area again.
  msgarea::disposeArea(area);
  if (why != nullptr) {
    *why = faults;
    return kAreaToolFailed;
  }
  std::string said = "cannot open area " + areaId;
  // A colon comes before the first reason and semicolons between the others, as in "cannot open
  // area X: first; second".
  for (std::size_t i = 0; i < faults.size(); ++i) said += (i == 0 ? ": " : "; ") + faults[i];
  return failure(io, "cannot-open", said);
}

}  // namespace

// Sets up the area object and leaves the base unopened; makeExistingArea and openExisting add
// those steps. The sentence given to unknownAreaText speaks of the format letter, while an unknown
// echo tag can be named as such.
int makeArea(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io) {
  if (!msgarea::createArea(area, areaId, o.areaOptions)) {
    return failure(io, "unknown-area",
                   unknownAreaText(areaId, "cannot use area " + areaId +
                                               ": unknown format letter or location too long"));
  }
  return kAreaToolOk;
}

int makeExistingArea(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io) {
  if (int rc = makeArea(o, areaId, area, io); rc != kAreaToolOk) return rc;
  if (area->baseExists()) return kAreaToolOk;
  // The object was made although its base is absent, so it has to go before the failure is
  // returned.
  msgarea::disposeArea(area);
  return failure(io, "no-such-area", "area " + areaId + " does not exist");
}

int openForReading(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io,
                   std::vector<std::string>* why) {
  return openExisting(o, areaId, area, io, false, why);
}

// Asks openBase for the area instead of openBaseForReading and passes no place for reasons, so a
// failed open is reported through io here.
int openForChange(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io) {
  return openExisting(o, areaId, area, io, true, nullptr);
}

// Hands the output on once at least 64 KiB have gathered, so a long list need not be held in
// memory. With less, or without a writer, it returns true and leaves the text in io.out for the
// caller of runAreaTool; false means that the writer failed and the work should stop.
bool streamOut(AreaToolIo& io) {
  constexpr std::size_t kStreamChunk = 64 * 1024;
  if (!io.writeOut || io.out.size() < kStreamChunk) return true;
  bool ok = io.writeOut(io.out);
  io.out.clear();
  return ok;
}

int runList(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "list takes one AREAID");
  ListFilter filter;
  // The filters are checked before the area is opened, so a mistake in them costs no file access.
  if (int rc = makeListFilter(o, io, &filter); rc != kAreaToolOk) return rc;
  AreaPtr area;
  if (int rc = openForReading(o, o.positional[1], area, io); rc != kAreaToolOk) return rc;
  area->setAreaKind(o.kind);
  const bool utf8 = outputUtf8(o, io);
  // A negative user means that --unread was not given, and then the last-read record is not asked
  // for.
  const int32_t lastRead =
      filter.unreadUser >= 0 ? area->getLastRead(static_cast<int32_t>(filter.unreadUser)) : 0;
  auto entry = [&](const Record& r) {
    if (o.json) return jsonRecord(r, false);
    std::string num = std::to_string(r.number);
    // Sets the number flush right in five columns: 42 gets three blanks in front, while 123456 is
    // printed whole and widens its line.
    std::string line = num.size() < 5 ? std::string(5 - num.size(), ' ') + num : num;
    line += "  " + displayPadded(attrText(r), 11, false);
    line += "  " + displayPadded(r.from, 20, utf8);
    line += "  " + displayPadded(r.to, 20, utf8);
    line += "  " + displayPadded(r.subject, 24, utf8);
    line += "  " + display(r.date, utf8) + " " + display(r.time, utf8);
    return line + "\n";
  };
  int64_t shown = 0;
  auto give = [&](const std::string& e) {
    // The comma goes in front of each entry but the first, counted by shown. This works alike for
    // entries given during the walk and for those kept back by --last.
    if (o.json && shown != 0) io.out += ",";
    io.out += e;
    ++shown;
    return streamOut(io);
  };
  if (o.json) io.out += "{\"messages\":[";
  // --last keeps its entries, already in the words they are shown in; they
  // go out when the walk is over.
  std::deque<std::string> lastOnes;
  bool written = true;
  int32_t previous = 0;
  // Starts one above the number given: --after 10 begins the search at 11.
  area->seekFrom(static_cast<int32_t>(filter.after + 1));
  // With --last the limit must not end the walk, because the highest matches are known only when
  // the end is reached; it is applied to the kept entries further down.
  while (area->msgFound() && written &&
         (filter.limit == 0 || filter.last != 0 || shown < filter.limit)) {
    int32_t n = area->getMsgNumber();
    if (n <= previous) break;  // a walk that does not advance would never end
    previous = n;
    Record r = readRecord(*area, false);
    // The header tests come first, so msgidMatches is called only for messages that pass them.
    if (headerMatches(filter, r, lastRead) &&
        (!filter.msgid || msgidMatches(*area, *filter.msgid))) {
      if (filter.last == 0) {
        written = give(entry(r));
      } else {
        // Keeps at most filter.last entries by dropping the oldest: with --last 2 and matches 3, 5
        // and 8, it ends up holding 5 and 8.
        lastOnes.push_back(entry(r));
        if (static_cast<int64_t>(lastOnes.size()) > filter.last) lastOnes.pop_front();
      }
    }
    area->seekNext();
  }
  // The kept entries are finished text by now, so the area need not stay open while they are
  // written.
  msgarea::closeArea(area);
  for (const std::string& e : lastOnes) {
    // The kept entries run from low to high, so --last 5 --limit 2 gives the two lowest of the
    // five highest matches.
    if (!written || (filter.limit != 0 && shown >= filter.limit)) break;
    written = give(e);
  }
  // After a failed write the closing brackets are left off, as there is nowhere to send them; the
  // exit status carries the failure.
  if (!written) return kAreaToolFailed;
  if (o.json) io.out += "]}\n";
  return kAreaToolOk;
}

int runShow(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 3) return usageError(io, "show takes an AREAID and a message number");
  int64_t wanted;
  // The upper bound is the largest int32_t, which makes the cast below exact. Zero passes
  // parseNumber but is no message number here.
  if (!parseNumber(o.positional[2], 0x7FFFFFFF, &wanted) || wanted == 0) {
    return usageError(io, "message number " + o.positional[2] + " is not a positive number");
  }
  AreaPtr area;
  if (int rc = openForReading(o, o.positional[1], area, io); rc != kAreaToolOk) return rc;
  area->setAreaKind(o.kind);
  if (!loadMessage(*area, static_cast<int32_t>(wanted))) {
    msgarea::closeArea(area);
    return failure(io, "no-such-message",
                   "no message " + std::to_string(wanted) + " in area " + o.positional[1]);
  }
  // Header and text are gathered in the record, so the area can be closed before the output is
  // built.
  Record r = readRecord(*area, true);
  msgarea::closeArea(area);
  if (o.json) {
    io.out += jsonRecord(r, true) + "\n";
    return kAreaToolOk;
  }
  bool utf8 = outputUtf8(o, io);
  std::string s;
  s += "Number:  " + std::to_string(r.number) + "\n";
  s += "From:    " + display(r.from, utf8) + "\n";
  s += "To:      " + display(r.to, utf8) + "\n";
  s += "Subject: " + display(r.subject, utf8) + "\n";
  s += "Date:    " + display(r.date, utf8) + " " + display(r.time, utf8) + "\n";
  s += "Orig:    " + support::formatNetAddress4D(r.orig) + "\n";
  s += "Dest:    " + support::formatNetAddress4D(r.dest) + "\n";
  s += "Attr:    " + attrText(r) + "\n";
  // Links appear here when they are set, that is, not zero. The JSON form gives both fields each
  // time, with 0 for none.
  if (r.replyTo != 0) s += "Reply to: " + std::to_string(r.replyTo) + "\n";
  if (r.firstReply != 0) s += "Replies: " + std::to_string(r.firstReply) + "\n";
  s += "\n";
  for (const auto& line : r.lines) s += displayLine(line, utf8) + "\n";
  io.out += s;
  return kAreaToolOk;
}

int runLastRead(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 3 && o.positional.size() != 4) {
    return usageError(io, "lastread takes an AREAID, a user and perhaps a message number");
  }
  int64_t user, number = 0;
  if (!parseNumber(o.positional[2], 0x7FFFFFFF, &user)) {
    return usageError(io, "user " + o.positional[2] + " is not a number from 0");
  }
  // The fourth word alone decides between asking and storing. Storing 0 is allowed, so the number
  // itself could not serve as the sign.
  const bool store = o.positional.size() == 4;
  if (store && !parseNumber(o.positional[3], 0x7FFFFFFF, &number)) {
    return usageError(io, "message number " + o.positional[3] + " is not a number");
  }
  AreaPtr area;
  // A plain question opens the base for reading; the base is opened for change when there is
  // something to store.
  const int rc = store ? openForChange(o, o.positional[1], area, io)
                       : openForReading(o, o.positional[1], area, io);
  if (rc != kAreaToolOk) return rc;
  const auto u = static_cast<int32_t>(user);
  // The stored value is read back at once, and that comparison is the test of success: if the area
  // did not take the number, the two differ and the command fails below.
  if (store) area->setLastRead(u, static_cast<int32_t>(number));
  const int32_t now = area->getLastRead(u);
  // Closed before the comparison is judged, so the failing path leaves no open area either.
  msgarea::closeArea(area);
  if (store && now != number)
    return failure(io, "cannot-store", "the last-read number could not be stored");
  io.out += o.json
                ? "{\"user\":" + std::to_string(u) + ",\"lastRead\":" + std::to_string(now) + "}\n"
                : std::to_string(now) + "\n";
  return kAreaToolOk;
}

// One input text as code page 866: converted from UTF-8 when the input is
// read as UTF-8, refused (false) when it is not valid UTF-8 then.
bool takeInput(const std::string& text, bool utf8, std::size_t* lost, std::string* out) {
  // Code page 866 input goes through unchanged and cannot lose characters, so *lost is not
  // touched.
  if (!utf8) {
    *out = text;
    return true;
  }
  // Validity is settled before the conversion, so refused input changes neither *out nor *lost.
  if (!isValidUtf8(text)) return false;
  *out = utf8ToCp866(text, lost);
  return true;
}

// LF or CR LF ends a line; a last line without an end still counts, and a
// final line end adds no empty line.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For "a\r\n\nb" the lines are "a", an empty one and "b". An empty text does not enter the loop
  // and gives no lines.
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t cut = end;
    // Drops one CR in front of the LF. The test cut > start keeps the look back inside the current
    // line.
    if (cut > start && text[cut - 1] == '\r') --cut;
    lines.emplace_back(text.substr(start, cut - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Editors keep a thread from both ends: the reply names its original, and
// an original without replies yet names its first reply (a format without
// that field keeps nothing of it).
void linkFromOriginal(MessageArea& area, int32_t original, int32_t reply) {
  // A first reply already named is left alone, so a later reply does not take its place. A missing
  // original is no error, as the reply itself is already stored. The area may stand on the
  // original afterwards, no longer on the new message.
  if (!loadMessage(area, original) || area.getFirstReply() != 0) return;
  area.setFirstReply(reply);
  area.rewriteHeader();
}

// The options, the header texts and standard input are checked before openArea, which can create a
// missing base. A refused post therefore stores nothing and leaves no new area behind; a new check
// belongs above that call.
int runPost(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "post takes one AREAID");
  if (!o.from || !o.to || !o.subject)
    return usageError(io, "post needs --from, --to and --subject");
  NetAddress orig, dest;
  if (o.orig && !parseAddress(*o.orig, &orig)) {
    return usageError(io, "--orig " + *o.orig + " is not an address zone:net/node[.point]");
  }
  if (o.dest && !parseAddress(*o.dest, &dest)) {
    return usageError(io, "--dest " + *o.dest + " is not an address zone:net/node[.point]");
  }
  if (o.date && !validDate(*o.date))
    return usageError(io, "--date " + *o.date + " is not MM-DD-YY");
  if (o.time && !validTime(*o.time))
    return usageError(io, "--time " + *o.time + " is not HH:MM[:SS]");
  int64_t replyTo = 0;
  // *.MSG and Ezycom headers hold 16 bits of it; more would be dropped silently.
  const char letter = o.positional[1].empty() ? ' ' : static_cast<char>(o.positional[1][0] & ~0x20);
  // The letter was folded to a capital by clearing bit 0x20, so "f" (0x66) and "F" (0x46) are
  // treated alike.
  const bool sixteenBits = letter == 'F' || letter == 'E';
  // The largest number allowed follows the format: 65535 for F and E, 2147483647 for the others.
  // So --reply-to 70000 is refused in an F area and accepted in a J area.
  if (o.replyTo && !parseNumber(*o.replyTo, sixteenBits ? 0xFFFF : 0x7FFFFFFF, &replyTo)) {
    return usageError(io, "--reply-to " + *o.replyTo + " is not a message number of this area");
  }

  bool utf8 = inputUtf8(o, io);
  const char* notUtf8 = " is not valid UTF-8; give --cp866 for code page 866 bytes";
  std::size_t lost = 0;
  std::string from, to, subject;
  struct Field {
    const char* option;
    const std::string& given;
    std::string* taken;
  };
  // Ties each option to the text as given and to its converted form. The comparison after storing
  // walks the same table, so the stored texts must be listed there in this order.
  const Field fields[] = {
      {"--from", *o.from, &from}, {"--to", *o.to, &to}, {"--subject", *o.subject, &subject}};
  for (const auto& f : fields) {
    if (!takeInput(f.given, utf8, &lost, f.taken))
      return refused(io, std::string(f.option) + notUtf8);
    // A header field ends at its first NUL and is shown on one line; a
    // control byte in it would cut the name or reach other readers'
    // terminals.
    if (hasControlChar(*f.taken))
      return refused(io, std::string(f.option) + " holds a control character");
  }
  // Tested on the converted texts. An empty subject is allowed.
  if (from.empty() || to.empty()) return usageError(io, "--from and --to must not be empty");

  // Asks for one byte more than is allowed: a text of exactly the limit passes, and the extra byte
  // betrays a longer one without reading all of it.
  std::string input = io.readInput ? io.readInput(kMaxInputBytes + 1) : std::string();
  if (input.size() > kMaxInputBytes) {
    return refused(io, "the text on standard input is longer than " +
                           std::to_string(kMaxInputBytes >> 20) + " MiB");
  }
  // A NUL ends a stored text for every reader: the rest would be lost.
  if (input.find('\0') != std::string::npos)
    return refused(io, "the text on standard input holds NUL bytes");
  std::string text;
  if (!takeInput(input, utf8, &lost, &text))
    return refused(io, std::string("the text on standard input") + notUtf8);
  std::vector<std::string> lines = splitLines(text);

  // The clock is read once, so a default date and a default time belong to the same moment even
  // around midnight.
  support::DosDateTime now = files::currentDosDateTime();
  AreaPtr area;
  const std::string& areaId = o.positional[1];
  if (!msgarea::openArea(area, areaId, o.areaOptions))
    return failure(io, "cannot-open",
                   unknownAreaText(areaId, "cannot open or create area " + areaId));
  area->setAreaKind(o.kind);
  area->startMessage();
  area->setDateText(o.date ? *o.date : support::formatDosDate(now));
  area->setTimeText(o.time ? *o.time : support::formatDosTime(now));
  // Calls the setters that parseOptions collected, in the order in which the options were given.
  for (auto set : o.flags) (area.get()->*set)(true);
  // What a tosser sends on waits for export, and nothing else: a post
  // without --local stays in this area, in a format that tells them apart.
  area->setExportPending(std::find(o.flags.begin(), o.flags.end(), &MessageArea::setLocal) !=
                         o.flags.end());
  // Both addresses before any text: a netmail area writes its address
  // control lines when they are set.
  area->setDestAddress(dest);
  // An address that was not given goes in as NetAddress starts out, since parseAddress did not run
  // for it.
  area->setOrigAddress(orig);
  area->setFromName(from);
  area->setToName(to);
  area->setSubject(subject);
  if (replyTo != 0) area->setReplyTo(static_cast<int32_t>(replyTo));
  // A line that starts with byte 1 is a control line: it goes in as one, so
  // that a format keeping them apart from the text (JAM subfields) files it
  // where readers look for a MSGID or a REPLY.
  for (const auto& line : lines) {
    if (!line.empty() && line[0] == '\x01') {
      area->writeKludge(line);
    } else {
      area->writeLine(line);
    }
  }
  // The number is taken right after storing, while the area still stands on the new message;
  // linkFromOriginal may move it away.
  int16_t status = area->writeMessage();
  int32_t number = area->getMsgNumber();
  // What the area's fields could not hold, read back as copy counts it.
  std::string cuts;
  if (status == 0) {
    area->readHeader();
    const std::string stored[] = {area->getFromName(), area->getToName(), area->getSubject()};
    // Both sides are code page 866, so a difference comes from storing and not from conversion. A
    // name of 40 bytes of which the area kept 35 is reported as cut to 35 bytes. A cut is a
    // warning and does not change the exit status.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (stored[i] == *fields[i].taken) continue;
      cuts += "news-area: " + std::string(fields[i].option) + " was cut to the area's " +
              std::to_string(stored[i].size()) + " bytes\n";
    }
  }
  // Done after the stored fields have been read back, because it loads another message into the
  // area.
  if (status == 0 && replyTo != 0) linkFromOriginal(*area, static_cast<int32_t>(replyTo), number);
  // The words for the status come from the area object, so they are fetched before it is closed.
  const std::string storeFault = status == 0 ? std::string() : area->statusText(status);
  bool closed = msgarea::closeArea(area);
  const std::string closeFault = closed ? std::string() : closingFailed(areaId);
  // A number of 0 or less counts as a failure even when the status is 0, since there would be no
  // message to name.
  if (status != 0 || number <= 0) {
    return failure(io, "cannot-store",
                   "cannot store the message in area " + areaId +
                       (storeFault.empty() ? "" : ": " + storeFault));
  }
  io.err += cuts;
  // The count covers the three header fields and the text together, because each takeInput call
  // adds to the same variable.
  if (lost != 0) {
    io.err += "news-area: " + std::to_string(lost) +
              " character(s) have no code page 866 form and were stored as \"?\"\n";
  }
  // The number goes out even when closing failed: the message was stored, and a caller who saw no
  // number might post it again.
  io.out +=
      o.json ? "{\"number\":" + std::to_string(number) + "}\n" : std::to_string(number) + "\n";
  if (!closed) {
    return failure(io, "cannot-close",
                   "message " + std::to_string(number) + " stored, but " + closeFault);
  }
  return kAreaToolOk;
}

// Decodes one UTF-8 sequence at text[i]; 0 when it is malformed, otherwise
// its length.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  // Bytes are read as unsigned, so that the masks and shifts below do not work on negative values.
  // The caller must give an i inside the text.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t len;
  // v gathers the code point, and min is the lowest value that needs a sequence of this length.
  char32_t v, min;
  // The leading bits tell the length and the rest start the value: 0xD0 announces two bytes and
  // leaves 0x10.
  if ((b & 0xE0) == 0xC0) {
    len = 2, v = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, v = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, v = b & 0x07, min = 0x10000;
  } else {
    // A continuation byte in first place, 0x80 to 0xBF, or a byte from 0xF8 up cannot start a
    // sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; the test also keeps the loop below
  // inside the text.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: after 0xD0, the byte 0x90 gives 0x10 * 64 + 0x10 = 0x410.
    v = (v << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms, values above the Unicode range and surrogates. The bytes 0xC0 0x80
  // decode to 0, which is below the minimum of 0x80 for two bytes.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return len;
}

}  // namespace app::tool

namespace app {

using namespace tool;

// Turns code page 866 bytes into a quoted JSON string in pure ASCII, so the result does not depend
// on --utf8 or --cp866.
std::string jsonString(std::string_view cp866) {
  static const char* hex = "0123456789abcdef";
  std::string j;
  j.reserve(cp866.size() + 2);
  j.push_back('"');
  // Runs of plain ASCII go over in one append: export writes every text
  // through here, and a byte at a time was most of its time.
  static const auto plain = [] {
    std::array<bool, 256> t{};
    // Quote, backslash, control bytes and everything from 0x7F up are not plain and take the
    // slower way below. The table is built once, on the first call.
    for (int c = 0x20; c < 0x7F; ++c) t[c] = c != '"' && c != '\\';
    return t;
  }();
  for (std::size_t i = 0; i < cp866.size(); ++i) {
    const std::size_t start = i;
    while (i < cp866.size() && plain[static_cast<unsigned char>(cp866[i])]) ++i;
    // The run may be empty, when two special bytes stand side by side; the append then adds
    // nothing.
    j.append(cp866.substr(start, i - start));
    if (i == cp866.size()) break;
    const auto c = static_cast<unsigned char>(cp866[i]);
    const char32_t cp = c < 0x80 ? c : support::cp866ToUnicode(c);
    if (cp == '"' || cp == '\\') {
      j.push_back('\\');
      j.push_back(static_cast<char>(cp));
    } else {
      // Four hex digits are enough, as the characters of code page 866 all lie below 0x10000 and
      // need no surrogate pair. The array has no ending NUL, so its size is given to append.
      const char escape[6] = {
          '\\',         'u', hex[(cp >> 12) & 0xF], hex[(cp >> 8) & 0xF], hex[(cp >> 4) & 0xF],
          hex[cp & 0xF]};
      j.append(escape, sizeof escape);
    }
  }
  j.push_back('"');
  return j;
}

bool isValidUtf8(std::string_view text) {
  // Moves on by whole sequences, so a continuation byte is not mistaken for a start. An empty text
  // is valid.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8ToCp866(std::string_view utf8, std::size_t* lost) {
  std::string out = support::cp866FromUtf8(utf8);
  // The conversion writes "?" for what the code page lacks; every "?" more
  // than the input had is such a character.
  if (lost) {
    // With two "?" in the input and three in the output, one character was lost. The difference is
    // added to *lost and not assigned, so a caller can sum over several texts.
    std::size_t before = 0, after = 0;
    for (char c : utf8) before += c == '?';
    for (char c : out) after += c == '?';
    *lost += after - before;
  }
  return out;
}

namespace {

int runCommand(Options& o, AreaToolIo& io, const std::vector<std::string>& args) {
  // Nothing else is looked at until the whole command line parses: a bad option is reported even
  // when --help stands beside it.
  if (std::string why = parseOptions(args, &o); !why.empty()) return usageError(io, why);
  if (o.help) {
    io.out += kUsage;
    io.out += "\n";
    io.out += kHelp;
    return kAreaToolOk;
  }
  if (o.version) {
    io.out += std::string("news-area ") + kProgramVersion + " " + kPlatformTag + "\n";
    return kAreaToolOk;
  }
  if (o.positional.empty()) return usageError(io, "no command given");
  const std::string& command = o.positional[0];
  // Attribute options belong to post and mark, --from to post, copy (there:
  // the first message number) and list, --to and --subject to post and list
  // (there: parts to find), the other values to post alone.
  for (const std::string& given : o.postOnlyGiven) {
    // An attribute option is one whose name, without its two dashes, is not in kPostValueOptions.
    // parseOptions puts nothing but those two kinds into postOnlyGiven.
    const bool attribute =
        given != "--from" &&
        std::find(std::begin(kPostValueOptions), std::end(kPostValueOptions),
                  std::string_view(given).substr(2)) == std::end(kPostValueOptions);
    const bool found = given == "--from" || given == "--to" || given == "--subject";
    if (command == "post" || (command == "mark" && attribute) ||
        (command == "copy" && given == "--from"))
      continue;
    if (command == "list" && found) continue;
    // The cases run from narrow to wide: --from is also one of the found names and must be tested
    // before them to get its longer list of commands.
    return usageError(io, "option " + given + " belongs to " +
                              (attribute           ? "post and mark"
                               : given == "--from" ? "post, copy and list"
                               : found             ? "post and list"
                                                   : "post"));
  }
  // These options have fields of their own and are not in postOnlyGiven, so each group gets its
  // own test here. Without one, an option would be silently ignored by a command that does not use
  // it.
  if (o.clear && command != "mark") return usageError(io, "option --clear belongs to mark");
  if (o.exportState && command != "mark") return usageError(io, "option --export belongs to mark");
  if (o.dryRun && command != "repair" && command != "link" && command != "renumber" &&
      command != "pack" && command != "purge") {
    return usageError(io, "option --dry-run belongs to repair, link, renumber, pack and purge");
  }
  if ((o.keep || o.olderThan) && command != "purge")
    return usageError(io, "options --keep and --older-than belong to purge");
  if ((o.since || o.last || o.unread || o.msgid || o.after || o.limit) && command != "list") {
    return usageError(
        io, "options --since, --last, --unread, --msgid, --after and --limit belong to list");
  }
  // Runs ahead of the resolving step below, as it lists the configured areas and takes no AREAID.
  if (command == "areas") return runAreas(o, io);
  // Must come before the commands: runPost, for one, reads the first character of the AREAID as
  // its format letter, which an echo tag would not supply.
  if (int rc = resolveAreaWords(o, io); rc != kAreaToolOk) return rc;
  if (command == "list") return runList(o, io);
  if (command == "show") return runShow(o, io);
  if (command == "post") return runPost(o, io);
  if (command == "count") return runCount(o, io);
  if (command == "delete") return runDelete(o, io);
  if (command == "mark") return runMark(o, io);
  if (command == "copy") return runCopy(o, io);
  if (command == "check") return runCheck(o, io);
  if (command == "repair") return runRepair(o, io);
  if (command == "lastread") return runLastRead(o, io);
  if (command == "create") return runCreate(o, io);
  if (command == "undelete") return runUndelete(o, io);
  if (command == "link") return runLink(o, io);
  if (command == "renumber" || command == "pack") return runRenumberOrPack(o, io);
  if (command == "purge") return runPurge(o, io);
  if (command == "export") return runExport(o, io);
  if (command == "import") return runImport(o, io);
  return usageError(io, "unknown command " + command);
}

}  // namespace

// Each call starts with fresh Options, so nothing carries over from one command line to the next
// except what the caller leaves in io. Output that streamOut has not sent is still in io.out on
// return and is the caller's to write.
int runAreaTool(const std::vector<std::string>& args, AreaToolIo& io) {
  Options o;
  const int rc = runCommand(o, io, args);
  // A script that asked for JSON gets its failure as JSON too, unless the
  // command's own document already tells it.
  if (o.json && !io.errors.empty() && io.out.empty())
    io.out = "{\"error\":" + jsonError(io.errors.front()) + "}\n";
  // The exit status is that of the command; putting the failure into JSON does not change it.
  return rc;
}

}  // namespace app
