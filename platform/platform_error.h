#pragma once
// The errno of the last failed platform call, kept for last_error_reason.
// Internal to platform/.

void keep_error(int error);
