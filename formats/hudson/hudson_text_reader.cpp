// HudsonTextReader: reading a message's text blocks.
#include "formats/hudson/hudson_text_reader.h"

#include <algorithm>
#include <cstring>

namespace hudson {

HudsonTextReader::HudsonTextReader() { window_.bytes.resize(kTextWindow); }

// Reads all of the message's blocks in one go and moves their used bytes
// together, block by block, in the same buffer. Blocks beyond the end of
// the file (a damaged header) are simply not there.
void HudsonTextReader::load(files::SharedFile& texts, int64_t record, const MsgHeader& header) {
  record_ = record;
  text_.clear();
  if (record < 0 || header.blockCount == 0) return;
  const std::size_t want = static_cast<std::size_t>(header.blockCount) * kBlockSize;
  const int64_t from = static_cast<int64_t>(header.startBlock) * static_cast<int64_t>(kBlockSize);
  if (blocks_.size() < want) blocks_.resize(want);
  // Texts that fit the window come from it; a longer one is read whole,
  // straight into the text buffer.
  const uint8_t* blocks = blocks_.data();
  std::size_t got = 0;
  if (want <= kTextWindow) {
    if (!window_.covers(from, want)) window_.load(texts, from);
    if (window_.covers(from, 1)) {
      blocks = window_.at(from);
      got = std::min(want, window_.availableAt(from));
    }
  } else if (!texts.readAtRetry(from, blocks_.data(), want, &got)) {
    got = 0;
  }
  std::size_t len = 0;
  for (std::size_t at = 0; at < got; at += kBlockSize) {
    const std::size_t inBlock = std::min(kBlockSize, got - at) - 1;
    const std::size_t used = std::min<std::size_t>(blocks[at], inBlock);
    std::memmove(blocks_.data() + len, blocks + at + 1, used);
    len += used;
  }
  // The Linux editors store the NUL that ends a text in the last block.
  const void* nul = std::memchr(blocks_.data(), 0, len);
  text_.show(
      blocks_.data(),
      nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - blocks_.data()) : len);
}

}  // namespace hudson
