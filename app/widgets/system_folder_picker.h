#pragma once
// The system folder dialog behind IFolderPicker, for the windows that let
// the user choose a folder (tests give their own picker).
#include "app/foundation/utils_ex.h"

#include <memory>

std::shared_ptr<IFolderPicker> SystemFolderPicker();
