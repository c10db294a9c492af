// The three-way merge of a message header that an area writes back:
// another program may have changed the stored header since we read it, so
// only what we changed against the header as read goes onto the header as
// the file holds it now; every other field and attribute bit stays theirs.
#pragma once

namespace support {

// `into` (the current value) takes `ours` when we changed it against `asRead`.
template <typename T>
void takeChanged(T& into, const T& asRead, const T& ours) {
  if (!(ours == asRead)) into = ours;
}

// The bits of `into` that we flipped against `asRead` take ours; the others
// keep theirs.
template <typename T>
void takeChangedBits(T& into, T asRead, T ours) {
  const T changed = static_cast<T>(asRead ^ ours);
  into = static_cast<T>((into & static_cast<T>(~changed)) | (ours & changed));
}

}  // namespace support
