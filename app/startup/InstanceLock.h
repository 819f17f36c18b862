#pragma once
// The one-program lock lives with the data-access layer, where the launcher
// reaches it too; start-up knows it by its old name.
#include "db/InstanceLock.h"

namespace app {
using InstanceLock = db::InstanceLock;
}  // namespace app
