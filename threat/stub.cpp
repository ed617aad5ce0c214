// TEMPORARY stand-in for the threat search until the real one lands. Delete with the real one.
#include "threat/threat.h"

namespace lumo {

MoveList threatLists[THREAT_LIST_COUNT];
int64_t threatNodeCount = 0;
int comboLevelCap = MAX_COMBO_LEVEL;

bool threatSearch(int, int, int, Move, Move, ThreatMode) { return false; }
ThreatOutcome searchThreatLevel(int, int, int64_t) { return {false, {0, 0}, false}; }
bool runThreatSearch(const MoveList&, SearchResult&) { return false; }

}  // namespace lumo
