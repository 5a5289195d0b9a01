// What a Windows screen reader reads of the spellbook list where Qt's item view misreports it
// (VELLOMIR_WORKAROUND_QT_ITEM_VIEW_TEXTS): an accessible interface of the list's own, which
// answers its texts as any widget's (its name, its description, no help text, no access key),
// with an interface for each line; elsewhere Qt's own. It changes nothing a sighted user sees.
#pragma once

class QListWidget;

namespace vellomir {

// Call at once after making the list, before anything asks for its interface.
void UseListAccessible(QListWidget& list);

}  // namespace vellomir
