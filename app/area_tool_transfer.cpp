// news-area export and import: a whole area as JSON lines, one message a
// line, written while the walk goes and read back by a JSON library.
//
// A line is an object:
//   {"number":N,"from":S,"to":S,"subject":S,"date":S,"time":S,
//    "orig":"Z:N/F.P","dest":"Z:N/F.P","attributes":["Pvt",...],
//    "replyTo":N,"firstReply":N,"exportPending":B,"kludges":[S,...],"text":S}
// "kludges" are the control lines that lead the text, in their order and
// without their byte 1; "text" is the rest of the text byte for byte, lines
// ended by CR as stored (a control line further down stays in it).
// "exportPending" stands only where the area keeps that state.
//
// The bytes of a string: every stored byte is one character, a byte below
// 128 the character of the same number (the control bytes as the escapes
// \u0000..\u001f and \u007f), a byte from 128 on its code page 866
// character (0x8D is U+041D). Code page 866 gives each of its 128 upper
// bytes a character of its own, so every byte sequence, text or not, comes
// back as it was; a string holding a character that stands for no byte is
// refused.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/area_tool_parts.h"
#include "files/current_time.h"
#include "support/cp866.h"
#include "support/dates.h"

namespace app::tool {

namespace {

// What import takes from standard input: it checks every line before it
// stores the first, so it holds them (and then the messages) meanwhile.
constexpr std::size_t kMaxImportBytes = std::size_t{1} << 30;

// The text of the current message byte for byte.
std::string readTextBytes(MessageArea& area) {
  std::string text;
  area.rewindText();
  for (std::string_view run; text.size() < kMaxTextBytes && !(run = area.readTextRun()).empty();) {
    text.append(run.substr(0, kMaxTextBytes - text.size()));
  }
  return text;
}

// The control lines that lead `text` (without byte 1), each ended by CR;
// answers where the rest begins. A last line without its CR stays text.
std::size_t splitHeadKludges(std::string_view text, std::vector<std::string>* kludges) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == '\x01') {
    const std::size_t cr = text.find('\r', at);
    if (cr == std::string_view::npos) break;
    kludges->emplace_back(text.substr(at + 1, cr - at - 1));
    at = cr + 1;
  }
  return at;
}

std::string exportLine(MessageArea& area, Record r) {
  // The two states that are no header bit stand apart (Exp) or not at all
  // (a deleted message is not exported).
  std::erase_if(r.attrs, [](const std::string& a) { return a == "Exp" || a == "Del"; });
  std::string j = jsonRecord(r, false);
  j.pop_back();  // the closing brace: the text's fields follow
  if (area.keepsExportState())
    j += std::string(",\"exportPending\":") + (area.isExportPending() ? "true" : "false");
  const std::string text = readTextBytes(area);
  std::vector<std::string> kludges;
  const std::size_t body = splitHeadKludges(text, &kludges);
  j += ",\"kludges\":[";
  for (std::size_t i = 0; i < kludges.size(); ++i) j += (i ? "," : "") + jsonString(kludges[i]);
  j += "],\"text\":" + jsonString(std::string_view(text).substr(body)) + "}\n";
  return j;
}

// A message as a line of the export gives it.
struct Imported {
  std::string from, to, subject, date, time;
  NetAddress orig, dest;
  std::vector<void (MessageArea::*)(bool)> attributes;
  std::optional<bool> exportPending;
  std::vector<std::string> kludges;  // without byte 1
  std::string text;
};

// The bytes a string stands for (see the top of this file); false when it
// holds a character that stands for no byte.
bool bytesOf(const nlohmann::json& value, std::string* out) {
  if (!value.is_string()) return false;
  const std::string& utf8 = value.get_ref<const std::string&>();
  *out = support::cp866FromUtf8(utf8);
  // Each byte has one character: what converts back unchanged lost nothing.
  return support::cp866ToUtf8(*out) == utf8;
}

