// The formats the contract suite and the factory test run over: one line a
// format, with what it cannot hold.
#include "msgarea/area_contract.h"

namespace msgarea::contract {

const std::vector<Format>& formats() {
  static const std::vector<Format> all = {
      // name  letter  AreaId in a scratch dir  name subj secs  not held  0x8D  deleted
      //   export state  kills left to repair  bytes a line reads at most
      {"Msg", 'F', [](const std::string& d) { return "F" + d + "/netmail"; }, 35, 71, false, 0,
       true, false, false, 0, 255},
      {"Jam", 'J', [](const std::string& d) { return "J" + d + "/base"; }, 65, 100, true,
       kIsReceipt, false, false, true, 0},
      {"Hudson", 'H', [](const std::string& d) { return "H012" + d + "/hudson"; }, 35, 72, false, 0,
       true, false, true, kJobDelete | kJobMark},
      {"Ezycom", 'E', [](const std::string& d) { return "E0005" + d + "/ezycom"; }, 35, 72, false,
       kAuditRequest, false, true, true, 0},
      {"Squish", 'S', [](const std::string& d) { return "S" + d + "/base"; }, 35, 71, true, 0,
       false, false, true, 0},
  };
  return all;
}

}  // namespace msgarea::contract
