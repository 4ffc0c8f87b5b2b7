#include "openxr_zkt/action_tables.hpp"

namespace vaxo::openxr {

void ActionTables::ResetForSession() {
    actionSets.clear();
    actions.clear();
    attachedActionSets.clear();
    actionStates.clear();
    subactionStates.clear();
}

}  // namespace vaxo::openxr
