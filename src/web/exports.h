#pragma once

// The functions the page's worker calls in the WebAssembly module. One
// recording at a time: each call replaces the row and image of the last.

#include <cstdint>

extern "C" {

// How many of a file's first bytes cassdec_admit wants: all it can use.
std::int32_t cassdec_head_size();

// Checks the file `name` of `size` bytes from its first `headSize` bytes at
// `head`. Returns 1 when the whole file is to be read and analysed; 0 when
// its row is ready.
int cassdec_admit(const char* name, const std::uint8_t* head, std::int32_t headSize, double size);

// Analyses the whole file `name` held in `bytes`, `size` bytes from malloc,
// which this takes over and frees.
void cassdec_analyse(const char* name, std::uint8_t* bytes, std::int32_t size);

// The row of a file the browser could not read.
void cassdec_unreadable(const char* name);

// The row of a file whose bytes found no room in memory.
void cassdec_out_of_memory(const char* name);

// The last row, as JSON (see RowJson).
const char* cassdec_row();

// The image of the last row, of the size the row gives; null without one.
const std::uint8_t* cassdec_image();

// How many programs the last file holds where it holds more than one, each
// with a row of its own; 0 for a file of one program or none, whose row is
// the file's.
std::int32_t cassdec_program_count();

// The row of the last file's program `n` (from 0), as JSON: the row of its
// slice (see RowJson), analysed as a recording of its own.
const char* cassdec_program_row(std::int32_t n);

// The image of that program, of the size its row gives; null without one.
const std::uint8_t* cassdec_program_image(std::int32_t n);

// Repairs the whole file `name` held in `bytes`, `size` bytes from malloc,
// which this takes over and frees. Its result replaces the last repair's.
void cassdec_repair(const char* name, std::uint8_t* bytes, std::int32_t size);

// The last repair, as JSON (see RepairJson).
const char* cassdec_repair_row();

// The last repair's copy (NAME.repaired.wav) and its size; null and 0
// without one.
const std::uint8_t* cassdec_repaired_wav();
std::int32_t cassdec_repaired_wav_size();

// The image that the copy converts to, of the size its row gives; null
// without one.
const std::uint8_t* cassdec_repaired_image();

// A merge of takes of one tape, one take at a time: cassdec_merge_start
// with the first take's name (the merged recording is NAME.merged.wav),
// cassdec_merge_take for each take in order, then cassdec_merge. Its result
// replaces the last merge's.
void cassdec_merge_start(const char* first);

// Reads the take `name` held in `bytes`, `size` bytes from malloc, which
// this takes over and frees. Returns 0 where it cannot be a take: the
// merge's row then says why, and no further take is read.
int cassdec_merge_take(const char* name, std::uint8_t* bytes, std::int32_t size);

// Merges the takes read.
void cassdec_merge();

// The last merge, as JSON (see MergeJson).
const char* cassdec_merge_row();

// The merged recording and its size; null and 0 without one.
const std::uint8_t* cassdec_merged_wav();
std::int32_t cassdec_merged_wav_size();

// The image that the merged recording converts to, of the size its row
// gives; null without one.
const std::uint8_t* cassdec_merged_image();
}
