// The one way both windows make a control: constructed with its arguments and given its object
// name, by which tests and tools find it. Qt derives the spoken name from a control's caption or
// label; the few controls without one are named where they are made.
#pragma once

#include <QString>

#include <utility>

namespace vellomir {

template <typename Control, typename... Args>
Control* MakeControl(const QString& objectName, Args&&... args) {
    auto* control = new Control(std::forward<Args>(args)...);
    control->setObjectName(objectName);
    return control;
}

}  // namespace vellomir
