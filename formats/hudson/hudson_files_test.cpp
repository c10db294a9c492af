/*
 * Pins the byte layout of Hudson records by running the codecs on strings in memory. Headers,
 * counters and index entries are compared with bytes placed by hand at fixed offsets, so a mistake
 * shared by encoder and decoder still shows. Texts go through the block encoder and are joined
 * again from its output. The merge test works on three copies of one header: as first read, as we
 * changed it, and as it stands now. The tests share no state.
 */
#include "formats/hudson/hudson_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hudson {
namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(HudsonFiles, HeaderFieldsSitAtTheirOffsets) {
  std::string raw(kHeaderSize, '\0');
  // The low byte comes first: 513 is 0x0201 and is stored as 01 02, so a decoder that swapped the
  // bytes would give 258.
  auto word = [&](std::size_t at, uint16_t v) {
    raw[at] = static_cast<char>(v & 0xFF);
    raw[at + 1] = static_cast<char>(v >> 8);
  };
  // A text is a length byte and then its characters; the rest of the field stays zero, as the
  // comparison with raw at the end needs.
  auto text = [&](std::size_t at, const std::string& s) {
    raw[at] = static_cast<char>(s.size());
    raw.replace(at + 1, s.size(), s);
  };
  word(0, 513);
  word(2, 3);
  word(4, 5);
  word(6, 7);
  word(8, 0x1234);
  word(10, 65);
  word(12, 5020);
  word(14, 0xFFFF);  // node -1 as the file holds it
  word(16, 5030);
  word(18, 2);
  raw[20] = 2;
  raw[21] = static_cast<char>(255);
  word(22, 40);
  raw[24] = static_cast<char>(0x4E);
  raw[25] = static_cast<char>(0x81);
  raw[26] = static_cast<char>(200);
  text(27, "23:59");
  text(33, "12-31-01");
  // 35 characters fill the field: 42 + 1 + 35 = 78, where the next name begins.
  text(42, std::string(35, 'T'));
  text(78, "Carol Cole");
  text(114, std::string(72, 'S'));

  MsgHeader h = decodeMsgHeader(bytes(raw));
  EXPECT_EQ(h.number, 513);
  EXPECT_EQ(h.replyTo, 3);
  EXPECT_EQ(h.firstReply, 5);
  EXPECT_EQ(h.timesRead, 7);
  EXPECT_EQ(h.startBlock, 0x1234);
  EXPECT_EQ(h.blockCount, 65);
  EXPECT_EQ(h.destNet, 5020);
  EXPECT_EQ(h.destNode, 0xFFFF);
  EXPECT_EQ(h.origNet, 5030);
  EXPECT_EQ(h.origNode, 2);
  EXPECT_EQ(h.destZone, 2);
  EXPECT_EQ(h.origZone, 255);
  EXPECT_EQ(h.cost, 40);
  EXPECT_EQ(h.msgAttr, 0x4E);
  EXPECT_EQ(h.netAttr, 0x81);
  EXPECT_EQ(h.board, 200);
  EXPECT_EQ(h.time, "23:59");
  EXPECT_EQ(h.date, "12-31-01");
  EXPECT_EQ(h.to, std::string(35, 'T'));
  EXPECT_EQ(h.from, "Carol Cole");
  EXPECT_EQ(h.subject, std::string(72, 'S'));

  // Filled with 'x' so that a byte the encoder leaves unwritten, such as the tail of a short name,
  // differs from raw.
  std::string back(kHeaderSize, 'x');
  encodeMsgHeader(h, reinterpret_cast<uint8_t*>(back.data()));
  EXPECT_EQ(back, raw);
}

TEST(HudsonFiles, LongTextsAreCutToTheirFields) {
  MsgHeader h;
  h.to = std::string(40, 'a');
  h.subject = std::string(80, 'b');
  h.time = "12:34:56";
  std::string raw(kHeaderSize, '\0');
  encodeMsgHeader(h, reinterpret_cast<uint8_t*>(raw.data()));
  MsgHeader back = decodeMsgHeader(bytes(raw));
  EXPECT_EQ(back.to, std::string(35, 'a'));
  EXPECT_EQ(back.subject, std::string(72, 'b'));
  EXPECT_EQ(back.time, "12:34");
  // A damaged length byte never reads past its field.
  raw[42] = static_cast<char>(250);
  // The length byte claims 250 characters where only 144 bytes of the record follow; the decoder
  // must stop at the field's capacity.
  EXPECT_EQ(decodeMsgHeader(bytes(raw)).to.size(), kNameCapacity);
}

