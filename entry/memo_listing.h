#pragma once
// The listing of the memo file.

// Prints every memo of the memo file, or says why there is none.
void list_memos();
