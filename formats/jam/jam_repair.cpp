// JamArea::diagnoseFiles and JamArea::repairFiles: stubs until the rebuild.
#include "formats/jam/jam_area.h"

namespace jam {

void JamArea::diagnoseFiles(std::vector<std::string>* problems) { (void)problems; }
int16_t JamArea::repairFiles(bool, std::vector<std::string>*) { return 1; }

}  // namespace jam