// One line of input as a message; "" or what is wrong with it.
std::string decodeLine(std::string_view line, Imported* m) {
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded()) return "is not JSON";
  if (!j.is_object()) return "is not a JSON object";
  const struct {
    const char* key;
    std::string* field;
    bool required;
  } texts[] = {{"from", &m->from, true},  {"to", &m->to, true},      {"subject", &m->subject, true},
               {"date", &m->date, false}, {"time", &m->time, false}, {"text", &m->text, false}};
  for (const auto& t : texts) {
    const auto it = j.find(t.key);
    if (it == j.end()) {
      if (t.required) return std::string("has no \"") + t.key + "\"";
      continue;
    }
    if (!bytesOf(*it, t.field))
      return std::string("\"") + t.key + "\" is not a string of code page 866 characters";
  }
  for (auto [key, address] : {std::pair{"orig", &m->orig}, std::pair{"dest", &m->dest}}) {
    const auto it = j.find(key);
    if (it == j.end()) continue;
    if (!it->is_string() || !parseAddress(it->get_ref<const std::string&>(), address)) {
      return std::string("\"") + key + "\" is not an address zone:net/node[.point]";
    }
  }
  if (const auto it = j.find("attributes"); it != j.end()) {
    if (!it->is_array()) return "\"attributes\" is not an array";
    for (const auto& a : *it) {
      const AttrToken* found = nullptr;
      for (const auto& t : kAttrTokens) {
        if (t.set != nullptr && a.is_string() && a.get_ref<const std::string&>() == t.token)
          found = &t;
      }
      if (found == nullptr) return "\"attributes\" holds " + a.dump() + ", which is no attribute";
      m->attributes.push_back(found->set);
    }
  }
  if (const auto it = j.find("exportPending"); it != j.end()) {
    if (!it->is_boolean()) return "\"exportPending\" is not true or false";
    m->exportPending = it->get<bool>();
  }
  if (const auto it = j.find("kludges"); it != j.end()) {
    if (!it->is_array()) return "\"kludges\" is not an array";
    for (const auto& k : *it) {
      std::string bytes;
      // A CR would end the control line early and make the rest text.
      if (!bytesOf(k, &bytes) || bytes.find('\r') != std::string::npos) {
        return "\"kludges\" holds " + k.dump() + ", which is no control line";
      }
      m->kludges.push_back(std::move(bytes));
    }
  }
  for (const std::string* name : {&m->from, &m->to, &m->subject, &m->date, &m->time}) {
    // A header field ends at its first NUL for every reader.
    if (name->find('\0') != std::string::npos) return "has a NUL byte in a header field";
  }
  return "";
}

// Stores one message; 0 or the area's status.
int16_t storeImported(MessageArea& area, const Imported& m, uint8_t kind,
                      support::DosDateTime now) {
  area.startMessage();
  area.setDateText(m.date.empty() ? support::formatDosDate(now) : m.date);
  area.setTimeText(m.time.empty() ? support::formatDosTime(now) : m.time);
  // The line's attributes are all the message gets, whatever a format
  // starts a new message with.
  for (const auto& t : kAttrTokens) {
    if (t.set != nullptr) (area.*t.set)(false);
  }
  for (auto set : m.attributes) (area.*set)(true);
  // Where the attributes give the state already (JAM: Local and not Sent),
  // setting it again would change an attribute.
  if (m.exportPending && area.isExportPending() != *m.exportPending)
    area.setExportPending(*m.exportPending);
  // Both addresses before any text: a netmail area writes its address
  // control lines when they are set.
  area.setDestAddress(m.dest);
  area.setOrigAddress(m.orig);
  area.setFromName(m.from);
  area.setToName(m.to);
  area.setSubject(m.subject);
  auto control = [&](const std::string& line) {
    if (kind != msgarea::kAreaNetmail || !isAddressKludge(line)) area.writeKludge(line);
  };
  for (const std::string& k : m.kludges) control("\x01" + k);
  std::string_view text = m.text;
  for (std::size_t cr; (cr = text.find('\r')) != std::string_view::npos;
       text.remove_prefix(cr + 1)) {
    const std::string_view line = text.substr(0, cr);
    if (!line.empty() && line[0] == '\x01') {
      control(std::string(line));
    } else {
      area.writeLine(line);
    }
  }
  if (!text.empty()) area.writeText(text);
  return area.writeMessage();
}

