#pragma once
// Keeps the errno of the last failed platform call for last_error.
// Internal to platform/.

#include "platform/file_system.h"

void keep_error(int error);