TEST(HudsonFiles, CountersAndIndexRecords) {
  MsgInfo info;
  info.highest = 7;
  info.total = 6;
  info.countOf(7) = 2;
  info.countOf(200) = 4;
  std::string raw(kInfoSize, '\0');
  encodeMsgInfo(info, reinterpret_cast<uint8_t*>(raw.data()));
  // lowest was not set above, so the leading 1 is the default of MsgInfo. The literal holds NULs,
  // hence the explicit length.
  EXPECT_EQ(raw.substr(0, 6), std::string("\x01\0\x07\0\x06\0", 6));
  // Board b is counted at 6 + 2 * (b - 1): board 7 at 18, board 200 at 404.
  EXPECT_EQ(raw.substr(6 + 2 * 6, 2), std::string("\x02\0", 2));
  EXPECT_EQ(raw.substr(404, 2), std::string("\x04\0", 2));
  MsgInfo back = decodeMsgInfo(bytes(raw));
  EXPECT_EQ(back.boardCounts, info.boardCounts);
  EXPECT_EQ(back.lowest, 1);

  uint8_t idx[kIdxSize];
  encodeIdxRecord({kDeletedNumber, 12}, idx);
  EXPECT_EQ(idx[0], 0xFF);
  EXPECT_EQ(idx[2], 12);
  EXPECT_TRUE(decodeIdxRecord(idx).isDeleted());

  uint8_t to[kToIdxSize];
  encodeToIdx("Dave Dunn", to);
  EXPECT_EQ(to[0], 9);
  // The name takes bytes 1 to 9. The buffer starts uninitialized, so this zero must come from the
  // encoder.
  EXPECT_EQ(to[10], 0);
  EXPECT_EQ(decodeToIdx(to), "Dave Dunn");

  // 400 bytes per user and 2 per board, boards counted from 1: 3 * 400 + 0, and 0 + 2 * 199.
  EXPECT_EQ(lastReadOffset(3, 1), 1200);
  EXPECT_EQ(lastReadOffset(0, 200), 398);
}

// The block lengths of a text: `full` blocks of 255 bytes, then one of `last`.
std::vector<unsigned> blockLengths(std::size_t full, unsigned last) {
  std::vector<unsigned> lengths(full, 255);
  lengths.push_back(last);
  return lengths;
}

TEST(HudsonFiles, TextBlocks) {
  struct Case {
    std::size_t length;
    std::size_t full;  // blocks of 255 bytes before the last
    unsigned last;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 0},  // an empty text still has its block
      {1, 0, 1},
      {255, 0, 255},
      {256, 1, 1},
      {300, 1, 45},
      {64 * 255 + 80, 64, 80},  // 65 blocks: never cut at 64
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::vector<unsigned> want = blockLengths(c.full, c.last);
    std::string text(c.length, 'q');
    if (!text.empty()) text.back() = '\r';
    // The encoder must append and keep what is there, so block b starts at 3 + 256 * b.
    std::string out = "pre";
    encodeTextBlocks(text, &out);
    ASSERT_EQ(out.size(), 3 + want.size() * kBlockSize) << c.length;
    EXPECT_EQ(blocksFor(c.length), want.size());
    std::string joined;
    for (std::size_t b = 0; b < want.size(); ++b) {
      const std::size_t at = 3 + b * kBlockSize;
      ASSERT_EQ(static_cast<uint8_t>(out[at]), want[b]) << c.length << " block " << b;
      joined += out.substr(at + 1, static_cast<std::size_t>(want[b]));
      // The rest of a block is zero, so no earlier text shows there.
      EXPECT_EQ(out.find_first_not_of('\0', at + 1 + static_cast<std::size_t>(want[b])),
                b + 1 < want.size() ? at + kBlockSize : std::string::npos);
    }
    EXPECT_EQ(joined, text);
  }
}

TEST(HudsonFiles, MergeKeepsWhatOthersChanged) {
  MsgHeader asRead;
  asRead.msgAttr = kMsgEchoPending | kMsgLocal;
  asRead.subject = "old";
  MsgHeader ours = asRead;
  ours.msgAttr |= kMsgReceived;
  MsgHeader current = asRead;
  current.msgAttr &= static_cast<uint8_t>(~kMsgEchoPending);  // a tosser sent it meanwhile
  current.cost = 9;
  current.subject = "theirs";
  // Attributes merge bit by bit: only the received bit is our change, so the pending bit cleared
  // in current stays cleared. A field we left alone takes the current value; one changed on both
  // sides takes ours.
  MsgHeader merged = mergeHeaderChanges(current, asRead, ours);
  EXPECT_EQ(merged.msgAttr, kMsgLocal | kMsgReceived);
  EXPECT_EQ(merged.cost, 9);
  EXPECT_EQ(merged.subject, "theirs");
  ours.subject = "mine";
  EXPECT_EQ(mergeHeaderChanges(current, asRead, ours).subject, "mine");

  EXPECT_EQ(toIdxNameOf(ours), kReceivedMark);
  // The deleted mark wins over the received mark when both bits are set.
  ours.msgAttr |= kMsgDeleted;
  EXPECT_EQ(toIdxNameOf(ours), kDeletedMark);
  EXPECT_EQ(toIdxNameOf(asRead), "");
}

}  // namespace
}  // namespace hudson
