// The rule book a spell name comes from. Core names are always in play; the names of the two
// supplements only when the user ticks their check box. Holds no names itself.
#pragma once

namespace vellomir {

enum class SourceBook { Core, TomeOfMagic, SpellsAndMagic };

}  // namespace vellomir