// Calls `each` with every line of `input` that is not blank, and its
// number from 1; stops at the first false, and answers whether none was.
template <typename Each>
bool forEachLine(std::string_view input, Each each) {
  int64_t number = 0;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    std::string_view line = input.substr(0, lf);
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (!each(line, number)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> readHeadKludges(MessageArea& area) {
  std::string head;
  std::vector<std::string> kludges;
  area.rewindText();
  for (std::string_view run; head.size() < kMaxTextBytes && !(run = area.readTextRun()).empty();) {
    head.append(run);
    kludges.clear();
    if (splitHeadKludges(head, &kludges) < head.size()) break;  // the text itself has begun
  }
  return kludges;
}

int runExport(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "export takes one AREAID");
  AreaPtr area;
  if (int rc = openForReading(o, o.positional[1], area, io); rc != kAreaToolOk) return rc;
  area->setAreaKind(o.kind);
  bool written = true;
  int32_t previous = 0;
  for (area->seekFrom(1); area->msgFound() && written; area->seekNext()) {
    const int32_t n = area->getMsgNumber();
    if (n <= previous) break;  // a walk that does not advance would never end
    previous = n;
    const Record r = readRecord(*area, false);
    if (area->isDeleted()) continue;
    io.out += exportLine(*area, r);
    written = streamOut(io);
  }
  msgarea::closeArea(area);
  return written ? kAreaToolOk : kAreaToolFailed;
}

int runImport(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "import takes one AREAID");
  std::string input = io.readInput ? io.readInput(kMaxImportBytes + 1) : std::string();
  if (input.size() > kMaxImportBytes) {
    return refused(
        io, "standard input is longer than " + std::to_string(kMaxImportBytes >> 20) + " MiB");
  }
  // Every line is checked before the area is touched: a fault in line 9,000
  // must not leave 8,999 messages behind that a second run would store again.
  // The messages are kept as the check decoded them: reading the JSON is
  // most of an import's time, and it is read once.
  std::vector<std::pair<int64_t, Imported>> messages;
  std::string fault;
  const bool sound = forEachLine(input, [&](std::string_view line, int64_t number) {
    Imported& m = messages.emplace_back(number, Imported()).second;
    fault = decodeLine(line, &m);
    if (!fault.empty()) fault = "line " + std::to_string(number) + " " + fault;
    return fault.empty();
  });
  if (!sound) return refused(io, fault);
  std::string().swap(input);

  const std::string& areaId = o.positional[1];
  AreaPtr area;
  if (!msgarea::openArea(area, areaId, o.areaOptions))
    return failure(io, "cannot-open", "cannot open or create area " + areaId);
  area->setAreaKind(o.kind);
  const support::DosDateTime now = files::currentDosDateTime();
  // One take of the lock for the whole import: a reader sees all of it or
  // none, and the counters are written once.
  const bool locked = area->lockBase();
  int rc = kAreaToolOk;
  int64_t stored = 0;
  for (const auto& [number, m] : messages) {
    if (int16_t status = storeImported(*area, m, o.kind, now); status != 0) {
      rc = failure(io, "cannot-store",
                   "line " + std::to_string(number) + " could not be stored in " + areaId + ": " +
                       area->statusText(status));
      break;
    }
    ++stored;
    if (io.progress && stored % 1000 == 0)
      io.progress(std::to_string(stored) + " messages imported ...");
  }
  if (io.progress && stored >= 1000) io.progress("");
  if (locked && !area->unlockBase())
    rc = failure(io, "cannot-store", "the counters of area " + areaId + " were not written");
  if (!msgarea::closeArea(area)) rc = failure(io, "cannot-close", closingFailed(areaId));
  io.out += o.json ? "{\"imported\":" + std::to_string(stored) + "}\n"
                   : std::to_string(stored) + " messages imported\n";
  return rc;
}

}  // namespace app::tool
