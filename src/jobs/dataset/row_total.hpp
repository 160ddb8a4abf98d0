#pragma once
// A row count summed from the 64-bit section lengths a file declares, in 128 bits so that no sum
// of them can wrap into a small, plausible total. The type is the compilers' extension, marked as
// such here: a program that includes the readers' headers under -Wpedantic sees no warning.

__extension__ using RowTotal = unsigned __int128;
