// An independent reader of Squish bases for the tests: it decodes the three
// files straight from their byte layouts (not through SquishArea, nor the
// record codecs of squish_files.h) and checks that they agree with one
// another: both chains walked from both ends, the index against the frames,
// the counters of the base header, the recipient hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace squish::check {

struct Frame {
  uint32_t offset = 0;
  uint32_t next = 0, prev = 0;
  uint32_t frameLength = 0, msgLength = 0, ctrlLength = 0;
  uint16_t type = 0;
};

struct Message {
  Frame frame;
  uint32_t uid = 0;   // from the index record at its position
  uint32_t hash = 0;  // ditto
  uint32_t attr = 0;
  std::string from, to, subject;
  std::string ctrl;  // the control information, as stored
  std::string text;  // the text, as stored (a final NUL included)
};

struct Base {
  uint32_t numMsg = 0, highMsg = 0, uid = 0;
  uint32_t beginFrame = 0, lastFrame = 0, freeFrame = 0, lastFreeFrame = 0, endFrame = 0;
  uint32_t maxMsg = 0;
  uint64_t dataSize = 0, indexSize = 0;
  std::vector<Message> messages;  // in chain order
  std::vector<Frame> freeFrames;  // in free-chain order
};

// Reads the base at `basePath` + ".sqd"/".sqi" (the spellings given) and
// returns every disagreement found, empty for a sound base.
std::vector<std::string> checkBase(const std::string& basePath, Base* out);

// The recipient hash, written down here apart from the one under test.
uint32_t referenceHash(const std::string& name);

}  // namespace squish::check
