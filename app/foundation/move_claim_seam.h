#pragma once
// Test seam of MoveFileNoReplace (u_com_helpers.h): where the move claims
// the new name with an empty file and renames the file over it, AHook is
// called with the new name once the claim is made (and closed), before the
// claim is looked at again and the file renamed over it. An empty function
// (the default) does nothing.
#include <functional>

void SetMoveClaimHookForTests(std::function<void(const char* ATo)> AHook);
