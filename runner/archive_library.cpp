// The libarchive functions the update stager reads its downloads with, opened on the first update
// unpacked instead of at the program's start (libarchive brings libxml2, nettle and more). Hidden, and
// outside the unity batches: these stubs serve this library's own calls only.
#include "host_log.h"
#include "velan/lazy_library.h"

#include <atomic>

#pragma GCC visibility push(hidden)
#include <archive.h>
#include <archive_entry.h>

// The stubs compile against these headers, but the library is opened by its soname at run time, so
// the build must stop when the two could differ: 3.7.2 is 3007002 and passes, 4.0.0 is 4000000 and
// fails.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000, "libarchive.so.13's interface");

namespace velan::host::archive_library_parts {

LazyLibrary libarchive("libarchive.so.13");

void* symbol(const char* name, std::atomic<void*>& cached)
{
    return libarchive.symbol(name, cached, lcHostUpdate(), "updates cannot be unpacked:");
}

}  // namespace velan::host::archive_library_parts

// `failed` is what a stub answers when its function cannot be had, so it must be a value the
// caller already takes as failure.
#define VELAN_ARCHIVE(name, failed, ...) \
    VELAN_LAZY_FORWARD(velan::host::archive_library_parts::symbol, name, failed, __VA_ARGS__)

extern "C" {

// Null is also how libarchive reports a reader it could not make, so the caller needs a single
// check.
struct archive* archive_read_new(void) { VELAN_ARCHIVE(archive_read_new, nullptr) }
int archive_read_free(struct archive* a) { VELAN_ARCHIVE(archive_read_free, ARCHIVE_FATAL, a) }
int archive_read_support_format_zip(struct archive* a)
{
    VELAN_ARCHIVE(archive_read_support_format_zip, ARCHIVE_FATAL, a)
}
int archive_read_open_fd(struct archive* a, int fd, size_t blockSize)
{
    VELAN_ARCHIVE(archive_read_open_fd, ARCHIVE_FATAL, a, fd, blockSize)
}
// ARCHIVE_FATAL is negative and ARCHIVE_EOF is 1, so a loop over the headers cannot take a library
// that did not open for the end of an archive.
int archive_read_next_header(struct archive* a, struct archive_entry** entry)
{
    VELAN_ARCHIVE(archive_read_next_header, ARCHIVE_FATAL, a, entry)
}
int archive_read_data_skip(struct archive* a) { VELAN_ARCHIVE(archive_read_data_skip, ARCHIVE_FATAL, a) }
int archive_read_data_block(struct archive* a, const void** buffer, size_t* size, la_int64_t* offset)
{
    VELAN_ARCHIVE(archive_read_data_block, ARCHIVE_FATAL, a, buffer, size, offset)
}
// 0 is none of the AE_IF types: such an entry is neither a file, a directory nor a link.
__LA_MODE_T archive_entry_filetype(struct archive_entry* entry) { VELAN_ARCHIVE(archive_entry_filetype, 0, entry) }
__LA_MODE_T archive_entry_perm(struct archive_entry* entry) { VELAN_ARCHIVE(archive_entry_perm, 0, entry) }
// 0 says that the size is not known, which keeps the 0 from archive_entry_size from passing for an
// empty file.
int archive_entry_size_is_set(struct archive_entry* entry) { VELAN_ARCHIVE(archive_entry_size_is_set, 0, entry) }
la_int64_t archive_entry_size(struct archive_entry* entry) { VELAN_ARCHIVE(archive_entry_size, 0, entry) }
const char* archive_entry_pathname(struct archive_entry* entry)
{
    VELAN_ARCHIVE(archive_entry_pathname, nullptr, entry)
}
// Null is also the normal answer for an entry that is not a symbolic link.
const char* archive_entry_symlink(struct archive_entry* entry) { VELAN_ARCHIVE(archive_entry_symlink, nullptr, entry) }
const char* archive_entry_hardlink(struct archive_entry* entry)
{
    VELAN_ARCHIVE(archive_entry_hardlink, nullptr, entry)
}

}  // extern "C"

#pragma GCC visibility pop
