// JamTextReader: the cursor bound to the base's text file.
#include "formats/jam/jam_text_reader.h"

namespace jam {

JamTextReader::JamTextReader(files::SharedFile* textFile, int16_t* status) {
  cursor_.attach(textFile, status);
}

}  // namespace jam
